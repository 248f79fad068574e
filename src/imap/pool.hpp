// The IMAP session pool: at most one idle signed-in session per account,
// shared by every command (the program's only shared state).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imap/folder.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

// One lock over all accounts, held only to take out or put in an entry,
// and in `forget` for the whole (bounded) LOGOUT exchange. No size limit,
// no idle time-out, no keep-alive.
//
// The rule for users: take, run the commands, give back on success. When a
// command whose failure fails the operation goes wrong, let the session go
// (it closes without LOGOUT) instead of giving it back.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A signed-in session for the account: the idle one if it still answers
  // NOOP (whatever the NOOP's status), else a new one signed in with the
  // account and password read afresh (accounts::get, accounts::password,
  // imap::connect). Throws the first of those three failures unchanged; a
  // failed NOOP is not reported.
  Session take(const std::string& id);

  // `take`, then SELECT of `mailbox` on the session (failing on NO or BAD).
  // On an idle session the SELECT is written together with the NOOP, which
  // saves a round trip (RFC 3501 §5.5); when the NOOP exchange fails, the
  // SELECT goes to the new session instead.
  struct Selected {
    Session session;
    Mailbox mailbox;
  };
  Selected take_selected(const std::string& id, std::string_view mailbox);

  // Stores `session` as the account's idle one; one stored meanwhile is
  // closed. A session taken before `forget` ran for the account is closed
  // instead, so that no session with old settings is reused. Cannot fail.
  void give_back(const std::string& id, Session session);

  // Removes the account's idle session, sending LOGOUT on it under the lock
  // (answer and failure ignored, at most `logout_wait`); sessions taken
  // earlier are no longer given back. Cannot fail.
  void forget(const std::string& id);

 private:
  // A new session signed in with the account and password read afresh.
  static Session sign_in(const std::string& id, uint64_t generation);
  // The account's idle session, if any, and the account's generation count.
  std::optional<Session> idle(const std::string& id, uint64_t& generation);

  std::mutex lock_;
  std::map<std::string, Session, std::less<>> idle_;
  std::map<std::string, uint64_t, std::less<>> generation_;  // forgets per account
};

}  // namespace corvelline::imap
