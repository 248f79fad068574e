// Plain text sent as format=flowed (RFC 3676): lines the sender's program
// broke to fit, joined again for a reader that wraps text itself.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// `text` (LF line breaks) read as format=flowed, each paragraph on one line.
// A line is quoted as deep as the ">" it begins with; after them one blank,
// where it stands, is space-stuffing and goes (§4.4, §4.5). A line that then
// ends in a blank is flowed: it joins the next line when that is quoted as
// deep, and with `delsp` the blank goes (§4.2, "delsp=yes" of §4.1), so that
// a break may fall inside a word. Every other line ends its paragraph, and
// so does the signature separator "-- ", which never joins another (§4.3).
// Each paragraph comes out as one line: its ">" then one blank where it is
// quoted and not empty, then its text. A line break at the end of `text`
// stays.
std::string unflowed(std::string_view text, bool delsp);

}  // namespace corvelline::parse
