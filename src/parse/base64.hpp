// Base64 as messages use it: the encoding (base/base64.hpp) for data URLs of
// folded pictures and B-encoded words, and the reading of B-encoded words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/base64.hpp"

namespace corvelline::parse {

// The bytes of the encoded text of a B-encoded word (RFC 2047 §4.1): the
// standard alphabet, blanks passed over, with or without its "=" padding at
// the end. Nothing when another character comes, "=" stands anywhere but at
// the end, or the symbols cannot form whole bytes (one left over).
std::optional<std::string> unbase64_word(std::string_view text);

}  // namespace corvelline::parse
