// Control characters in the header texts a list row and the reader show:
// subjects and display names. Raw control bytes in a header block already
// reach the readers as blanks (parse/mime.hpp, `read_message`); the same
// characters can also come out of encoded words or out of a charset, and a
// line break or a NUL there would break a row or show differently in the row
// and in the reader.
#pragma once

#include <string>

namespace corvelline::parse {

// `text` (valid UTF-8) with each control character as one blank: C0 (U+0000
// to U+001F), DEL, C1 (U+0080 to U+009F), and the line and paragraph
// separators U+2028 and U+2029.
std::string blank_controls(std::string text);

}  // namespace corvelline::parse
