// The page's preferences, kept by the core in "preferences.json" in the
// configuration folder, beside `accounts.json`: the page's own storage in
// the engine loses them (a start on a full disk deletes it) and never says
// that a write failed.
//
// The file holds one JSON object: under each key the value the page last
// kept for it. Keys other than the page's are left as they are.
#pragma once

#include <string>

#include "base/json.hpp"

namespace corvelline::accounts::preferences {

// The most bytes one value may take, written compactly.
inline constexpr std::size_t max_value = 65536;

// What is kept, as an object of the page's keys; empty when nothing is
// (no file). Fails with the system's description, or with
// "preferences.json is not valid" for a file that does not hold an object.
Json load();

// Keeps `value` under `key` (one of the page's keys, "view", "prefs" and
// "trustedImages", with an object for the first two and a list for the
// third; refused otherwise), the other keys as they were. The whole file is
// written to a new file beside it, put on the disk and then renamed over
// it, so that a failed write leaves the file as it was and fails with the
// system's description; a file that cannot be read is never replaced. Keeps
// made at once take effect one after the other.
void keep(const std::string& key, const Json& value);

}  // namespace corvelline::accounts::preferences
