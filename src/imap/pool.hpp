// The IMAP session pool: at most one idle signed-in session per account,
// shared by every command (the program's only shared state), and a bound on
// the sessions open per account. It also holds what the folders were last
// listed with (`Listed`).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imap/folder.hpp"
#include "imap/listed.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

// One lock over all accounts, held only to take out or put in an entry,
// never over network work: the NOOP of a take, a sign-in and the LOGOUT of
// `forget` all run outside it, so one account's server never delays
// another's commands. No idle time-out, no keep-alive.
//
// An account has at most `max_sessions` sessions open at once, the idle one
// and those in use together (servers refuse a user more than a few
// connections). A session holds its place from its sign-in until it ends:
// until it is closed in the pool, or dropped by its user. A take that finds
// no idle session and every place held waits for one, at most `place_wait`.
//
// The rule for users: take, run the commands, give back on success. When a
// command whose failure fails the operation goes wrong, let the session go
// (it closes without LOGOUT) instead of giving it back.
class Pool {
 public:
  // Sessions open per account, idle and in use.
  static constexpr size_t max_sessions = 5;
  // How long a take waits for a place: as long as one wait for the server.
  static constexpr std::chrono::milliseconds place_wait = wait;
  // The failure of a take that waited `place_wait` in vain.
  static constexpr std::string_view all_busy = "all connections to this account are busy - try again";

  Pool();
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A signed-in session for the account: the idle one if it still answers
  // NOOP (whatever the NOOP's status), else a new one signed in with the
  // account and password read afresh (accounts::get, accounts::password,
  // imap::connect), once a place is free. Throws the first of those three
  // failures unchanged, or `all_busy`; a failed NOOP is not reported.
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

  // Removes the account's idle session and sends LOGOUT on it once it is out
  // of the pool (answer and failure ignored, at most `logout_wait`);
  // sessions taken earlier are no longer given back. Cannot fail. What its
  // folders were listed with stays (a new password reaches the same mail).
  void forget(const std::string& id);

  // The UIDVALIDITY each folder was listed with; kept here since the pool
  // is what every command shares.
  Listed& listed() { return listed_; }

 private:
  struct Shared;
  struct Place;
  // What a take starts from: the account's idle session, or else a place
  // for a new one; and the account's generation count.
  struct Start {
    std::optional<Session> idle;
    std::shared_ptr<void> place;
    uint64_t generation = 0;
  };
  // Waits, at most `place_wait`, for the idle session or a free place.
  Start start(const std::string& id);
  // A new session signed in with the account and password read afresh,
  // holding `place`.
  static Session sign_in(const std::string& id, uint64_t generation, std::shared_ptr<void> place);

  std::shared_ptr<Shared> s_;
  Listed listed_;
};

}  // namespace corvelline::imap
