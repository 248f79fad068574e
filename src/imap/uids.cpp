#include "imap/uids.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"

namespace corvelline::imap {

Ranges uid_ranges(std::string_view set) {
  auto number = [](std::string_view s, uint32_t& n) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && n > 0;
  };
  if (set.empty()) return {};
  Ranges out;
  for (;;) {
    const size_t comma = set.find(',');
    const std::string_view part = set.substr(0, comma);
    const size_t colon = part.find(':');
    uint32_t a = 0, b = 0;
    if (!number(part.substr(0, colon), a)) return {};
    if (colon == std::string_view::npos) {
      b = a;
    } else if (!number(part.substr(colon + 1), b)) {
      return {};
    }
    out.emplace_back(std::min(a, b), std::max(a, b));
    if (comma == std::string_view::npos) break;
    set = set.substr(comma + 1);
  }
  std::sort(out.begin(), out.end());
  Ranges merged;
  for (const auto& r : out) {
    if (!merged.empty() && uint64_t(r.first) <= uint64_t(merged.back().second) + 1) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::string uid_set(const std::vector<uint32_t>& uids) {
  std::string set;
  for (uint32_t uid : uids) {
    if (!set.empty()) set += ',';
    set += std::to_string(uid);
  }
  return set;
}

bool covers(const Ranges& outer, const Ranges& inner) {
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [&](const auto& r) {
    return std::any_of(outer.begin(), outer.end(),
                       [&](const auto& o) { return o.first <= r.first && r.second <= o.second; });
  });
}

std::optional<Copied> copyuid(std::string_view code) {
  const std::vector<std::string_view> words = text::words(code);
  if (words.size() != 4 || !text::iequals_ascii(words[0], "COPYUID")) return std::nullopt;
  Copied out{uid_ranges(words[2]), std::string(words[3])};
  if (out.from.empty() || uid_ranges(out.to).empty()) return std::nullopt;
  return out;
}

}  // namespace corvelline::imap
