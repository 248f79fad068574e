#include "pop3/mailbox.hpp"

#include <algorithm>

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
                                      const State& state, const std::map<uint32_t, uint32_t>& sizes) {
  std::vector<parse::Summary> rows;
  rows.reserve(window.size());
  for (const auto& [number, id] : window) {
    pop.cmd("TOP " + std::to_string(number) + " 0");
    std::string header = pop.multi();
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

std::pair<std::vector<parse::Summary>, uint32_t> messages(const accounts::Account& account, uint32_t before,
                                                          uint32_t limit) {
  Pop pop = open_saved(account);
  Listing listing = pop.uidl();
  auto sizes = pop.sizes();
  auto lock = lock_state(account.id);
  State state = load_state(account.id);
  auto pairs = sync_ids(state, listing, sizes);
  const auto total = static_cast<uint32_t>(pairs.size());
  const uint32_t end = before >= total ? 0 : total - before;
  const uint32_t start = limit >= end ? 0 : end - limit;
  std::vector<std::pair<uint32_t, uint32_t>> window(pairs.begin() + start, pairs.begin() + end);
  auto rows = summaries(pop, window, state, sizes);
  pop.quit();
  save_state(account, state);
  return {std::move(rows), total};
}

uint32_t find(Pop& pop, const accounts::Account& account, uint32_t id) {
  Listing listing = pop.uidl();
  auto sizes = pop.sizes();
  State state = load_state(account.id);
  auto entry = std::find_if(state.ids.begin(), state.ids.end(), [&](const auto& e) { return e.second == id; });
  if (entry == state.ids.end()) throw Error(kNotFound);
  const std::string base(split_key(entry->first).first);
  // The listing matched as the next one will match it, without saving: the
  // message is the one listed only if it keeps its local id there.
  for (const auto& [number, local] : sync_ids(state, listing, sizes))
    if (local == id) return number;
  for (const auto& [number, uid] : listing)
    if (base_key(uid) == base) throw Error(std::string(replaced));
  throw Error(kNotFound);
}

std::string raw(const accounts::Account& account, uint32_t id, bool mark_read) {
  Pop pop = open_saved(account);
  uint32_t number = find(pop, account, id);
  pop.cmd("RETR " + std::to_string(number));
  std::string bytes = pop.multi();
  pop.quit();
  if (mark_read) set_flag(account, id, "\\Seen", true);
  return bytes;
}

void remove(const accounts::Account& account, uint32_t id) {
  Pop pop = open_saved(account);
  uint32_t number = find(pop, account, id);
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
  auto rows = messages(account, 0, 500).first;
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
