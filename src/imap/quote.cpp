#include "imap/quote.hpp"

#include "base/error.hpp"

namespace corvelline::imap {

void validate(std::string_view text) {
  for (char bad : {'\n', '\r', '\0'}) {
    if (text.find(bad) != std::string_view::npos) {
      throw Error(std::string("validate: invalid character in input: '") + bad + "'");
    }
  }
}

std::string quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  validate(out);
  return out;
}

}  // namespace corvelline::imap
