#include <algorithm>
#include <functional>

#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::imap {

namespace {

// Each response becomes its row as soon as it is read (no UID, no row).
std::function<void(Fetch&)> into(std::vector<parse::Summary>& rows) {
  return [&rows](Fetch& f) {
    if (auto row = summarise(f)) rows.push_back(std::move(*row));
  };
}

void newest_first(std::vector<parse::Summary>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const parse::Summary& a, const parse::Summary& b) { return a.uid > b.uid; });
}

}  // namespace

std::pair<std::vector<parse::Summary>, uint32_t> Pool::messages(const std::string& id, const std::string& folder,
                                                                uint32_t before, uint32_t limit) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) {
    auto [list, count] = pop3::messages(account, before, limit);
    std::reverse(list.begin(), list.end());
    return {std::move(list), count};
  }
  auto [session, mailbox] = take_selected(id, folder);
  const uint32_t exists = mailbox.exists;
  const auto range = window(exists, before, limit);
  if (!range) {
    give_back(id, std::move(session));
    return {{}, exists};
  }
  const std::string set = std::to_string(range->first) + ":" + std::to_string(range->second);
  std::vector<parse::Summary> list;
  list.reserve(std::min<uint32_t>(range->second - range->first + 1, 1000));
  session.fetch_each(set, row_items, into(list));
  give_back(id, std::move(session));
  newest_first(list);
  return {std::move(list), exists};
}

std::vector<parse::Summary> Pool::search(const std::string& id, const std::string& folder, const std::string& query) {
  constexpr size_t keep = 100;
  Session session = take_selected(id, folder).session;
  std::string cleaned;
  cleaned.reserve(query.size());
  for (char c : query)
    if (c != '\\' && c != '"' && c != '\r' && c != '\n' && c != '\0') cleaned.push_back(c);
  std::vector<uint32_t> uids = session.uid_search("CHARSET UTF-8 TEXT \"" + cleaned + "\"");
  std::sort(uids.begin(), uids.end(), std::greater<>());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.size() > keep) uids.resize(keep);
  if (uids.empty()) {
    give_back(id, std::move(session));
    return {};
  }
  std::string set;
  for (uint32_t uid : uids) {
    if (!set.empty()) set.push_back(',');
    set += std::to_string(uid);
  }
  std::vector<parse::Summary> list;
  list.reserve(uids.size());
  session.uid_fetch_each(set, row_items, into(list));
  give_back(id, std::move(session));
  newest_first(list);
  return list;
}

}  // namespace corvelline::imap
