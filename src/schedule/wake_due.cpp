#include <vector>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/folder.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "mailbox/mailbox.hpp"
#include "schedule/clock.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

uint32_t wake_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return 0;
  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* snoozed = imap::find_role(folders, "snoozed");
  const imap::Folder* inbox = imap::find_role(folders, "inbox");
  if (!snoozed || !inbox) return 0;

  auto [session, box] = pool.take_selected(id, snoozed->name);
  if (box.exists == 0) {
    pool.give_back(id, std::move(session));
    return 0;
  }
  std::vector<parse::Summary> due;
  for (const auto& f : session.uid_fetch(uid ? std::to_string(*uid) : "1:*", "(UID FLAGS BODY.PEEK[HEADER])")) {
    auto row = imap::summarise(f);
    if (!row) continue;
    if (!uid && (row->snoozed_until <= 0 || row->snoozed_until > now())) continue;
    due.push_back(std::move(*row));
  }

  for (const auto& m : due) {
    const std::string set = std::to_string(m.uid);
    if (m.snoozed_until > 0) session.uid_store(set, "-FLAGS.SILENT (" + snooze_keyword(m.snoozed_until) + ")");
    session.uid_store(set, "-FLAGS.SILENT (\\Seen)");
    imap::move(session, set, inbox->name);
  }
  pool.give_back(id, std::move(session));
  return static_cast<uint32_t>(due.size());
}

}  // namespace corvelline::schedule
