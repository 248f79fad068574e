#include "imap/mutf7.hpp"

#include <cstdint>
#include <vector>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace corvelline::imap {

namespace {

// The value of a modified Base64 digit ("," in place of "/"), or -1.
int digit(char c) {
  if (c == ',') return 63;
  return c == '/' ? -1 : base64_value(c);
}

// The UTF-16 units of one shifted run, or nothing.
std::optional<std::vector<char16_t>> units(std::string_view run) {
  std::vector<char16_t> out;
  uint32_t bits = 0;
  int held = 0;
  for (char c : run) {
    const int d = digit(c);
    if (d < 0) return std::nullopt;
    bits = (bits << 6) | uint32_t(d);
    held += 6;
    if (held >= 16) {
      held -= 16;
      out.push_back(char16_t((bits >> held) & 0xffff));
    }
  }
  // Fewer than six bits may be left, and they are zero (§5.1.3 by RFC 2152).
  if (held >= 6 || (bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode_mutf7(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == i + 1) {
      out.push_back('&');
      i = end + 1;
      continue;
    }
    auto run = units(name.substr(i + 1, end - i - 1));
    if (!run || run->empty()) return std::nullopt;
    for (size_t k = 0; k < run->size(); ++k) {
      char32_t cp = (*run)[k];
      if (cp >= 0xd800 && cp <= 0xdbff) {
        if (k + 1 == run->size() || (*run)[k + 1] < 0xdc00 || (*run)[k + 1] > 0xdfff) return std::nullopt;
        cp = 0x10000 + ((cp - 0xd800) << 10) + ((*run)[++k] - 0xdc00);
      } else if (cp >= 0xdc00 && cp <= 0xdfff) {
        return std::nullopt;
      }
      text::append_utf8(out, cp);
    }
    i = end + 1;
  }
  return out;
}

}  // namespace corvelline::imap
