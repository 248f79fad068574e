// The reader's HTML sanitiser.
#pragma once

#include <string>
#include <string_view>

namespace corvelline::parse {

// Message HTML made safe to show beside the command bridge: only allowed
// elements, attributes and URL schemes survive, links get their `rel`, and
// every text and attribute value is written escaped.
std::string sanitise(std::string_view html);

}  // namespace corvelline::parse
