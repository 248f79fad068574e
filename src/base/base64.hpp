// Base64 (RFC 4648 §4) encoding, for encoded words, MIME bodies, data URLs
// and SASL.
#pragma once

#include <string>
#include <string_view>

namespace corvelline {

// Padded encoding on one line, in the standard alphabet.
std::string base64(std::string_view bytes);

}  // namespace corvelline
