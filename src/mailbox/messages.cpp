#include <algorithm>
#include <functional>

#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "mailbox/mailbox.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

namespace {

// Each response becomes its row as soon as it is read (no UID, no row).
std::function<void(imap::Fetch&)> into(std::vector<parse::Summary>& rows) {
  return [&rows](imap::Fetch& f) {
    if (auto row = imap::summarise(f)) rows.push_back(std::move(*row));
  };
}

void newest_first(std::vector<parse::Summary>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const parse::Summary& a, const parse::Summary& b) { return a.uid > b.uid; });
}

}  // namespace

std::pair<std::vector<parse::Summary>, uint32_t> messages(imap::Pool& pool, const std::string& id,
                                                          const std::string& folder, uint32_t before,
                                                          uint32_t limit) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) {
    auto [list, count] = pop3::messages(account, before, limit);
    std::reverse(list.begin(), list.end());
    return {std::move(list), count};
  }
  auto [session, mailbox] = pool.take_selected(id, folder);
  const uint32_t exists = mailbox.exists;
  const auto range = imap::window(exists, before, limit);
  if (!range) {
    pool.give_back(id, std::move(session));
    return {{}, exists};
  }
  const std::string set = std::to_string(range->first) + ":" + std::to_string(range->second);
  std::vector<parse::Summary> list;
  list.reserve(std::min<uint32_t>(range->second - range->first + 1, 1000));
  session.fetch_each(set, imap::row_items, into(list));
  pool.give_back(id, std::move(session));
  newest_first(list);
  return {std::move(list), exists};
}

std::vector<parse::Summary> search(imap::Pool& pool, const std::string& id, const std::string& folder,
                                   const std::string& query) {
  constexpr size_t keep = 100;
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::search(account, query);
  imap::Session session = pool.take_selected(id, folder).session;
  std::string cleaned;
  cleaned.reserve(query.size());
  for (char c : query)
    if (c != '\\' && c != '"' && c != '\r' && c != '\n' && c != '\0') cleaned.push_back(c);
  std::vector<uint32_t> uids = session.uid_search("CHARSET UTF-8 TEXT \"" + cleaned + "\"");
  std::sort(uids.begin(), uids.end(), std::greater<>());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.size() > keep) uids.resize(keep);
  if (uids.empty()) {
    pool.give_back(id, std::move(session));
    return {};
  }
  std::string set;
  for (uint32_t uid : uids) {
    if (!set.empty()) set.push_back(',');
    set += std::to_string(uid);
  }
  std::vector<parse::Summary> list;
  list.reserve(uids.size());
  session.uid_fetch_each(set, imap::row_items, into(list));
  pool.give_back(id, std::move(session));
  newest_first(list);
  return list;
}

}  // namespace corvelline::mailbox
