#include <algorithm>
#include <functional>
#include <set>

#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "imap/uids.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {
constexpr size_t imap_rows = 200;
constexpr uint32_t pop3_window = 500;
}  // namespace

Starred starred(imap::Pool& pool, const std::string& id) {
  Starred out;
  out.folder = folder(pool, id, "inbox");
  const accounts::Account account = accounts::get(id);

  if (account.protocol == accounts::Protocol::pop3) {
    auto rows = mailbox::messages(pool, id, out.folder, 0, pop3_window).first;
    std::erase_if(rows, [](const parse::Summary& s) { return !s.flagged; });
    out.items = std::move(rows);
    return out;
  }

  imap::Session session = mailbox::select_to_list(pool, id, out.folder).session;
  // Messages marked \Deleted are on their way out, as in the folder lists.
  const auto found = session.uid_search("FLAGGED UNDELETED");
  const std::set<uint32_t, std::greater<>> uids(found.begin(), found.end());
  std::vector<uint32_t> newest(uids.begin(), uids.end());
  if (newest.size() > imap_rows) newest.resize(imap_rows);
  const std::string set = imap::uid_set(newest);
  std::vector<uint32_t> again;
  if (!set.empty())
    for (const auto& f : session.uid_fetch(set, imap::row_items))
      if (auto row = imap::summarise(f)) {
        if (imap::needs_structure(f)) again.push_back(row->uid);
        out.items.push_back(std::move(*row));
      }
  imap::restructure(session, again, out.items);
  pool.give_back(id, std::move(session));
  std::stable_sort(out.items.begin(), out.items.end(),
                   [](const parse::Summary& a, const parse::Summary& b) { return a.uid > b.uid; });
  return out;
}

}  // namespace corvelline::schedule
