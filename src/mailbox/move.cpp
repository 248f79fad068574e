#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/remove.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"

namespace corvelline::mailbox {

void move_to(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
             const std::string& target) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(only_inbox));
  imap::Session session = select_for_uid(pool, id, folder).session;
  try {
    imap::move(session, std::to_string(uid), target);
  } catch (const Error& e) {
    if (imap::refused_here(e)) pool.give_back(id, std::move(session));
    throw;
  }
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::mailbox
