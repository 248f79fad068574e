#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

std::string raw(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
                bool mark_read) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::raw(account, uid, mark_read);
  imap::Session session = select_for_uid(pool, id, folder).session;
  std::vector<imap::Fetch> fetched =
      session.uid_fetch(std::to_string(uid), mark_read ? "(UID BODY[])" : "(UID BODY.PEEK[])");
  pool.give_back(id, std::move(session));
  for (auto& f : fetched) {
    for (auto& s : f.sections)
      if (s.name.empty() && s.data) return std::move(*s.data);
  }
  throw Error("message not found - it may have been moved or deleted");
}

}  // namespace corvelline::mailbox
