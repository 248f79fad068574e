#include "pop3/state.hpp"

#include <set>

#include "accounts/store.hpp"
#include "base/decode.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "pop3/reader.hpp"

namespace corvelline::pop3 {

namespace {

const char* kExtension = "pop3.json";

std::unordered_set<uint32_t> id_set(const Json& j) {
  if (!j.is_array()) throw DecodeError("not a list");
  std::unordered_set<uint32_t> out;
  for (const auto& v : j) out.insert(Decode<uint32_t>::from(v));
  return out;
}

std::unordered_map<std::string, uint32_t> id_map(const Json& j) {
  if (!j.is_object()) throw DecodeError("not a map");
  std::unordered_map<std::string, uint32_t> out;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = Decode<uint32_t>::from(it.value());
  return out;
}

// The recorded sizes, or none at all when they are damaged.
std::unordered_map<uint32_t, uint32_t> size_map(const Json* j) {
  std::unordered_map<uint32_t, uint32_t> out;
  if (!j || !j->is_object()) return out;
  try {
    for (auto it = j->begin(); it != j->end(); ++it) {
      auto local = parse_u32(it.key());
      if (!local || it.key().starts_with('+')) return {};
      out[*local] = Decode<uint32_t>::from(it.value());
    }
  } catch (const DecodeError&) {
    return {};
  }
  return out;
}

constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

Json to_json(const State& s) {
  Json j = Json::object();
  j["next"] = s.next;
  Json ids = Json::object();
  for (const auto& [uid, local] : s.ids) ids[uid] = local;
  j["ids"] = std::move(ids);
  j["seen"] = Json(std::vector<uint32_t>(s.seen.begin(), s.seen.end()));
  j["flagged"] = Json(std::vector<uint32_t>(s.flagged.begin(), s.flagged.end()));
  if (!s.sizes.empty()) {
    Json sizes = Json::object();
    for (const auto& [local, size] : s.sizes) sizes[std::to_string(local)] = size;
    j["sizes"] = std::move(sizes);
  }
  return j;
}

std::optional<State> state_from_text(std::string_view text) {
  // A key given twice at the top level makes the file unreadable; inside
  // `ids` the last value wins, which the plain parse already does.
  bool duplicate = false;
  std::set<std::string> top_keys;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && !top_keys.insert(parsed.get<std::string>()).second) {
      const std::string& k = parsed.get_ref<const std::string&>();
      if (k == "next" || k == "ids" || k == "seen" || k == "flagged") duplicate = true;
    }
    return true;
  };
  Json j = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (j.is_discarded() || duplicate) return std::nullopt;
  try {
    State s;
    if (j.is_object()) {
      for (const char* k : {"next", "ids", "seen", "flagged"})
        if (!j.contains(k)) return std::nullopt;
      s.next = Decode<uint32_t>::from(j["next"]);
      s.ids = id_map(j["ids"]);
      s.seen = id_set(j["seen"]);
      s.flagged = id_set(j["flagged"]);
      s.sizes = size_map(j.contains("sizes") ? &j["sizes"] : nullptr);
    } else if (j.is_array() && (j.size() == 4 || j.size() == 5)) {
      s.next = Decode<uint32_t>::from(j[0]);
      s.ids = id_map(j[1]);
      s.seen = id_set(j[2]);
      s.flagged = id_set(j[3]);
      s.sizes = size_map(j.size() == 5 ? &j[4] : nullptr);
    } else {
      return std::nullopt;
    }
    return s;
  } catch (const DecodeError&) {
    return std::nullopt;
  }
}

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
  accounts::write_state(account, kExtension, dump(to_json(state)));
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

  struct Known {
    std::string key;
    uint32_t count;
    uint32_t local;
    std::optional<uint32_t> size;
    bool used = false;
  };
  std::unordered_map<std::string_view, std::vector<Known>> known;  // base → stored entries
  for (const auto& [key, local] : state.ids) {
    auto [base, count] = split_key(key);
    auto group = groups.find(base);
    if (group == groups.end()) continue;
    auto size = state.sizes.find(local);
    known[group->first].push_back(
        {key, count, local, size == state.sizes.end() ? std::nullopt : std::optional(size->second)});
  }

  // Old messages: first by their count, then a repeated id by its size
  // alone. Sizes disagree only when both are known.
  auto take = [](Row& row, Known& k) {
    k.used = true;
    row.key = k.key;
    row.local = k.local;
    if (!row.size) row.size = k.size;
  };
  for (auto& [base, entries] : known) {
    const std::vector<size_t>& members = groups[base];
    for (size_t n = 0; n < members.size(); ++n) {
      Row& row = rows[members[n]];
      for (Known& k : entries) {
        if (!k.used && k.count == n + 1 && (!k.size || !row.size || k.size == row.size)) {
          take(row, k);
          break;
        }
      }
    }
    for (size_t i : members) {
      Row& row = rows[i];
      if (row.local) continue;
      for (Known& k : entries) {
        if (!k.used && k.size && row.size && k.size == row.size) {
          take(row, k);
          break;
        }
      }
    }
  }

  // Marks of messages that left go before new ids are handed out, so that
  // a new id never inherits one.
  std::unordered_set<uint32_t> live;
  for (const Row& row : rows)
    if (row.local) live.insert(row.local);
  std::erase_if(state.seen, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.flagged, [&](uint32_t id) { return !live.count(id); });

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
    state.ids[rows[i].key] = rows[i].local;
    if (rows[i].size) state.sizes[rows[i].local] = *rows[i].size;
    out.emplace_back(listing[i].first, rows[i].local);
  }
  return out;
}

std::unique_lock<std::mutex> lock_state(const std::string& account_id) { return accounts::lock_files(account_id); }

}  // namespace corvelline::pop3
