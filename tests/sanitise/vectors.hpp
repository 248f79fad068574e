// An independent look at sanitised HTML.
#pragma once

#include <string>

namespace corvelline::parse {

// What in `html`, parsed as the body of a whole document the way the reader
// frame reads it, could run script or send the frame elsewhere: a short
// description of the first such thing, or "" when there is none.
std::string vectors(const std::string& html);

}  // namespace corvelline::parse
