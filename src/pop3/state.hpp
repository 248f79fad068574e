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
#include "base/json.hpp"
#include "pop3/client.hpp"

namespace corvelline::pop3 {

struct State {
  uint32_t next = 0;                                // the last local id handed out
  std::unordered_map<std::string, uint32_t> ids;    // unique id → local id
  std::unordered_set<uint32_t> seen;
  std::unordered_set<uint32_t> flagged;
};

// The compact file form: {"next":…,"ids":{…},"seen":[…],"flagged":[…]}.
Json to_json(const State& s);
// Reads the object form (keys in any order, other keys ignored) or the
// array of four values; none when the text does not have that form.
std::optional<State> state_from_text(std::string_view text);

// The account's state. A missing or damaged file is the empty state; a file
// that exists but cannot be read is an error, since starting the numbering
// again would make ids the page still holds name other messages.
State load_state(const std::string& account_id);

// Writes the state whole, through a temporary file and a rename, while the
// account is saved (`accounts::write_state`); the state of an account
// removed in the meantime is dropped. The caller holds `lock_state`.
void save_state(const accounts::Account& account, const State& state);

// Brings `state` in line with a UIDL listing: drops vanished ids and their
// marks, hands out new ids in listing order, and returns (message number,
// local id) for each pair of the listing.
std::vector<std::pair<uint32_t, uint32_t>> sync_ids(State& state, const Listing& listing);

// Held around load, change and save of one account's state, so that a mark
// set while a listing runs is not lost; `accounts::remove` waits for it.
std::unique_lock<std::mutex> lock_state(const std::string& account_id);

}  // namespace corvelline::pop3
