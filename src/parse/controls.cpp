#include "parse/controls.hpp"

namespace corvelline::parse {

std::string blank_controls(std::string text) {
  // In UTF-8, C0 and DEL are single bytes, C1 is C2 80 to C2 9F, and the two
  // separators are E2 80 A8 and E2 80 A9.
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    bool control = b < 0x20 || b == 0x7F;
    if (b == 0xC2 && i + 1 < text.size()) {
      length = 2;
      control = static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    } else if (b == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      length = 3;
      control = true;
    }
    if (control) {
      text[out++] = ' ';
    } else {
      for (size_t k = 0; k < length; ++k) text[out++] = text[i + k];
    }
    i += length;
  }
  text.resize(out);
  return text;
}

}  // namespace corvelline::parse
