#include <glib.h>

#include <algorithm>
#include <set>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvelline::accounts {

namespace {

// The address in lower case (`text::lower`: the full Unicode mapping, the
// same in every locale) with every character other than an ASCII letter or
// digit made "-".
std::string base_id(std::string_view email) {
  const std::string lower = text::lower(email);
  std::string out;
  for (const char* p = lower.data(); p < lower.data() + lower.size(); p = g_utf8_next_char(p)) {
    const auto c = static_cast<unsigned char>(*p);
    out.push_back(c < 0x80 && g_ascii_isalnum(static_cast<char>(c)) ? static_cast<char>(c) : '-');
  }
  return out;
}

}  // namespace

std::string free_id(std::string_view email, const std::vector<Account>& saved) {
  std::string base = base_id(email);
  std::set<std::string> taken;
  for (const auto& a : saved) taken.insert(a.id);
  if (!taken.count(base)) return base;
  for (unsigned long long n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken.count(candidate)) return candidate;
  }
}

std::string new_id(std::string_view email) {
  std::vector<Account> saved;
  try {
    saved = load();
  } catch (const Error&) {
  }
  return free_id(email, saved);
}

void check_id(const std::string& id) {
  bool ok = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!ok) throw Error("not a valid account id: " + dump(Json(text::excerpt(id))));
}

}  // namespace corvelline::accounts
