#include "pop3/state.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "parse/header.hpp"
#include "pop3/reader.hpp"

namespace corvelline::pop3 {

namespace {

const char* kExtension = "pop3.json";

constexpr char hex_digits[] = "0123456789ABCDEF";

// One stored entry of a unique id, for matching it with the listing.
struct Known {
  std::string_view key;
  uint32_t count;
  uint32_t local;
  std::optional<uint32_t> size;
  bool used = false;  // kept by a message of its count
};

std::optional<uint32_t> size_of(const State& state, uint32_t local) {
  auto size = state.sizes.find(local);
  return size == state.sizes.end() ? std::nullopt : std::optional(size->second);
}

// Matches the messages listed under one unique id (`sizes`: their LIST
// sizes, in listing order) with the stored entries of that id (`entries`, by
// count): `kept[n]` becomes the entry that message n keeps, or none. First
// each takes the entry of its count, then a repeated id is matched by its
// size alone, to the first entry of that size by count. Sizes disagree only
// when both are known. Not quadratic however many messages share one id.
void match(std::span<Known> entries, std::span<const std::optional<uint32_t>> sizes,
           std::vector<const Known*>& kept) {
  kept.assign(sizes.size(), nullptr);
  for (size_t n = 0; n < sizes.size(); ++n) {
    auto k = std::lower_bound(entries.begin(), entries.end(), n + 1,
                              [](const Known& e, size_t count) { return e.count < count; });
    if (k != entries.end() && k->count == n + 1 && (!k->size || !sizes[n] || k->size == sizes[n])) {
      k->used = true;
      kept[n] = &*k;
    }
  }
  std::unordered_map<uint32_t, std::vector<Known*>> by_size;  // left entries of each size, last count first
  for (size_t n = 0; n < sizes.size(); ++n) {
    if (kept[n] || !sizes[n]) continue;
    if (by_size.empty()) {
      for (auto k = entries.rbegin(); k != entries.rend(); ++k)
        if (!k->used && k->size) by_size[*k->size].push_back(&*k);
      if (by_size.empty()) return;
    }
    auto left = by_size.find(*sizes[n]);
    if (left == by_size.end() || left->second.empty()) continue;
    kept[n] = left->second.back();
    left->second.pop_back();
  }
}

void by_count(std::vector<Known>& entries) {
  if (entries.size() > 1)
    std::sort(entries.begin(), entries.end(), [](const Known& a, const Known& b) { return a.count < b.count; });
}

}  // namespace

State load_state(const std::string& account_id) {
  std::filesystem::path path;
  try {
    path = accounts::account_file(account_id, kExtension, accounts::Folders::named);
  } catch (const Error&) {
    return {};
  }
  std::optional<std::string> text =
      with_context("the POP3 state file cannot be read", [&] { return files::read(path); });
  if (!text) return {};
  return state_from_text(*text).value_or(State{});
}

void save_state(const accounts::Account& account, const State& state) {
  with_context("could not save the read marks", [&] {
    std::optional<State> saved;
    try {
      if (auto text = files::read(accounts::account_file(account.id, kExtension, accounts::Folders::named)))
        saved = state_from_text(*text);
    } catch (const Error&) {
    }
    if (saved != state) accounts::write_state(account, kExtension, state_text(state));
  });
}

std::string base_key(std::string_view unique_id) {
  if (text::is_ascii(unique_id) || valid_utf8(unique_id) == unique_id) return std::string(unique_id);
  std::string out = " ";
  for (unsigned char c : unique_id) {
    if (c > 0x20 && c < 0x7f && c != '%') {
      out += char(c);
    } else {
      out += '%';
      out += hex_digits[c >> 4];
      out += hex_digits[c & 15];
    }
  }
  return out;
}

std::pair<std::string_view, uint32_t> split_key(std::string_view key) {
  const size_t blank = key.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return {key, 1};
  const std::string_view count = key.substr(blank + 1);
  auto n = parse_u32(count);
  if (!n || *n < 2 || count.front() == '+') return {key, 1};
  return {key.substr(0, blank), *n};
}

std::vector<std::pair<uint32_t, uint32_t>> sync_ids(State& state, const Listing& listing,
                                                    const Sizes& sizes) {
  // Every step is linear: the listing and the stored entries are each gone
  // through once, with hash lookups, and a unique id's messages (nearly
  // always one) are matched among themselves.
  constexpr size_t none = SIZE_MAX;
  struct Row {
    std::string base;
    std::optional<uint32_t> size;
    size_t next = none;  // the next row of its group
    std::string key;
    uint32_t local = 0;  // 0 until matched or handed out
  };
  struct Group {
    size_t first, last;
  };
  std::vector<Row> rows;
  rows.reserve(listing.size());
  std::vector<Group> groups;
  std::unordered_map<std::string_view, size_t> group_of;  // base → group
  group_of.reserve(listing.size());
  for (const auto& [number, uid] : listing) {
    auto size = sizes.find(number);
    Row& row = rows.emplace_back();
    row.base = base_key(uid);
    if (size != sizes.end()) row.size = size->second;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    auto [at, fresh] = group_of.try_emplace(rows[i].base, groups.size());
    if (fresh)
      groups.push_back({i, i});
    else
      rows[std::exchange(groups[at->second].last, i)].next = i;
  }

  // The stored entries of each listed unique id, chained from the group.
  std::vector<Known> known;
  std::vector<size_t> first_known(groups.size(), none), next_known;
  for (const auto& [key, local] : state.ids) {
    auto [base, count] = split_key(key);
    auto group = group_of.find(base);
    if (group == group_of.end()) continue;
    next_known.push_back(std::exchange(first_known[group->second], known.size()));
    known.push_back({key, count, local, size_of(state, local)});
  }

  // Old messages keep their entries; a size LIST did not give is the one
  // recorded.
  std::vector<Known> entries;
  std::vector<std::optional<uint32_t>> member_sizes;
  std::vector<const Known*> kept;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (first_known[g] == none) continue;
    entries.clear();
    for (size_t k = first_known[g]; k != none; k = next_known[k]) entries.push_back(known[k]);
    by_count(entries);
    member_sizes.clear();
    for (size_t i = groups[g].first; i != none; i = rows[i].next) member_sizes.push_back(rows[i].size);
    match(entries, member_sizes, kept);
    size_t n = 0;
    for (size_t i = groups[g].first; i != none; i = rows[i].next, ++n) {
      if (!kept[n]) continue;
      rows[i].key = kept[n]->key;
      rows[i].local = kept[n]->local;
      if (!rows[i].size) rows[i].size = kept[n]->size;
    }
  }

