#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::imap {

uint32_t Pool::unread_count(const std::string& id, const std::string& folder) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::unread(account);
  Session session = take(id);
  std::vector<Status> answers = session.status(folder, "(UNSEEN)");
  give_back(id, std::move(session));
  for (const auto& s : answers) {
    if (s.mailbox != folder) continue;
    const uint64_t unseen = s.get("UNSEEN").value_or(0);
    return unseen > UINT32_MAX ? UINT32_MAX : uint32_t(unseen);
  }
  return 0;
}

}  // namespace corvelline::imap
