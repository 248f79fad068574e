#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "imap/remove.hpp"
#include "imap/store.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

void destroy(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::remove(account, uid);
  auto [session, box] = select_for_uid(pool, id, folder);
  try {
    imap::check_removable(box);
    const auto shown = imap::store_shown(session, uid, "+FLAGS.SILENT (\\Deleted)");
    if (!shown) throw Error(std::string(imap::message_gone));
    if (!imap::has(*shown, "\\Deleted")) throw Error(std::string(imap::keeps_no_deletions));
    const imap::Removed removed = imap::expunge_marked(session, std::to_string(uid));
    if (removed.how == imap::Removal::refused) throw Error(std::string(imap::not_removed) + ": " + removed.answer);
  } catch (const Error& e) {
    if (imap::refused_here(e)) pool.give_back(id, std::move(session));
    throw;
  }
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::mailbox
