#include "accounts/preferences.hpp"

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "accounts/folder.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace corvelline::accounts::preferences {

namespace {

constexpr std::string_view file_name = "preferences.json";

struct Key {
  std::string_view name;
  Json::value_t type;
};
constexpr std::array<Key, 3> keys{{
    {"view", Json::value_t::object},
    {"prefs", Json::value_t::object},
    {"trustedImages", Json::value_t::array},
}};

// Where the file is; a read makes no folder, a keep makes the folder first.
std::filesystem::path path(Folders folders) { return data_dir(folders) / file_name; }

// The whole file; none when there is none.
std::optional<Json> read_file(const std::filesystem::path& at) {
  const auto text = files::read(at);
  if (!text) return std::nullopt;
  auto j = read_json(*text);
  if (!j || !j->is_object()) throw Error(std::string(file_name) + " is not valid");
  return j;
}

// One keep at a time: each writes the whole file it read.
std::mutex keeping;

}  // namespace

Json load() {
  Json out = Json::object();
  const auto stored = read_file(path(Folders::named));
  if (!stored) return out;
  for (const Key& k : keys) {
    auto it = stored->find(k.name);
    if (it != stored->end()) out[std::string(k.name)] = *it;
  }
  return out;
}

void keep(const std::string& key, const Json& value) {
  const Key* k = nullptr;
  for (const Key& each : keys)
    if (each.name == key) k = &each;
  if (!k) throw Error("not a setting: " + text::excerpt(key));
  if (value.type() != k->type) throw Error("not a value for " + key);
  if (dump(value).size() > max_value) throw Error("the value is over 64 KB");
  std::lock_guard lock(keeping);
  const auto at = path(Folders::made);
  Json stored = read_file(at).value_or(Json::object());
  stored[key] = value;
  files::place(at, dump_pretty(stored), 0600, files::Place::over);
}

}  // namespace corvelline::accounts::preferences
