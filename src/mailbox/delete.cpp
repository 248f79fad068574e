#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

void destroy(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::remove(account, uid);
  imap::Session session = pool.take_selected(id, folder).session;
  session.uid_store(std::to_string(uid), "+FLAGS.SILENT (\\Deleted)");
  session.expunge();
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::mailbox
