// The text of an HTML part, in the encoding its Content-Type names or, when
// that names none, the encoding the HTML says it is in.
#pragma once

#include <string>
#include <string_view>

#include "parse/charset.hpp"

namespace corvelline::parse {

// `bytes` of an HTML part under the charset `label` as UTF-8. A label that
// names an encoding is read as in parse/charset.hpp. Without one (no label,
// or one that names no encoding) the HTML standard's encoding sniffing
// decides, as a browser does without a transport label: a byte order mark
// (which is dropped), then the prescan of the first 1,024 bytes for a
// <meta> charset, or an XML declaration's encoding; when neither names an
// encoding, the bytes read as `to_utf8` reads them without a label.
std::string html_to_utf8(std::string_view bytes, std::string_view label);

// The encoding the prescan finds in `bytes` (the HTML standard's "prescan a
// byte stream to determine its encoding", looking at no more than the first
// 1,024 bytes), or null.
const Encoding* prescan(std::string_view bytes);

}  // namespace corvelline::parse
