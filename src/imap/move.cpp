#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "lib/error.hpp"

namespace corvelline::imap {

void Pool::move_to(const std::string& id, const std::string& folder, uint32_t uid, const std::string& target) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(only_inbox));
  Session session = take(id);
  session.select(folder);
  const std::string set = std::to_string(uid);
  try {
    session.uid_move(set, target);
  } catch (const Error&) {
    // No MOVE (RFC 6851): copy, mark and expunge instead (§6.4.7, §6.4.6, §6.4.3).
    session.uid_copy(set, target);
    session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    session.expunge();
  }
  give_back(id, std::move(session));
}

}  // namespace corvelline::imap
