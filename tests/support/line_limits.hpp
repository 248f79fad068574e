// Checking an outgoing message against the line limits of RFC 5322 section
// 2.1.1 and RFC 2047 section 2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvelline::testing {

// One text per line of `message` (CR LF lines) that breaks a limit:
// - no line over 998 characters;
// - no header line (of the message or of a MIME part) over 78, except one
//   that holds nothing but a single token in angle brackets (an address or
//   a message id, which cannot be folded or encoded), after the field name
//   or the folding blank;
// - no header line holding an encoded word over 76.
std::vector<std::string> line_faults(std::string_view message);

}  // namespace corvelline::testing
