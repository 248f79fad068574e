// The local state of a POP3 account: stable local ids for the server's
// unique ids, and the read and starred marks, kept in
// `state/{id}.pop3.json` in the configuration folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accounts/account.hpp"
#include "pop3/client.hpp"

namespace corvelline::pop3 {

// Where a listing last read a message's header block, and what it found
// there.
struct Listed {
  uint32_t number = 0;  // the message number on that connection
  uint64_t mark = 0;    // `header_mark` of the header block

  bool operator==(const Listed&) const = default;
};

// A listed message is known by a key made from its unique id: the id
// itself when it is UTF-8; otherwise a blank followed by the id with every
// byte outside printable ASCII, and "%", written %XX (so ids that differ
// only in such bytes stay apart). A further message with the same unique
// id gets that key followed by a blank and its count: "id 2", "id 3", ...
// Unique ids hold no white space, so no key can stand for another id.
struct State {
  uint32_t next = 0;                                // the last local id handed out
  std::unordered_map<std::string, uint32_t> ids;    // key → local id
  std::unordered_set<uint32_t> seen;
  std::unordered_set<uint32_t> flagged;
  // local id → the size LIST gave when it was last listed. A message is the
  // one listed under its key only while the size still agrees.
  std::unordered_map<uint32_t, uint32_t> sizes;
  // local id → where and what a listing last read of its header block: the
  // messages shown on a page, which are the ones opened and deleted. A
  // message put in another's place under the same key and size is told apart
  // by its header, and the number spares the whole listing while it holds.
  std::unordered_map<uint32_t, Listed> listed;

  bool operator==(const State&) const = default;
};

// The compact file form: {"next":…,"ids":{…},"seen":[…],"flagged":[…]},
// followed by "sizes":{"<local id>":size,…} when any size is known and
// "listed":{"<local id>":[number,"<mark, 16 hex digits>"],…} when any
// message was shown. Written in one pass, in time linear in the state.
std::string state_text(const State& s);
// Reads the object form (keys in any order, other keys ignored) or the
// array of four or five values; none when the text does not have that
// form. "sizes" and "listed" may be missing (files of earlier versions); a
// damaged one is read as missing, since the rest of the state is still
// good. Read in one pass, without building a JSON tree, in time linear in
// the text.
std::optional<State> state_from_text(std::string_view text);

// The account's state. A missing or damaged file is the empty state; a file
// that exists but cannot be read is an error, since starting the numbering
// again would make ids the page still holds name other messages.
State load_state(const std::string& account_id);

// Writes the state whole, through a temporary file and a rename, while the
// account is saved (`accounts::write_state`); the state of an account
// removed in the meantime is dropped. A file that holds this state already
// is left as it is, so that a listing or a mark that changes nothing writes
// nothing. The caller holds `lock_state`. Fails with "could not save the
// read marks: {why}".
void save_state(const accounts::Account& account, const State& state);

// Brings `state` in line with a UIDL listing and the LIST sizes: a message
// keeps its local id while its key is listed with the size recorded (or
// none was recorded); a repeated unique id is matched by its count, else by
// its size. Every other message gets a new local id, handed out in listing
// order; ids no longer matched are dropped with their marks, sizes and
// what was `listed`. Returns (message number, local id) for each pair of the
// listing.
std::vector<std::pair<uint32_t, uint32_t>> sync_ids(State& state, const Listing& listing,
                                                    const Sizes& sizes);

// The local ids `sync_ids` would give the messages listed under one unique
// id, whose key is `base` (`base_key`), without changing the state: one per
// entry of `sizes` (their LIST sizes, none where unknown, in listing order),
// 0 where that message would get a new id. A message is matched only
// against the entries of its own unique id, so this is what the whole
// listing gives them.
std::vector<uint32_t> match_ids(const State& state, std::string_view base,
                                const std::vector<std::optional<uint32_t>>& sizes);

// The key that `key` was made from and its count: ("id", 2) for "id 2".
std::pair<std::string_view, uint32_t> split_key(std::string_view key);
// The key of the first message listed with `unique_id`.
std::string base_key(std::string_view unique_id);

// The key of local id `id`, when the state holds it.
std::optional<std::string> key_of(const State& state, uint32_t id);

// What a message is recognised by across connections besides its unique id
// and size: a digest (SHA-256, first 64 bits) of its Message-ID, Date, From
// and Subject headers as they stand in the header block `header` (line
// breaks of folding taken out), in their order; of the whole block when it
// has none of them. Headers that servers rewrite once a message was read
// (Status, X-UID and the like) thus take no part where those are there.
uint64_t header_mark(std::string_view header);

// Records what a listing read of local id `id`: its header mark `mark`, at
// message number `number`. When another mark was recorded for it, the
// message now listed under its key is another one: it gets a new local id
// (its key and size move there, the old id goes with its read and starred
// marks), which is returned; otherwise `id` is.
uint32_t note_listed(State& state, uint32_t id, uint32_t number, uint64_t mark);

// Held around load, change and save of one account's state, so that a mark
// set while a listing runs is not lost; `accounts::remove` waits for it.
std::unique_lock<std::mutex> lock_state(const std::string& account_id);

}  // namespace corvelline::pop3
