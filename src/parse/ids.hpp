// Message identifiers in the Message-ID, In-Reply-To and References headers
// (RFC 5322 §3.6.4), read as they arrive rather than as the grammar has
// them: commas between ids, ids without angle brackets, phrases and comments
// among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvelline::parse {

// Every id that `value` (a raw header value, folded or not) holds, in order,
// without its angle brackets and with the white space inside them taken
// out; ids may repeat. An id is what stands between "<" and the next ">"
// (an empty one is no id), or a word without them with "@" between other characters (a "<"
// left open before the next "<" or the end reads as such a word). Comments,
// quoted strings, commas, semicolons and every other word are passed over.
// The ids are the bytes as they stand, valid UTF-8 or not.
std::vector<std::string> message_ids(std::string_view value);

// The id of a Message-ID header value: the first of `message_ids`, else its
// first word without "@" (which only this header, holding nothing but the
// one id, lets be read as one); "" when there is neither.
std::string own_id(std::string_view value);

}  // namespace corvelline::parse
