#include "imap/pool.hpp"

#include <optional>

#include "accounts/credentials.hpp"
#include "accounts/store.hpp"
#include "imap/connect.hpp"
#include "lib/error.hpp"

namespace corvelline::imap {

Session Pool::take(const std::string& id) {
  std::optional<Session> found;
  uint64_t generation = 0;
  {
    std::lock_guard hold(lock_);
    if (auto it = idle_.find(id); it != idle_.end()) {
      found.emplace(std::move(it->second));
      idle_.erase(it);
    }
    if (auto it = generation_.find(id); it != generation_.end()) generation = it->second;
  }

  if (found) {
    try {
      found->noop();
      found->generation_ = generation;
      return std::move(*found);
    } catch (const Error&) {
      found->close();  // dead: sign in anew
    }
  }

  const accounts::Account account = accounts::get(id);
  const std::string password = accounts::password(id);
  Session session = connect(account, password);
  session.generation_ = generation;
  return session;
}

void Pool::give_back(const std::string& id, Session session) {
  std::lock_guard hold(lock_);
  auto g = generation_.find(id);
  if (session.generation_ != (g == generation_.end() ? 0 : g->second)) {
    session.close();
    return;
  }
  if (auto it = idle_.find(id); it != idle_.end()) {
    it->second.close();
    it->second = std::move(session);
  } else {
    idle_.emplace(id, std::move(session));
  }
}

void Pool::forget(const std::string& id) {
  std::lock_guard hold(lock_);
  ++generation_[id];
  auto it = idle_.find(id);
  if (it == idle_.end()) return;
  Session session = std::move(it->second);
  idle_.erase(it);
  // The account's settings changed; how the old session ends does not matter.
  session.sign_out();
}

}  // namespace corvelline::imap
