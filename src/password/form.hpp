// application/x-www-form-urlencoded bodies (WHATWG URL standard, section 5.2,
// the urlencoded serializer with UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelline::password {

// "name=value" pairs joined by "&", in the given order. ASCII letters, digits
// and "*-._" stay as they are, a space becomes "+", every other byte becomes
// "%" and two upper-case hex digits.
std::string form(const std::vector<std::pair<std::string_view, std::string_view>>& fields);

}  // namespace corvelline::password
