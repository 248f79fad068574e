// The IMAP session pool: at most one idle signed-in session per account,
// shared by every command (the program's only shared state), and a bound on
// the sessions open per account.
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
#include "imap/session.hpp"
#include "parse/records.hpp"

namespace corvelline::imap {

// One lock over all accounts, held only to take out or put in an entry,
// and in `forget` for the whole (bounded) LOGOUT exchange. No idle time-out,
// no keep-alive.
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

  // Removes the account's idle session, sending LOGOUT on it under the lock
  // (answer and failure ignored, at most `logout_wait`); sessions taken
  // earlier are no longer given back. Cannot fail.
  void forget(const std::string& id);

  // ---- operations (src/imap/<operation>.cpp) ----
  // Each reads the account afresh (accounts::get; "account not found"),
  // goes its own way for a POP3 account, and otherwise follows the rule
  // above. IMAP failures are the session's descriptions ("no response: {}",
  // "connection lost", ...) with no outer message unless one is named.

  // The account's folders in display order (`sort`). IMAP: LIST, then for
  // each of junk, trash, archive, scheduled, snoozed that no folder has,
  // CREATE and SUBSCRIBE "Junk", "Trash", "Archive", "Scheduled" or "Snoozed"
  // (refusals ignored), and LIST again when one was created. POP3: "INBOX"
  // alone, without server contact.
  std::vector<Folder> folders(const std::string& id);

  // The name of the folder that serves `role` (`find_role` over `folders`),
  // or nothing. Fails like `folders`, and also when the server refused the
  // listing ("the server would not list the folders: {}"), so that a role is
  // never taken for missing on a listing that did not happen.
  std::optional<std::string> role_folder(const std::string& id, std::string_view role);

  // One page of `folder`, newest first: the rows of the `limit` messages
  // that precede the `before` newest ones (header blocks only, fetched with
  // PEEK), and the folder's message count. POP3: the inbox whatever `folder`.
  std::pair<std::vector<parse::Summary>, uint32_t> messages(const std::string& id, const std::string& folder,
                                                            uint32_t before, uint32_t limit);

  // The 100 newest messages of `folder` whose text holds `query` (UID SEARCH
  // CHARSET UTF-8 TEXT), newest first. IMAP accounts only: does not read the
  // account. Backslashes, double quotes and line breaks of `query` are dropped.
  std::vector<parse::Summary> search(const std::string& id, const std::string& folder, const std::string& query);

  // The whole message; with `mark_read` it becomes seen (BODY[] instead of
  // BODY.PEEK[]; POP3: in the local state). A uid the folder does not hold:
  // "message not found - it may have been moved or deleted" (POP3: "... it
  // may have been deleted"), with the session kept.
  std::string raw(const std::string& id, const std::string& folder, uint32_t uid, bool mark_read);

  // APPEND of `message` to `folder` with the flag list `flags` ("" for
  // none) on the account's session. A failed APPEND closes the session.
  void append(const std::string& id, const std::string& folder, std::string_view message, std::string_view flags);

  // Sets (`on`) or clears `flag` ("\Seen", "\Flagged", "\Answered") on one
  // message with UID STORE; POP3 keeps only \Seen and \Flagged, locally.
  void set_flag(const std::string& id, const std::string& folder, uint32_t uid, const std::string& flag, bool on);

  // Moves one message to `target`: UID MOVE, or when that fails for any
  // reason UID COPY, UID STORE +FLAGS.SILENT (\Deleted) and EXPUNGE (which
  // removes every \Deleted message of `folder`). POP3: refused (`only_inbox`).
  void move_to(const std::string& id, const std::string& folder, uint32_t uid, const std::string& target);

  // Removes one message for good: UID STORE +FLAGS.SILENT (\Deleted), then
  // EXPUNGE. POP3: DELE.
  void destroy(const std::string& id, const std::string& folder, uint32_t uid);

  // UNSEEN of STATUS for `folder` (0 when the server names no such count for
  // exactly that name). POP3: from the local state, without server contact.
  uint32_t unread_count(const std::string& id, const std::string& folder);

  // CREATE and SUBSCRIBE; "the server would not create that folder" on a
  // refused CREATE.
  void create_folder(const std::string& id, const std::string& name);
  // RENAME, UNSUBSCRIBE `from`, SUBSCRIBE `to`; "the server would not rename
  // that folder" on a refused RENAME.
  void rename_folder(const std::string& id, const std::string& from, const std::string& to);
  // SELECT "INBOX", UNSUBSCRIBE, DELETE; "the server would not delete that
  // folder" on a refused DELETE.
  void delete_folder(const std::string& id, const std::string& name);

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
};

}  // namespace corvelline::imap
