#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::imap {

void Pool::set_flag(const std::string& id, const std::string& folder, uint32_t uid, const std::string& flag,
                    bool on) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::set_flag(account, uid, flag, on);
  Session session = take_selected(id, folder).session;
  session.uid_store(std::to_string(uid), std::string(on ? "+FLAGS.SILENT (" : "-FLAGS.SILENT (") + flag + ")");
  give_back(id, std::move(session));
}

}  // namespace corvelline::imap
