#include "pop3/state.hpp"

#include <openssl/evp.h>

#include <algorithm>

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
  bool used = false;
};

// The stored entries whose key was made from `base`, by count.
void sort_known(std::vector<Known>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Known& a, const Known& b) { return a.count < b.count; });
}

std::optional<uint32_t> size_of(const State& state, uint32_t local) {
  auto size = state.sizes.find(local);
  return size == state.sizes.end() ? std::nullopt : std::optional(size->second);
}

// The entry each message listed under one unique id keeps (`sizes`: their
// LIST sizes in listing order), or none: first the entry of its count, then a
// repeated id by its size alone. Sizes disagree only when both are known.
std::vector<const Known*> match(std::vector<Known>& entries, const std::vector<std::optional<uint32_t>>& sizes) {
  std::vector<const Known*> out(sizes.size(), nullptr);
  for (size_t n = 0; n < sizes.size(); ++n) {
    for (Known& k : entries) {
      if (!k.used && k.count == n + 1 && (!k.size || !sizes[n] || k.size == sizes[n])) {
        k.used = true;
        out[n] = &k;
        break;
      }
    }
  }
  for (size_t n = 0; n < sizes.size(); ++n) {
    if (out[n]) continue;
    for (Known& k : entries) {
      if (!k.used && k.size && sizes[n] && k.size == sizes[n]) {
        k.used = true;
        out[n] = &k;
        break;
      }
    }
  }
  return out;
}

}  // namespace

State load_state(const std::string& account_id) {
  std::filesystem::path path;
  try {
    path = accounts::account_file(account_id, kExtension);
  } catch (const Error&) {
    return {};
  }
  std::optional<std::string> text =
      with_context("the POP3 state file cannot be read", [&] { return files::read(path); });
  if (!text) return {};
  return state_from_text(*text).value_or(State{});
}

void save_state(const accounts::Account& account, const State& state) {
  accounts::write_state(account, kExtension, state_text(state));
}

std::string base_key(std::string_view unique_id) {
  if (valid_utf8(unique_id) == unique_id) return std::string(unique_id);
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
                                                    const std::map<uint32_t, uint32_t>& sizes) {
  struct Row {
    std::string base;
    std::optional<uint32_t> size;
    std::string key;
    uint32_t local = 0;  // 0 until matched or handed out
  };
  std::vector<Row> rows;
  rows.reserve(listing.size());
  std::unordered_map<std::string_view, std::vector<size_t>> groups;  // base → rows, in listing order
  for (const auto& [number, uid] : listing) {
    auto size = sizes.find(number);
    rows.push_back({base_key(uid), size == sizes.end() ? std::nullopt : std::optional(size->second), {}, 0});
  }
  for (size_t i = 0; i < rows.size(); ++i) groups[rows[i].base].push_back(i);

  std::unordered_map<std::string_view, std::vector<Known>> known;  // base → stored entries
  for (const auto& [key, local] : state.ids) {
    auto [base, count] = split_key(key);
    auto group = groups.find(base);
    if (group == groups.end()) continue;
    known[group->first].push_back({key, count, local, size_of(state, local)});
  }

  // Old messages keep their entries; a size LIST did not give is the one
  // recorded.
  for (auto& [base, entries] : known) {
    sort_known(entries);
    const std::vector<size_t>& members = groups[base];
    std::vector<std::optional<uint32_t>> member_sizes;
    member_sizes.reserve(members.size());
    for (size_t i : members) member_sizes.push_back(rows[i].size);
    const std::vector<const Known*> kept = match(entries, member_sizes);
    for (size_t n = 0; n < members.size(); ++n) {
      if (!kept[n]) continue;
      Row& row = rows[members[n]];
      row.key = kept[n]->key;
      row.local = kept[n]->local;
      if (!row.size) row.size = kept[n]->size;
    }
  }

  // Marks of messages that left go before new ids are handed out, so that
  // a new id never inherits one.
  std::unordered_set<uint32_t> live;
  for (const Row& row : rows)
    if (row.local) live.insert(row.local);
  std::erase_if(state.seen, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.flagged, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.listed, [&](const auto& entry) { return !live.count(entry.first); });

  std::unordered_map<std::string_view, std::unordered_set<uint32_t>> counts;  // base → counts in use
  for (const Row& row : rows)
    if (row.local) counts[row.base].insert(split_key(row.key).second);
  for (Row& row : rows) {
    if (row.local) continue;
    auto& used = counts[row.base];
    uint32_t count = 1;
    while (used.count(count)) ++count;
    used.insert(count);
    row.key = count == 1 ? row.base : row.base + " " + std::to_string(count);
    row.local = ++state.next;
  }

  state.ids.clear();
  state.sizes.clear();
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    state.ids[std::move(rows[i].key)] = rows[i].local;
    if (rows[i].size) state.sizes[rows[i].local] = *rows[i].size;
    out.emplace_back(listing[i].first, rows[i].local);
  }
  return out;
}

std::vector<uint32_t> match_ids(const State& state, std::string_view base,
                                const std::vector<std::optional<uint32_t>>& sizes) {
  std::vector<Known> entries;
  for (const auto& [key, local] : state.ids) {
    auto [key_base, count] = split_key(key);
    if (key_base == base) entries.push_back({key, count, local, size_of(state, local)});
  }
  sort_known(entries);
  std::vector<uint32_t> out;
  out.reserve(sizes.size());
  for (const Known* k : match(entries, sizes)) out.push_back(k ? k->local : 0);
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
