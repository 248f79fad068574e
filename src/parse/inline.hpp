// Pictures in the reader's HTML: parts referred to by `cid:` folded in as
// data URLs, and the test for pictures that would load from the internet.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::parse {

// What a part shown by "cid:" is folded in as: "data:<mime>;base64,<content
// in standard Base64>", that Base64 being `size` bytes that `base64`
// appends to the text it is given.
struct Picture {
  std::string mime;
  size_t size = 0;
  std::function<void(std::string&)> base64;
};

// The picture of `content`, encoded as it is written in.
Picture picture_of(std::string mime, std::string content);

// Folds into `html` the parts whose Content-IDs are `ids` (nothing for a
// part without one). `html` is read once, from its start: each "cid:" is
// taken as a reference to the first of the parts, in their order, whose id
// follows it exactly (case-sensitive) and is not followed by a further
// character of an id (an ASCII letter or digit, one of !#$%*+-/=?^_`{|}~.@,
// or a byte above 0x7F), so that "cid:part1" does not name the part
// "part10"; an empty id is never named. A reference is replaced by the data
// URL of its part and the text after it is read on; the data URLs put in are
// never read for references. A "cid:" that names no part stays.
// `picture(i)` gives part i, once for each part named and only for those, in
// the order of the parts; its `base64` is called once, where the part is
// first named, so that its Base64 is written straight into its place.
// Returns, for each part, whether it was named.
//
// Time and memory are linear in `html` and the ids, but for ids with other
// characters than those (rare): where such ids begin with the run of id
// characters at a reference, each of their distinct lengths is looked up
// there, through hashes of the HTML's beginnings (eight bytes a character).
std::vector<bool> fold_cids(std::string& html, const std::vector<std::optional<std::string>>& ids,
                            const std::function<Picture(size_t)>& picture);

// Whether `html`, the sanitiser's output (or `text_to_html`'s), would make
// the reader fetch anything from the network once pictures are allowed: a
// src attribute whose value `url_remote` counts (parse/html_url.hpp), or a
// style attribute or style element that `css_remote` counts
// (parse/css_url.hpp). Attribute values are read with their character
// references decoded, quoted or not, in any letter case; the text of a style
// element runs to the next "</style".
bool remote_images(std::string_view html);

}  // namespace corvelline::parse
