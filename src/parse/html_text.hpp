// The plain-text form of message HTML, read from the sanitiser's parse of
// it, so that the text holds what the reader shows.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// The readable text of `html`: the text of `sanitise(html)` (so within the
// sanitiser's time and memory bounds, and the source text itself where the
// sanitiser shows the input as text).
std::string html_to_text(std::string_view html);

// The readable text of sanitiser output: tags dropped, the content of style
// elements dropped, character references decoded, white space collapsed,
// line breaks where br and block elements stand. Reads only what `sanitise`
// writes (no comments, no raw text but style, which cannot hold its end tag),
// in time linear in its size. Valid UTF-8 in gives valid UTF-8 out.
std::string sanitised_text(std::string_view html);

// Sanitiser output whose text was read in a visual encoding, with each line
// of each text run held in the order it is stored when shown
// (parse/charset.hpp, `in_stored_order`), as a browser shows a document in
// that encoding; tags, attribute values and style content stay as they are.
// Reads only what `sanitise` writes, in time linear in its size.
std::string in_stored_order_html(std::string_view html);

}  // namespace corvelline::parse