  // New messages take the first counts their unique id does not use.
  std::vector<uint32_t> used;
  for (const Group& group : groups) {
    used.clear();
    bool all = true;
    for (size_t i = group.first; i != none; i = rows[i].next) {
      if (rows[i].local)
        used.push_back(split_key(rows[i].key).second);
      else
        all = false;
    }
    if (all) continue;
    std::sort(used.begin(), used.end());
    auto taken = used.begin();  // the counts in use from `count` on
    uint32_t count = 0;
    for (size_t i = group.first; i != none; i = rows[i].next) {
      if (rows[i].local) continue;
      do {
        ++count;
        while (taken != used.end() && *taken < count) ++taken;
      } while (taken != used.end() && *taken == count);
      rows[i].key = count == 1 ? rows[i].base : rows[i].base + " " + std::to_string(count);
    }
  }

  // Marks of messages that left go before new ids are handed out, so that
  // a new id never inherits one.
  std::unordered_set<uint32_t> live;
  live.reserve(rows.size());
  for (const Row& row : rows)
    if (row.local) live.insert(row.local);
  std::erase_if(state.seen, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.flagged, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.listed, [&](const auto& entry) { return !live.count(entry.first); });

  decltype(state.ids) ids;
  ids.reserve(rows.size());
  decltype(state.sizes) known_sizes;
  known_sizes.reserve(rows.size());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& row = rows[i];
    if (!row.local) row.local = ++state.next;  // in listing order
    if (row.size) known_sizes.emplace(row.local, *row.size);
    ids.emplace(std::move(row.key), row.local);
    out.emplace_back(listing[i].first, row.local);
  }
  state.ids = std::move(ids);
  state.sizes = std::move(known_sizes);
  return out;
}

std::vector<uint32_t> match_ids(const State& state, std::string_view base,
                                const std::vector<std::optional<uint32_t>>& sizes) {
  std::vector<Known> entries;
  for (const auto& [key, local] : state.ids) {
    auto [key_base, count] = split_key(key);
    if (key_base == base) entries.push_back({key, count, local, size_of(state, local)});
  }
  by_count(entries);
  std::vector<const Known*> kept;
  match(entries, sizes, kept);
  std::vector<uint32_t> out;
  out.reserve(sizes.size());
  for (const Known* k : kept) out.push_back(k ? k->local : 0);
  return out;
}

std::optional<std::string> key_of(const State& state, uint32_t id) {
  for (const auto& [key, local] : state.ids)
    if (local == id) return key;
  return std::nullopt;
}

uint64_t header_mark(std::string_view header) {
  static constexpr std::string_view names[] = {"Message-ID", "Date", "From", "Subject"};
  std::string identity;
  parse::HeaderReader headers(header);
  while (auto h = headers.next()) {
    if (std::none_of(std::begin(names), std::end(names),
                     [&](std::string_view n) { return text::iequals_ascii(n, h->name); }))
      continue;
    identity += h->name;
    identity += ':';
    identity += parse::unfolded(h->value);
    identity += '\n';
  }
  const std::string_view digested = identity.empty() ? header : std::string_view(identity);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(digested.data(), digested.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw Error("could not digest a message header");
  uint64_t mark = 0;
  for (int i = 0; i < 8; ++i) mark = mark << 8 | digest[i];
  return mark;
}

uint32_t note_listed(State& state, uint32_t id, uint32_t number, uint64_t mark) {
  auto known = state.listed.find(id);
  if (known == state.listed.end() || known->second.mark == mark) {
    state.listed[id] = {number, mark};
    return id;
  }
  const uint32_t fresh = ++state.next;
  if (auto key = key_of(state, id)) state.ids[*key] = fresh;
  if (auto size = state.sizes.extract(id)) {
    size.key() = fresh;
    state.sizes.insert(std::move(size));
  }
  state.seen.erase(id);
  state.flagged.erase(id);
  state.listed.erase(known);
  state.listed[fresh] = {number, mark};
  return fresh;
}

std::unique_lock<std::mutex> lock_state(const std::string& account_id) { return accounts::lock_files(account_id); }

}  // namespace corvelline::pop3
