#include <charconv>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/remove.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"

namespace corvelline::mailbox {

std::optional<uint32_t> move_to(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
                                const std::string& target) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(only_inbox));
  imap::Session session = select_for_uid(pool, id, folder).session;
  std::string moved;
  try {
    moved = imap::move(session, std::to_string(uid), target);
  } catch (const Error& e) {
    if (imap::refused_here(e)) pool.give_back(id, std::move(session));
    throw;
  }
  pool.give_back(id, std::move(session));
  uint32_t in_target = 0;
  auto [end, ec] = std::from_chars(moved.data(), moved.data() + moved.size(), in_target);
  if (moved.empty() || ec != std::errc() || end != moved.data() + moved.size() || in_target == 0) return std::nullopt;
  return in_target;
}

}  // namespace corvelline::mailbox
