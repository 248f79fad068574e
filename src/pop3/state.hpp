// The local state of a POP3 account: stable local ids for the server's
// unique ids, and the read and starred marks, kept in
// `state/{id}.pop3.json` in the configuration folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accounts/account.hpp"
#include "base/json.hpp"
#include "pop3/client.hpp"

namespace corvelline::pop3 {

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
};

// The compact file form: {"next":…,"ids":{…},"seen":[…],"flagged":[…]},
// followed by "sizes":{"<local id>":size,…} when any size is known.
Json to_json(const State& s);
// Reads the object form (keys in any order, other keys ignored) or the
// array of four or five values; none when the text does not have that
// form. "sizes" may be missing (files of earlier versions); a damaged one is
// read as missing, since the rest of the state is still good.
std::optional<State> state_from_text(std::string_view text);

// The account's state. A missing or damaged file is the empty state; a file
// that exists but cannot be read is an error, since starting the numbering
// again would make ids the page still holds name other messages.
State load_state(const std::string& account_id);

// Writes the state whole, through a temporary file and a rename, while the
// account is saved (`accounts::write_state`); the state of an account
// removed in the meantime is dropped. The caller holds `lock_state`.
void save_state(const accounts::Account& account, const State& state);

// Brings `state` in line with a UIDL listing and the LIST sizes: a message
// keeps its local id while its key is listed with the size recorded (or
// none was recorded); a repeated unique id is matched by its count, else by
// its size. Every other message gets a new local id, handed out in listing
// order; ids no longer matched are dropped with their marks. Returns
// (message number, local id) for each pair of the listing.
std::vector<std::pair<uint32_t, uint32_t>> sync_ids(State& state, const Listing& listing,
                                                    const std::map<uint32_t, uint32_t>& sizes);

// The key that `key` was made from and its count: ("id", 2) for "id 2".
std::pair<std::string_view, uint32_t> split_key(std::string_view key);
// The key of the first message listed with `unique_id`.
std::string base_key(std::string_view unique_id);

// Held around load, change and save of one account's state, so that a mark
// set while a listing runs is not lost; `accounts::remove` waits for it.
std::unique_lock<std::mutex> lock_state(const std::string& account_id);

}  // namespace corvelline::pop3
