#include "pop3/state.hpp"

#include <set>

#include "accounts/store.hpp"
#include "base/decode.hpp"
#include "base/error.hpp"
#include "base/files.hpp"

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

}  // namespace

Json to_json(const State& s) {
  Json j = Json::object();
  j["next"] = s.next;
  Json ids = Json::object();
  for (const auto& [uid, local] : s.ids) ids[uid] = local;
  j["ids"] = std::move(ids);
  j["seen"] = Json(std::vector<uint32_t>(s.seen.begin(), s.seen.end()));
  j["flagged"] = Json(std::vector<uint32_t>(s.flagged.begin(), s.flagged.end()));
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
    } else if (j.is_array() && j.size() == 4) {
      s.next = Decode<uint32_t>::from(j[0]);
      s.ids = id_map(j[1]);
      s.seen = id_set(j[2]);
      s.flagged = id_set(j[3]);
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

std::vector<std::pair<uint32_t, uint32_t>> sync_ids(State& state, const Listing& listing) {
  std::unordered_set<std::string> present;
  for (const auto& [n, uid] : listing) present.insert(uid);
  for (auto it = state.ids.begin(); it != state.ids.end();)
    it = present.count(it->first) ? std::next(it) : state.ids.erase(it);
  std::unordered_set<uint32_t> live;
  for (const auto& [uid, local] : state.ids) live.insert(local);
  std::erase_if(state.seen, [&](uint32_t id) { return !live.count(id); });
  std::erase_if(state.flagged, [&](uint32_t id) { return !live.count(id); });
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(listing.size());
  for (const auto& [n, uid] : listing) {
    auto it = state.ids.find(uid);
    if (it == state.ids.end()) it = state.ids.emplace(uid, ++state.next).first;
    out.emplace_back(n, it->second);
  }
  return out;
}

std::unique_lock<std::mutex> lock_state(const std::string& account_id) { return accounts::lock_files(account_id); }

}  // namespace corvelline::pop3
