// Base64 (RFC 4648 §4) encoding, for encoded words, MIME bodies, data URLs
// and SASL.
#pragma once

#include <string>
#include <string_view>

namespace corvelline {

// Padded encoding on one line, in the standard alphabet.
std::string base64(std::string_view bytes);
// The same encoding appended to `out`.
void append_base64(std::string& out, std::string_view bytes);

// The value (0-63) of a symbol of the standard alphabet, or -1 for any
// other character, "=" included.
int base64_value(char c);

}  // namespace corvelline
