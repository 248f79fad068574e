// Plain text shown as HTML.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// `text` escaped ("&", "<", ">"; quotes stay) inside a div that keeps its
// line breaks and blanks. Every word that starts with "https://" or "http://"
// and holds no double quote becomes a link to itself, without the trailing
// ",", ".", ")", ":" and ";" that follow it in the text. Words end at blanks,
// tabs and line breaks, and every separator comes back as it was.
std::string text_to_html(std::string_view text);

}  // namespace corvelline::parse
