#include "imap/summarise.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "parse/summary.hpp"

namespace corvelline::imap {

std::optional<parse::Summary> summarise(const Fetch& fetch) {
  const std::string* header = fetch.section("HEADER");
  if (!fetch.uid || !header) return std::nullopt;
  std::vector<std::string> flags;
  if (fetch.flags) {
    flags.reserve(fetch.flags->size());
    for (const auto& f : *fetch.flags) flags.push_back(flag_name(f));
  }
  return parse::summary(*fetch.uid, *header, fetch.size.value_or(0), flags);
}

std::string flag_name(std::string_view flag) {
  constexpr std::array<std::string_view, 6> system{"\\Seen",    "\\Answered", "\\Flagged",
                                                   "\\Deleted", "\\Draft",    "\\Recent"};
  for (std::string_view s : system)
    if (text::iequals_ascii(flag, s)) return std::string(s);
  return std::string(flag);
}

std::optional<std::pair<uint32_t, uint32_t>> window(uint32_t exists, uint32_t before, uint32_t limit) {
  if (exists <= before) return std::nullopt;
  const uint32_t end = exists - before;
  const uint32_t span = limit - 1;  // unsigned: a limit of 0 spans everything
  const uint32_t start = span >= end ? 1 : std::max<uint32_t>(1, end - span);
  return std::pair{start, end};
}

}  // namespace corvelline::imap
