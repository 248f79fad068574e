#include "imap/pool.hpp"

#include <optional>

#include "accounts/credentials.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/connect.hpp"
#include "imap/quote.hpp"

namespace corvelline::imap {

std::optional<Session> Pool::idle(const std::string& id, uint64_t& generation) {
  std::optional<Session> found;
  std::lock_guard hold(lock_);
  if (auto it = idle_.find(id); it != idle_.end()) {
    found.emplace(std::move(it->second));
    idle_.erase(it);
  }
  auto g = generation_.find(id);
  generation = g == generation_.end() ? 0 : g->second;
  return found;
}

Session Pool::sign_in(const std::string& id, uint64_t generation) {
  const accounts::Account account = accounts::get(id);
  const std::string password = accounts::password(id);
  Session session = connect(account, password);
  session.generation_ = generation;
  return session;
}

Session Pool::take(const std::string& id) {
  uint64_t generation = 0;
  std::optional<Session> found = idle(id, generation);
  if (found) {
    try {
      found->noop();
      found->generation_ = generation;
      return std::move(*found);
    } catch (const Error&) {
      found->close();  // dead: sign in anew
    }
  }
  return sign_in(id, generation);
}

Pool::Selected Pool::take_selected(const std::string& id, std::string_view mailbox) {
  std::string select;
  try {
    select = "SELECT " + quote(mailbox);
  } catch (const Error&) {  // refused as it is when sent on its own
    Session session = take(id);
    Mailbox m = session.select(mailbox);
    return {std::move(session), std::move(m)};
  }
  uint64_t generation = 0;
  if (std::optional<Session> found = idle(id, generation)) {
    std::string select_tag;
    bool alive = false;
    try {
      auto tags = found->send_pair("NOOP", select);
      select_tag = std::move(tags.second);
      found->wait_for(tags.first);
      alive = true;
    } catch (const Error&) {
      found->close();  // dead: sign in anew
    }
    if (alive) {
      found->generation_ = generation;
      Mailbox m = found->selected(select_tag);
      return {std::move(*found), std::move(m)};
    }
  }
  Session session = sign_in(id, generation);
  Mailbox m = session.select(mailbox);
  return {std::move(session), std::move(m)};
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
