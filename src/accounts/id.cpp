#include <glib.h>

#include <algorithm>
#include <set>

#include "accounts/store.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"

namespace corvelline::accounts {

namespace {

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Decodes the code point at s[i] and advances `i`; an invalid byte is one
// unit of its own (returned as U+FFFD).
char32_t next_code_point(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  i += n;
  return cp;
}

// The address in lower case (the full Unicode mapping, the same in every
// locale) with every character other than an ASCII letter or digit made "-".
std::string base_id(std::string_view email) {
  std::string out;
  size_t i = 0;
  while (i < email.size()) {
    char32_t cp = next_code_point(email, i);
    if (cp == 0x130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to two characters:
      // "i" and COMBINING DOT ABOVE.
      out += "i-";
      continue;
    }
    char32_t lower = cp < 0x80 ? static_cast<char32_t>(g_ascii_tolower(static_cast<char>(cp)))
                               : static_cast<char32_t>(g_unichar_tolower(cp));
    out.push_back(lower < 0x80 && ascii_alnum(lower) ? static_cast<char>(lower) : '-');
  }
  return out;
}

}  // namespace

std::string new_id(std::string_view email) {
  std::string base = base_id(email);
  std::set<std::string> taken;
  try {
    for (const auto& a : load()) taken.insert(a.id);
  } catch (const Error&) {
  }
  if (!taken.count(base)) return base;
  for (unsigned long long n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken.count(candidate)) return candidate;
  }
}

void check_id(const std::string& id) {
  bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!ok) throw Error("not a valid account id: " + dump(Json(id)));
}

}  // namespace corvelline::accounts
