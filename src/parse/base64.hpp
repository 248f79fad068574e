// Base64 (RFC 4648 §4) as messages use it: data URLs for folded pictures and
// the B encoding of encoded words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::parse {

// Padded encoding on one line, in the standard alphabet.
std::string base64(std::string_view bytes);

// The bytes of the encoded text of a B-encoded word (RFC 2047 §4.1): the
// standard alphabet, blanks passed over, with or without its "=" padding at
// the end. Nothing when another character comes, "=" stands anywhere but at
// the end, or the symbols cannot form whole bytes (one left over).
std::optional<std::string> unbase64_word(std::string_view text);

}  // namespace corvelline::parse
