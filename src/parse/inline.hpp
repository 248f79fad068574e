// Pictures in the reader's HTML: parts referred to by `cid:` folded in as
// data URLs, and the test for pictures that would load from the internet.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// The position of the first "cid:<id>" in `html` at or after `from`
// (case-sensitive) that is not followed by a further character of an id, so
// that "cid:part1" is not found in "cid:part10"; npos when there is none or
// `id` is empty.
size_t find_cid(std::string_view html, std::string_view id, size_t from = 0);

// Replaces every such "cid:<id>" at or after `from` by
// "data:<mime>;base64,<content in standard Base64>". An empty id replaces
// nothing. Returns whether anything was replaced.
bool fold_cid(std::string& html, std::string_view id, std::string_view mime, std::string_view content,
              size_t from = 0);

// Whether `html`, the sanitiser's output (or `text_to_html`'s), would make
// the reader fetch anything from the network once pictures are allowed: a
// src attribute whose value `url_remote` counts (parse/html_url.hpp), or a
// style attribute or style element that `css_remote` counts
// (parse/css_url.hpp). Attribute values are read with their character
// references decoded, quoted or not, in any letter case; the text of a style
// element runs to the next "</style".
bool remote_images(std::string_view html);

}  // namespace corvelline::parse
