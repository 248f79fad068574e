// Account passwords: the freedesktop Secret Service under the service
// "Corvelline", with an owner-only file per account as fallback.
//
// Entries are keyed by (service, account id). Entries written under the
// earlier service name "Pellmore Mail" are moved to the current one by the
// first read that does not find the current entry. Calls block the calling
// thread while the store answers. Failures throw `Error`.
#pragma once

#include <filesystem>
#include <string>

namespace corvelline::accounts {

// "secrets/{id}" in the configuration folder, with `secrets` created and set
// to mode 0700.
std::filesystem::path fallback_file(const std::string& id);

// Stores the password in the Secret Service and then deletes any fallback
// file of the account. When the store cannot take it, writes the fallback
// file instead (mode 0600, through a temporary file and a rename, never
// through a symbolic link); only a failure of that write is reported.
void store_password(const std::string& id, const std::string& password);

// The saved password, exactly as stored: the current entry, else the entry
// under the earlier service name (moved over), else the fallback file.
// When none gives it: "no saved password for this account - edit the account
// and enter it again: {the current entry's failure}".
std::string password(const std::string& id);

}  // namespace corvelline::accounts
