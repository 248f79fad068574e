// The quoted form in which names and passwords travel in IMAP commands
// (RFC 3501 §4.3, quoted).
#pragma once

#include <string>
#include <string_view>

namespace corvelline::imap {

// `value` with every backslash doubled, then every double quote preceded by
// a backslash, between double quotes. Other bytes (UTF-8 included) go in as
// they are; the literal form is never used. A value that a quoted string
// cannot carry is refused with "validate: invalid character in input: '{}'"
// holding the character: a line feed first, then a carriage return, then NUL.
std::string quote(std::string_view value);

// Refuses, in the same words, a line feed, carriage return or NUL anywhere
// in `text`.
void validate(std::string_view text);

}  // namespace corvelline::imap
