#include "imap/summarise.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/text.hpp"
#include "imap/uids.hpp"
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
  return parse::summary(*fetch.uid, *header, fetch.size.value_or(0), flags,
                        parse::part_header_charset(fetch.text_charset.value_or(""), fetch.html_charset.value_or("")));
}

bool needs_structure(const Fetch& fetch) {
  const std::string* header = fetch.section("HEADER");
  return fetch.uid && header && parse::needs_part_charset(*header);
}

void restructure(Session& session, const std::vector<uint32_t>& uids, std::vector<parse::Summary>& rows) {
  if (uids.empty()) return;
  std::unordered_map<uint32_t, parse::Summary*> by_uid;
  for (parse::Summary& row : rows) by_uid.emplace(row.uid, &row);
  session.uid_fetch_each(uid_set(uids), "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER] BODYSTRUCTURE)", [&](Fetch& f) {
    auto row = summarise(f);
    auto at = row ? by_uid.find(row->uid) : by_uid.end();
    if (at == by_uid.end()) return;
    at->second->from = std::move(row->from);
    at->second->to = std::move(row->to);
    at->second->subject = std::move(row->subject);
  });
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
