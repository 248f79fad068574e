#include "base/text.hpp"

#include <glib.h>

#include "base/glib.hpp"
#include "base/json.hpp"

namespace corvelline::text {

namespace {

// Decodes the code point starting at s[i]; sets `len` to its byte length.
// Invalid bytes decode as one U+FFFD-like non-space unit of length 1.
char32_t decode(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  len = n;
  return cp;
}

// Start of the code point that ends just before `end`.
size_t prev(std::string_view s, size_t end) {
  size_t i = end - 1;
  size_t back = 0;
  while (i > 0 && back < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  size_t len = 0;
  decode(s, i, len);
  return i + len == end ? i : end - 1;
}

}  // namespace

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    if (!is_space(decode(s, i, len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = prev(s, end);
    size_t len = 0;
    if (!is_space(decode(s, start, len))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t len = 0;
    bool space = is_space(decode(s, i, len));
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string folded(std::string_view s) {
  const std::string in = valid_utf8(s);
  glib::CharsPtr decomposed(g_utf8_normalize(in.data(), static_cast<gssize>(in.size()), G_NORMALIZE_NFD));
  if (!decomposed) return in;
  glib::CharsPtr fold(g_utf8_casefold(decomposed.get(), -1));
  glib::CharsPtr composed(g_utf8_normalize(fold.get(), -1, G_NORMALIZE_NFC));
  return composed ? composed.get() : fold.get();
}

std::string lower(std::string_view s) {
  // Per character, so that the process locale (a Turkish one maps "I" to
  // dotless i) plays no part. Two mappings need more than one character:
  // U+0130 becomes "i" + U+0307, and a capital sigma that ends a word
  // becomes final sigma.
  const std::string in = valid_utf8(s);
  std::string out;
  out.reserve(in.size());
  auto is_letter = [](gunichar c) { return g_unichar_isalpha(c) || g_unichar_ismark(c); };
  for (const char* p = in.data(); p < in.data() + in.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    char buf[8];
    if (c == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    if (c == 0x3A3) {
      bool after_letter = p > in.data() && is_letter(g_utf8_get_char(g_utf8_prev_char(p)));
      const char* next = g_utf8_next_char(p);
      bool before_letter = next < in.data() + in.size() && is_letter(g_utf8_get_char(next));
      gunichar l = after_letter && !before_letter ? 0x3C2 : 0x3C3;
      out.append(buf, static_cast<size_t>(g_unichar_to_utf8(l, buf)));
      continue;
    }
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(g_unichar_tolower(c), buf)));
  }
  return out;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string excerpt(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(s.substr(0, cut)) + "\u2026";
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void append_utf8(std::string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int high = g_ascii_xdigit_value(s[i + 1]), low = g_ascii_xdigit_value(s[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high << 4 | low);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace corvelline::text
