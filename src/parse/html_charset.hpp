// The text of an HTML part, in the encoding its Content-Type names or, when
// that names none, the encoding the HTML says it is in.
#pragma once

#include <string>
#include <string_view>

#include "parse/charset.hpp"

namespace corvelline::parse {

// `bytes` of an HTML part under the charset `label` as UTF-8, the encoding
// chosen as the HTML standard's encoding sniffing chooses it: a byte order
// mark first (which is dropped), then a label that names an encoding (read
// as in parse/charset.hpp), then the prescan of the first 1,024 bytes for a
// <meta> charset, or an XML declaration's encoding; when none names an
// encoding, the bytes read as `to_utf8` reads them without a label. `used`
// (when given) is set to the encoding chosen, or null for none.
std::string html_to_utf8(std::string_view bytes, std::string_view label, const Encoding** used = nullptr);

// The encoding the prescan finds in `bytes` (the HTML standard's "prescan a
// byte stream to determine its encoding", looking at no more than the first
// 1,024 bytes), or null.
const Encoding* prescan(std::string_view bytes);

}  // namespace corvelline::parse
