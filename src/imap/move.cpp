#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"

namespace corvelline::imap {

void move(Session& session, const std::string& set, const std::string& target) {
  try {
    session.uid_move(set, target);
  } catch (const Error&) {
    session.uid_copy(set, target);
    session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    session.expunge();
  }
}

void Pool::move_to(const std::string& id, const std::string& folder, uint32_t uid, const std::string& target) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(only_inbox));
  Session session = take_selected(id, folder).session;
  move(session, std::to_string(uid), target);
  give_back(id, std::move(session));
}

}  // namespace corvelline::imap
