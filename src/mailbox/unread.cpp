#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

uint32_t unread_count(imap::Pool& pool, const std::string& id, const std::string& folder) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::unread(account);
  imap::Session session = pool.take(id);
  std::vector<imap::Status> answers = session.status(folder, "(UNSEEN)");
  pool.give_back(id, std::move(session));
  for (const auto& s : answers) {
    if (s.mailbox != folder) continue;
    const uint64_t unseen = s.get("UNSEEN").value_or(0);
    return unseen > UINT32_MAX ? UINT32_MAX : uint32_t(unseen);
  }
  return 0;
}

}  // namespace corvelline::mailbox
