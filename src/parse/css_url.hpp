// The addresses a style sheet or a style attribute makes a browser fetch.
#pragma once

#include <string_view>

namespace corvelline::parse {

// Whether `css` (a style element's text, or a style attribute's value with
// its character references decoded) may make a browser fetch something from
// the network. The text is read with the tokenizer of CSS Syntax Level 3
// (escapes, comments, strings, url tokens); a value counts when
// `url_remote` (parse/html_url.hpp) says so and it is:
// - the address of a url token or of a url() function, whatever the name's
//   letter case or escapes ("URL(", "u\72l(");
// - a string inside any function (image-set(), image(), cross-fade(), src()
//   and their prefixed forms take strings as addresses);
// - the string of an @import rule;
// - a string in the value of a custom property ("--x"), which var() may put
//   into any of the above.
// Nothing in an @namespace rule counts, and neither does a bad url or bad
// string token, which a browser drops. Runs in time linear in the size of
// `css`.
bool css_remote(std::string_view css);

}  // namespace corvelline::parse
