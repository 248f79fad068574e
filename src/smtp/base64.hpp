// Standard Base64 (RFC 4648 section 4) for attachments and MIME bodies.
#pragma once

#include <string>
#include <string_view>

#include "base/base64.hpp"

namespace corvelline::smtp {

// Strict decoding: the standard alphabet only (no blanks or line breaks),
// canonical padding to a multiple of four, zero trailing bits. Throws `Error`
// with one of "Invalid symbol {byte}, offset {i}.", "Invalid input length:
// {n}", "Invalid last symbol {byte}, offset {i}." or "Invalid padding".
std::string base64_decode(std::string_view text);

// The checks of `base64_decode` alone, with its errors.
void base64_check(std::string_view text);

// Appends the bytes of `text`, which `base64_check` accepted or which is a
// run of whole four-symbol groups of such a text.
void base64_decode_checked(std::string_view text, std::string& out);

// Padded encoding in lines of 76 characters joined by CR LF (RFC 2045
// section 6.8); no line break after the last line.
std::string base64_lines(std::string_view bytes);

}  // namespace corvelline::smtp
