// Account passwords: the freedesktop Secret Service under the service
// "Corvelline", with an owner-only file per account as fallback.
//
// Entries are keyed by (service, account id). Entries written under the
// earlier service name "Pellmore Mail" are moved to the current one by the
// first read that does not find the current entry. Calls block the calling
// thread while the store answers. Failures throw `Error`; those of a write
// read "could not save the password: {why}".
#pragma once

#include <filesystem>
#include <string>

#include "accounts/folder.hpp"

namespace corvelline::accounts {

// "secrets/{id}" in the configuration folder; for `Folders::made`, with
// `secrets` created and set to mode 0700.
std::filesystem::path fallback_file(const std::string& id, Folders folders = Folders::made);

// Stores the password in the Secret Service and then deletes any fallback
// file of the account. When the store cannot take it, writes the fallback
// file instead (mode 0600 from its creation, through a temporary file and a
// rename, never through a symbolic link); only a failure of that write is
// reported.
void store_password(const std::string& id, const std::string& password);

// The saved password, exactly as stored: the current entry, else the entry
// under the earlier service name (moved over), else the fallback file. A
// read writes nothing but that move.
// When none gives it: "no saved password for this account - edit the account
// and enter it again: {the current entry's failure}".
std::string password(const std::string& id);

// A new password of an account, written where it is to be kept but not yet
// in force, so that a change can know it will be kept before it commits to
// anything (asks a server, writes the account file): in the Secret Service
// under the pair ("Corvelline", "{id}.pending"), or, where the store cannot
// take it, in a new owner-only file "secrets/{id}.pending-{6 characters}".
// No id holds a ".", so neither is ever read as an account's password.
class PendingPassword {
 public:
  // Writes it; "could not save the password: {why}" when neither the store
  // nor the file takes it, and then nothing is left of it.
  PendingPassword(std::string id, std::string password);
  // One that was not kept is taken away again, best effort.
  ~PendingPassword();
  PendingPassword(const PendingPassword&) = delete;
  PendingPassword& operator=(const PendingPassword&) = delete;

  // Puts it in force as `store_password` would. The file is renamed to the
  // account's fallback file, which needs no room on the disk; a password in
  // the store is set as the account's entry. "could not save the password:
  // {why}" when that fails; the password in force is then the one before.
  void keep();

 private:
  std::string id_;
  std::string password_;
  std::filesystem::path file_;  // empty: in the store
  bool kept_ = false;
};

// Deletes the account's password everywhere, best effort: the store's entry,
// the fallback file, and what a change that never ended left pending.
void forget_password(const std::string& id);

}  // namespace corvelline::accounts
