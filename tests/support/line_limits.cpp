#include "line_limits.hpp"

namespace corvelline::testing {

namespace {

// A line that is only "<token>" or "<token>," after the field name or the
// folding blank.
bool lone_bracketed_token(std::string_view line) {
  size_t start = 0;
  if (line.empty() || (line[0] != ' ' && line[0] != '\t')) {
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return false;
    start = colon + 2;
  } else {
    start = 1;
  }
  std::string_view token = line.substr(start);
  if (!token.empty() && token.back() == ',') token.remove_suffix(1);
  return token.size() > 2 && token.front() == '<' && token.back() == '>' &&
         token.find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> line_faults(std::string_view message) {
  std::vector<std::string> faults;
  bool header = true;
  size_t number = 0;
  for (size_t at = 0; at < message.size();) {
    size_t end = message.find("\r\n", at);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(at, end - at);
    at = end + 2;
    ++number;
    auto fault = [&](const std::string& what) {
      faults.push_back("line " + std::to_string(number) + " (" + std::to_string(line.size()) + " characters) " + what +
                       ": " + std::string(line.substr(0, 100)));
    };
    if (line.size() > 998) fault("over 998");
    if (!header) {
      if (line.starts_with("--")) header = true;  // a boundary: a part's header block follows
      continue;
    }
    if (line.empty()) {
      header = false;
      continue;
    }
    if (line.find("=?") != std::string_view::npos && line.size() > 76)
      fault("over 76 with an encoded word");
    else if (line.size() > 78 && !lone_bracketed_token(line))
      fault("over 78");
  }
  return faults;
}

}  // namespace corvelline::testing
