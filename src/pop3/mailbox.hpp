// The operations on a POP3 account's one folder, each on a connection of
// its own. Messages are named by their local ids (see state.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/records.hpp"
#include "pop3/client.hpp"
#include "pop3/state.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::pop3 {

// A window of the listing: its rows in listing order (oldest first), the
// number of messages, and the local id of its first message when older ones
// are left (to list them below it).
struct Window {
  std::vector<parse::Summary> rows;
  uint32_t total = 0;
  std::optional<uint32_t> next;
};

// The window that ends `before` rows from the newest message or, given
// `below`, before the message of local id `below` (where it is no longer
// listed, after the last message of a lower id: local ids grow with the
// listing but for a message found in another's place), and holds at most
// `limit` rows. Hands out local ids to new messages and saves the state.
Window messages(const accounts::Account& account, uint32_t before, uint32_t limit,
                std::optional<uint32_t> below = std::nullopt);

// One TOP per window pair (and a second, with the first lines of the body,
// for a row whose raw header bytes only a body part's charset reads); flags
// from `state`, sizes from `sizes`. Records where and what it read of each
// message in `state` (`note_listed`): a message found in another's place
// under its key gets a new local id, which its row carries.
std::vector<parse::Summary> summaries(Pop& pop, const std::vector<std::pair<uint32_t, uint32_t>>& window,
                                      State& state, const Sizes& sizes);

// The refusal to touch a message whose unique id the server now gives to
// another message (another size or another header) than the one listed.
inline constexpr std::string_view replaced =
    "the server now lists another message under this one's id - reload the list";

// The message number of local id `id` on this connection, when the message
// there is still the one listed under that id: the one `sync_ids` keeps
// that id for, with the header mark recorded when it was shown (TOP n 0).
// First tried where the last listing showed it ("UIDL n", "LIST n"); else
// found in the UIDL listing, with "LIST n" for the messages of its unique id.
// Otherwise `replaced` when its unique id is listed for another message, or
// "message not found - it may have been deleted".
uint32_t find(Pop& pop, const State& state, uint32_t id);

// The whole message; with `mark_read`, also marks it read.
std::string raw(const accounts::Account& account, uint32_t id, bool mark_read);

// As `raw` without the read mark, but nothing where `kept` answers true for
// the name the message has for good: its local id and what the state holds
// of it (its key, and its size and header mark where recorded). The server
// is asked as `raw` asks it whether the message is still the one listed,
// and `raw`'s failures stand, before `kept` is asked.
std::optional<std::string> raw_unless(const accounts::Account& account, uint32_t id,
                                      const std::function<bool(const std::string&)>& kept);

// Deletes the message: DELE, then a QUIT that must succeed.
void remove(const accounts::Account& account, uint32_t id);

// The sign-in test: open, then QUIT.
void connect(const accounts::Account& account, const std::string& password);

// Messages known from the last listing that are not marked read. No server
// contact; an unreadable state counts none.
uint32_t unread(const accounts::Account& account);

// Sets or clears "\Seen" or "\Flagged" (exact text) in the local state; any
// other flag changes nothing.
void set_flag(const accounts::Account& account, uint32_t id, const std::string& flag, bool on);

// Rows among the 500 newest whose subject, sender name or sender address
// holds `query`, compared as `text::folded` forms (case and composition
// aside), newest first.
std::vector<parse::Summary> search(const accounts::Account& account, const std::string& query);

}  // namespace corvelline::pop3
