#include "pop3/mailbox.hpp"

#include <algorithm>
#include <functional>

#include "accounts/account.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "parse/summary.hpp"

namespace corvelline::pop3 {

namespace {

const char* kNotFound = "message not found - it may have been deleted";

// The lines of a body read for the header of its first text part.
constexpr int part_lines = 60;

Pop open_saved(const accounts::Account& account) { return open(account, accounts::password(account.id)); }

}  // namespace

std::vector<parse::Summary> summaries(Pop& pop, const std::vector<std::pair<uint32_t, uint32_t>>& window,
                                      State& state, const Sizes& sizes) {
  std::vector<parse::Summary> rows;
  rows.reserve(window.size());
  for (auto [number, id] : window) {
    pop.cmd("TOP " + std::to_string(number) + " 0");
    std::string header = pop.multi();
    id = note_listed(state, id, number, header_mark(header));
    // Raw header bytes that only a body part's charset reads (rare): the
    // first lines of the body hold that part's header.
    std::string part_charset;
    if (parse::needs_part_charset(header)) {
      pop.cmd("TOP " + std::to_string(number) + " " + std::to_string(part_lines));
      part_charset = parse::first_part_charset(pop.multi());
    }
    std::vector<std::string> flags;
    if (state.seen.count(id)) flags.emplace_back("\\Seen");
    if (state.flagged.count(id)) flags.emplace_back("\\Flagged");
    auto size = sizes.find(number);
    rows.push_back(parse::summary(id, header, size == sizes.end() ? 0 : size->second, flags, part_charset));
  }
  return rows;
}

Window messages(const accounts::Account& account, uint32_t before, uint32_t limit, std::optional<uint32_t> below) {
  Pop pop = open_saved(account);
  Listing listing = pop.uidl();
  auto sizes = pop.sizes();
  auto lock = lock_state(account.id);
  State state = load_state(account.id);
  auto pairs = sync_ids(state, listing, sizes);
  const auto total = static_cast<uint32_t>(pairs.size());
  uint32_t end = before >= total ? 0 : total - before;
  if (below) {
    // Local ids grow with the listing, except where a message found in
    // another's place took a new one: the window ends at the message of
    // `below` where it is still listed, else after the last one listed
    // before it (a lower id).
    auto at = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == *below; });
    if (at == pairs.end())
      at = std::find_if(pairs.rbegin(), pairs.rend(), [&](const auto& p) { return p.second < *below; }).base();
    end = static_cast<uint32_t>(at - pairs.begin());
  }
  const uint32_t start = limit >= end ? 0 : end - limit;
  std::vector<std::pair<uint32_t, uint32_t>> window(pairs.begin() + start, pairs.begin() + end);
  Window out;
  out.rows = summaries(pop, window, state, sizes);
  out.total = total;
  // The id the oldest row carries (a message recognised as another one takes
  // a new id as it is listed).
  if (start > 0 && !out.rows.empty()) out.next = out.rows.front().uid;
  pop.quit();
  save_state(account, state);
  return out;
}

namespace {

// The header mark of message `number` on this connection.
uint64_t mark_at(Pop& pop, uint32_t number) {
  pop.cmd("TOP " + std::to_string(number) + " 0");
  return header_mark(pop.multi());
}

// Whether the size LIST gives for `number` agrees with the one recorded for
// local id `id` (sizes disagree only when both are known).
bool size_agrees(Pop& pop, const State& state, uint32_t id, uint32_t number) {
  auto recorded = state.sizes.find(id);
  if (recorded == state.sizes.end()) return true;
  auto size = pop.size(number);
  return !size || *size == recorded->second;
}

// Up to this many messages under one unique id have their sizes asked for
// one by one; more take the whole LIST.
constexpr size_t kSizesOneByOne = 8;

}  // namespace

