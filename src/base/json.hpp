// JSON at the edges: records are plain structs, converted by hand with keys
// in declaration order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvelline {

using Json = nlohmann::ordered_json;

// Compact text (no blanks). Invalid UTF-8 (mail servers send it) becomes
// U+FFFD instead of throwing. Byte for byte what `Json::dump` writes so, in
// time and memory linear in the text.
std::string dump(const Json& j);

// Pretty text with two-space indentation, as `accounts.json` is written.
std::string dump_pretty(const Json& j);

// JSON text (RFC 8259) read as `Json::parse` reads it, or nothing when it is
// not valid JSON (nesting deeper than 512, and a number written with more
// than 64 characters, count as not valid). Each string is written once,
// straight into its place: `Json::parse` holds a long string three times over
// (its token, its error trail and the value), which for a call carrying
// attachment data is tens of megabytes.
std::optional<Json> read_json(std::string_view text);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view s);

}  // namespace corvelline
