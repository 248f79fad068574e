#include "parse/sanitise.hpp"

namespace corvelline::parse {

// Until the allow-list walk lands, everything is shown as escaped text.
std::string sanitise(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (char c : html) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace corvelline::parse
