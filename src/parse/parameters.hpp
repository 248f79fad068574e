// Parameters given in the extended form of RFC 2231 (`name*=charset'lang'
// text` with %XX for bytes, or split into pieces `name*0*`, `name*1`, ...),
// read from a raw Content-Type or Content-Disposition value.
//
// GMime decodes these too, but hands the value over as a C string, so that a
// NUL among the bytes ("a%00b.txt") ends it there. Read here, every byte
// stays; the file-name rule of saving turns such characters into "_".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parse/charset.hpp"

namespace corvelline::parse {

// The value of the parameter `name` (ASCII case ignored) of `header` (a type
// or disposition, then parameters after ";"; raw or unfolded), when it is given in the
// extended form: the single `name*`, else the pieces `name*N` and `name*N*`
// joined in the order of their numbers; %XX undone in the pieces marked
// with "*"; the bytes read in the charset that the first piece names (see
// parse/charset.hpp, `to_utf8`), or, when it names none, as raw header bytes
// under `declared` (`header_bytes`). Valid UTF-8, NUL included. Nothing when
// `name` has no extended form in `header`. Reads to the end of `header` at
// the most, also when a quoted string is cut off there.
std::optional<std::string> extended_parameter(std::string_view header, std::string_view name,
                                              const Encoding* declared = nullptr);

// Whether a parameter name in `header` ends in "*" (RFC 2231 §4): a value
// written with a charset, or a piece of one.
bool has_extended(std::string_view header);

}  // namespace corvelline::parse
