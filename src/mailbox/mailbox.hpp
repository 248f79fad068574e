// What the commands do to an account's mail, whatever its protocol: each
// operation reads the account afresh (accounts::get; "account not found"),
// goes to POP3 (pop3/mailbox.hpp) for a POP3 account, and otherwise to the
// IMAP server through `pool`, following its rule: take, run the commands,
// give back on success, and let a session whose command failed go. IMAP
// failures are the session's descriptions ("no response: {}", "connection
// lost", ...) with no outer message unless one is named.
//
// Uids name messages only within one UIDVALIDITY of their folder: `messages`
// and `search` note the folder's (selected.hpp), and fail once with
// `imap::recreated` when it changed since the last list; `raw`, `set_flag`,
// `move_to` and `destroy` fail with it, before touching anything, while the
// folder's is not the one it was last listed with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imap/folder.hpp"
#include "parse/full.hpp"
#include "parse/records.hpp"

namespace corvelline::imap {
class Pool;
}

namespace corvelline::mailbox {

// The refusal of every folder operation on a POP3 account.
inline constexpr std::string_view only_inbox =
    "POP3 accounts have only the inbox - switch the account to IMAP to use folders";

// The account's folders in display order (`imap::sort`). IMAP:
// `imap::list_with_special` (the missing special folders made in the user's
// namespace; roles only among the user's own folders). A listing the server
// refused or cut short with a NO or BAD fails ("the server would not list
// the folders: {}"), having made nothing, so that a role is never taken for
// missing on a listing that did not happen. POP3: "INBOX" alone, without
// server contact.
std::vector<imap::Folder> folders(imap::Pool& pool, const std::string& id);

// The name of the folder that serves `role` (`imap::find_role` over
// `folders`), or nothing. Fails like `folders`.
std::optional<std::string> role_folder(imap::Pool& pool, const std::string& id, std::string_view role);

// One window of a folder's messages, newest first.
struct Window {
  // The rows of the window's messages (messages marked \Deleted give none).
  std::vector<parse::Summary> items;
  // The folder's message count.
  uint32_t total = 0;
  // The uid of the window's oldest message, row or not, to list the next
  // older window below (`window`); none when no older message is left.
  std::optional<uint32_t> next;
};

// The window of `folder` that holds the `limit` messages preceding the
// `before` newest ones or, given `below`, the `limit` newest messages whose
// uid is below it (counted by SEARCH, so that messages marked deleted,
// arrived or gone since the last window shift nothing), header blocks only,
// fetched with PEEK. POP3: the inbox whatever `folder`, by local ids.
Window window(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t before, uint32_t limit,
              std::optional<uint32_t> below = std::nullopt);

// The rows and the count of `window` without `below`.
std::pair<std::vector<parse::Summary>, uint32_t> messages(imap::Pool& pool, const std::string& id,
                                                          const std::string& folder, uint32_t before,
                                                          uint32_t limit);

// The 100 newest messages of `folder` whose text holds `query` (UID SEARCH
// CHARSET UTF-8 TEXT; on BADCHARSET again without CHARSET for an ASCII
// query, or in a charset the server names), newest first, without those
// marked \Deleted; backslashes, double quotes and line breaks of `query`
// are dropped. A refused search fails (the server's text; "the server
// cannot search for these characters" when no charset it knows will do).
// POP3: `pop3::search` over the inbox.
std::vector<parse::Summary> search(imap::Pool& pool, const std::string& id, const std::string& folder,
                                   const std::string& query);

// The whole message; with `mark_read` it becomes seen (BODY[] instead of
// BODY.PEEK[]; POP3: in the local state). A uid the folder does not hold:
// "message not found - it may have been moved or deleted" (POP3: "... it
// may have been deleted"), with the session kept.
std::string raw(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
                bool mark_read);

// The attachment part `index` of that message, as `parse::attachment` reads
// it from what `raw` fetches without the read mark: nothing where the
// message cannot be read or has no such part. `raw`'s failures stand. The
// message read is kept a while (kept.hpp), so that saving its other files
// costs no fetch and no parse of it again: the server is then asked only
// whether the folder still holds it (UID FETCH of its UID; POP3: whether it
// is still the one listed).
std::optional<parse::File> attachment(imap::Pool& pool, const std::string& id, const std::string& folder,
                                      uint32_t uid, uint64_t index);

// Lets go of the messages kept for the account's attachments: its settings
// changed, or it was removed.
void forget_kept(const std::string& id);

// APPEND of `message` to `folder` with the flag list `flags` ("" for none)
// on the account's session; IMAP only, the account is not read. A failed
// APPEND closes the session.
void append(imap::Pool& pool, const std::string& id, const std::string& folder, std::string_view message,
            std::string_view flags);

// Sets (`on`) or clears `flag` ("\Seen", "\Flagged", "\Answered") on one
// message with UID STORE, whose refusal fails, and answers once the message
// shows the change (`imap::store_shown`): a message the folder no longer
// holds fails with `imap::message_gone`. POP3 keeps only \Seen and
// \Flagged, locally. A folder opened read-only fails at once
// (`imap::read_only`), and so does one whose PERMANENTFLAGS leave the flag
// out, or where the message does not show the change ("the server does not
// keep this flag in this folder").
void set_flag(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
              const std::string& flag, bool on);

// Moves one message to `target` (`imap::move`: UID MOVE, or UID COPY, UID
// STORE +FLAGS.SILENT (\Deleted) and an expunge of that message alone),
// answering only once the server showed it moved; a message the folder no
// longer holds fails with `imap::message_gone`. POP3: refused
// (`only_inbox`). Returns the message's UID in `target` when the server
// names it (`imap::move`).
std::optional<uint32_t> move_to(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
                                const std::string& target);

// Removes one message for good: UID STORE +FLAGS.SILENT (\Deleted), then
// `imap::expunge_marked`, which takes no other message. Fails at once where
// the folder cannot lose messages (`imap::check_removable`), with
// `imap::message_gone` where the folder no longer holds the message
// (`imap::store_shown`), and with "the server did not remove the message:
// {answer}" where the server kept it (unmarked again). POP3: DELE.
void destroy(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid);

// UNSEEN of STATUS for `folder` (0 when the server names no such count for
// exactly that name). POP3: from the local state, without server contact.
uint32_t unread_count(imap::Pool& pool, const std::string& id, const std::string& folder);

// CREATE and SUBSCRIBE; "the server would not create that folder" on a
// refused CREATE. A name outside every namespace of the server goes under
// the user's own prefix (`imap::own_folder`), here and for the new name of
// a rename. POP3: refused (`only_inbox`), as are the two below.
void create_folder(imap::Pool& pool, const std::string& id, const std::string& name);
// RENAME, UNSUBSCRIBE `from`, SUBSCRIBE `to`; "the server would not rename
// that folder" on a refused RENAME.
void rename_folder(imap::Pool& pool, const std::string& id, const std::string& from, const std::string& to);
// SELECT "INBOX", UNSUBSCRIBE, DELETE; "the server would not delete that
// folder" on a refused DELETE.
void delete_folder(imap::Pool& pool, const std::string& id, const std::string& name);

}  // namespace corvelline::mailbox
