#include "imap/pool.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "accounts/credentials.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/connect.hpp"
#include "imap/quote.hpp"

namespace corvelline::imap {

// A session that ends takes this lock to free its place, so no session may
// end while it is held: the ones a step closes are kept until after.
struct Pool::Shared {
  std::mutex lock;
  std::condition_variable changed;  // a session was given back or a place freed
  std::map<std::string, Session, std::less<>> idle;
  std::map<std::string, uint64_t, std::less<>> generation;  // forgets per account
  std::map<std::string, size_t, std::less<>> open;          // places held per account
};

// One of an account's places, held by a session from its sign-in to its end.
struct Pool::Place {
  Place(std::weak_ptr<Shared> shared, std::string id) : shared_(std::move(shared)), id_(std::move(id)) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    // After the pool itself has gone there is nothing to free.
    std::shared_ptr<Shared> s = shared_.lock();
    if (!s) return;
    {
      std::lock_guard hold(s->lock);
      auto it = s->open.find(id_);
      if (it != s->open.end() && --it->second == 0) s->open.erase(it);
    }
    s->changed.notify_all();
  }

 private:
  std::weak_ptr<Shared> shared_;
  std::string id_;
};

Pool::Pool() : s_(std::make_shared<Shared>()) {}

Pool::~Pool() = default;

Pool::Start Pool::start(const std::string& id) {
  const auto until = std::chrono::steady_clock::now() + place_wait;
  std::unique_lock hold(s_->lock);
  auto ready = [&] {
    if (s_->idle.count(id)) return true;
    auto it = s_->open.find(id);
    return it == s_->open.end() || it->second < max_sessions;
  };
  if (!s_->changed.wait_until(hold, until, ready)) throw Error(std::string(all_busy));

  Start out;
  auto g = s_->generation.find(id);
  out.generation = g == s_->generation.end() ? 0 : g->second;
  if (auto it = s_->idle.find(id); it != s_->idle.end()) {
    out.idle.emplace(std::move(it->second));
    s_->idle.erase(it);
  } else {
    ++s_->open[id];
    out.place = std::make_shared<Place>(s_, id);
  }
  return out;
}

Session Pool::sign_in(const std::string& id, uint64_t generation, std::shared_ptr<void> place) {
  const accounts::Account account = accounts::get(id);
  const std::string password = accounts::password(id);
  Session session = connect(account, password);
  session.generation_ = generation;
  session.place_ = std::move(place);
  return session;
}

Session Pool::take(const std::string& id) {
  Start s = start(id);
  if (s.idle) {
    try {
      s.idle->noop();
      s.idle->generation_ = s.generation;
      return std::move(*s.idle);
    } catch (const Error&) {
      s.idle->close();  // dead: sign in anew in its place
      s.place = std::move(s.idle->place_);
    }
  }
  return sign_in(id, s.generation, std::move(s.place));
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
  Start s = start(id);
  if (s.idle) {
    std::string select_tag;
    bool alive = false;
    try {
      auto tags = s.idle->send_pair("NOOP", select);
      select_tag = std::move(tags.second);
      s.idle->wait_for(tags.first);
      alive = true;
    } catch (const Error&) {
      s.idle->close();  // dead: sign in anew in its place
      s.place = std::move(s.idle->place_);
    }
    if (alive) {
      s.idle->generation_ = s.generation;
      Mailbox m = s.idle->selected(select_tag);
      return {std::move(*s.idle), std::move(m)};
    }
  }
  Session session = sign_in(id, s.generation, std::move(s.place));
  Mailbox m = session.select(mailbox);
  return {std::move(session), std::move(m)};
}

void Pool::give_back(const std::string& id, Session session) {
  std::optional<Session> closed;  // ends after the lock is let go
  {
    std::lock_guard hold(s_->lock);
    auto g = s_->generation.find(id);
    if (session.generation_ != (g == s_->generation.end() ? 0 : g->second)) {
      session.close();
      closed.emplace(std::move(session));
    } else if (auto it = s_->idle.find(id); it != s_->idle.end()) {
      it->second.close();
      closed.emplace(std::move(it->second));
      it->second = std::move(session);
    } else {
      s_->idle.emplace(id, std::move(session));
    }
  }
  s_->changed.notify_all();
}

void Pool::forget(const std::string& id) {
  std::optional<Session> ended;
  {
    std::lock_guard hold(s_->lock);
    ++s_->generation[id];
    auto it = s_->idle.find(id);
    if (it == s_->idle.end()) return;
    ended.emplace(std::move(it->second));
    s_->idle.erase(it);
  }
  // Out of the lock: a server slow to answer holds up only this caller. The
  // account's settings changed; how the old session ends does not matter.
  ended->sign_out();
}

}  // namespace corvelline::imap