uint32_t find(Pop& pop, const State& state, uint32_t id) {
  const std::optional<std::string> key = key_of(state, id);
  if (!key) throw Error(kNotFound);
  const auto [base, count] = split_key(*key);
  const auto listed = state.listed.find(id);

  // Where the last listing showed it, while the message there still has its
  // unique id (of its own: the first with that id), size and header.
  if (listed != state.listed.end() && count == 1) {
    const uint32_t number = listed->second.number;
    auto uid = pop.unique_id(number);
    if (uid && base_key(*uid) == base && size_agrees(pop, state, id, number) &&
        mark_at(pop, number) == listed->second.mark)
      return number;
  }

  // Otherwise the listing matched as the next one will match it, without
  // saving: only the messages under its unique id, since a message is
  // matched only against the entries of its own.
  std::vector<uint32_t> numbers;
  for (const auto& [number, uid] : pop.uidl())
    if (base_key(uid) == base) numbers.push_back(number);
  if (numbers.empty()) throw Error(kNotFound);
  std::vector<std::optional<uint32_t>> sizes;
  if (numbers.size() <= kSizesOneByOne) {
    for (uint32_t number : numbers) sizes.push_back(pop.size(number));
  } else {
    const auto all = pop.sizes();
    for (uint32_t number : numbers) {
      auto size = all.find(number);
      sizes.push_back(size == all.end() ? std::nullopt : std::optional(size->second));
    }
  }
  const std::vector<uint32_t> locals = match_ids(state, base, sizes);
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (locals[i] != id) continue;
    // Its unique id and size hold; the header must too, where it was read.
    if (listed != state.listed.end() && mark_at(pop, numbers[i]) != listed->second.mark) break;
    return numbers[i];
  }
  throw Error(std::string(replaced));
}

namespace {

// What the state holds of local id `id`, which `find` found on the server:
// the local id, its key, and its size and header mark where recorded.
std::string name_of(const State& state, uint32_t id) {
  std::string name = std::to_string(id) + "\n" + key_of(state, id).value_or("") + "\n";
  if (auto size = state.sizes.find(id); size != state.sizes.end()) name += std::to_string(size->second);
  name += "\n";
  if (auto listed = state.listed.find(id); listed != state.listed.end()) name += std::to_string(listed->second.mark);
  return name;
}

// `raw`, or nothing where `kept` holds the message's name (`name_of`).
std::optional<std::string> fetch(const accounts::Account& account, uint32_t id, bool mark_read,
                                 const std::function<bool(const std::string&)>& kept) {
  Pop pop = open_saved(account);
  // The read mark is set in the state read here, so the state stays locked
  // from that read to the write.
  std::unique_lock<std::mutex> lock;
  if (mark_read) lock = lock_state(account.id);
  State state = load_state(account.id);
  const uint32_t number = find(pop, state, id);
  if (kept && kept(name_of(state, id))) {
    pop.quit();
    return std::nullopt;
  }
  pop.cmd("RETR " + std::to_string(number));
  std::string bytes = pop.multi();
  pop.quit();
  if (mark_read) {
    state.seen.insert(id);
    save_state(account, state);
  }
  return bytes;
}

}  // namespace

std::string raw(const accounts::Account& account, uint32_t id, bool mark_read) {
  return *fetch(account, id, mark_read, nullptr);
}

std::optional<std::string> raw_unless(const accounts::Account& account, uint32_t id,
                                      const std::function<bool(const std::string&)>& kept) {
  return fetch(account, id, false, kept);
}

void remove(const accounts::Account& account, uint32_t id) {
  Pop pop = open_saved(account);
  const uint32_t number = find(pop, load_state(account.id), id);
  pop.cmd("DELE " + std::to_string(number));
  pop.cmd("QUIT");
}

void connect(const accounts::Account& account, const std::string& password) { open(account, password).quit(); }

uint32_t unread(const accounts::Account& account) {
  try {
    State state = load_state(account.id);
    return static_cast<uint32_t>(
        std::count_if(state.ids.begin(), state.ids.end(), [&](const auto& e) { return !state.seen.count(e.second); }));
  } catch (const Error&) {
    return 0;
  }
}

void set_flag(const accounts::Account& account, uint32_t id, const std::string& flag, bool on) {
  auto lock = lock_state(account.id);
  State state = load_state(account.id);
  std::unordered_set<uint32_t>* set = flag == "\\Seen" ? &state.seen : flag == "\\Flagged" ? &state.flagged : nullptr;
  if (!set) return;
  if (on)
    set->insert(id);
  else
    set->erase(id);
  save_state(account, state);
}

std::vector<parse::Summary> search(const accounts::Account& account, const std::string& query) {
  auto rows = messages(account, 0, 500).rows;
  const std::string q = text::folded(query);
  std::vector<parse::Summary> kept;
  for (auto& r : rows) {
    if (text::folded(r.subject).find(q) != std::string::npos || text::folded(r.from.name).find(q) != std::string::npos ||
        text::folded(r.from.email).find(q) != std::string::npos)
      kept.push_back(std::move(r));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace corvelline::pop3
