// The saved accounts: the configuration folder, `accounts.json`, account ids
// and the changes that join the account file with the passwords.
//
// Nothing is cached: every call reads `accounts.json` afresh, and every
// change writes the whole file again; a read writes nothing (see `Folders`).
// Calls are synchronous and may block on the disk and on the credential
// store. Failures throw `Error`; those of a write of `accounts.json` (and of
// its lock) read "could not save the accounts: {why}". The password
// operations (`accounts::password`, ...) come with this header.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account.hpp"
#include "accounts/credentials.hpp"
#include "accounts/folder.hpp"

namespace corvelline::accounts {

// All saved accounts in file order; empty when `accounts.json` is missing.
// A file that does not read as an account list fails with
// "accounts.json is not valid: {reader's message} at line {} column {}".
std::vector<Account> load();

// Replaces `accounts.json` with `list`, pretty-printed, through the
// temporary file "accounts.json.tmp" and a rename.
void save_all(const std::vector<Account>& list);

// The first saved account with exactly this id; "account not found" when
// there is none.
Account get(const std::string& id);

// A free id for an account of this (trimmed) address: the address in lower
// case with every character other than an ASCII letter or digit made "-",
// then "-2", "-3", ... until no saved account has it. Never fails.
//
// The id is free when asked; another change may take it before this caller
// saves. A new account gets its id from `add`, which chooses it as it writes.
std::string new_id(std::string_view email);
// The same choice among the accounts `saved`.
std::string free_id(std::string_view email, const std::vector<Account>& saved);

// Refuses an id outside [a-z0-9-]+ with "not a valid account id: {id}" (a
// long id cut short, as `text::excerpt` does).
// Every operation here that takes an id calls it before touching any file,
// so an id cannot name a path outside the configuration folder.
void check_id(const std::string& id);

// Changes of saved accounts take effect one at a time, within the process
// and across processes on the same configuration folder: `add`, `upsert`
// and `remove` each run whole (credential, fallback file, POP3 state file
// and `accounts.json`) under one lock, held in the process and on the file
// "accounts.json.lock" beside `accounts.json` (flock), so overlapping
// changes end as if they had run in one order or the other. Taking the
// lock fails with the system's description when the lock file cannot be
// opened (a folder that takes no writes has its lock file that is there
// locked as it is), and with `file_busy` when it is not free within 15
// seconds (a copy of the program stopped or stuck while holding it); nothing
// has been changed then.

// The text of a change that could not take the lock in time.
inline constexpr std::string_view file_busy = "the account file is busy: another copy of the program holds it";

// What `upsert` does when no saved account has the account's id.
enum class Missing {
  add,   // the account is appended
  fail,  // "this account was removed in the meantime"; nothing is stored
};

// The text of `Missing::fail`.
inline constexpr std::string_view removed_meanwhile = "this account was removed in the meantime";

// Replaces the first saved account with its id in place, or when there is
// none acts as `missing` says, and stores `password` when it is not empty
// (an empty one keeps the saved password). The password is written pending
// first (`PendingPassword`) and put in force once `accounts.json` holds the
// account, which is written only where it changes: a save refused anywhere
// leaves the password saved before in force and nothing of the new one, and
// a new password for an unchanged account writes nothing but the password.
// Nothing is stored when `accounts.json` cannot be read.
void upsert(Account account, const std::string& password, Missing missing = Missing::add);
// The same with a password already written pending, which is kept (put in
// force) once the account is saved, and otherwise left to its owner.
void upsert(Account account, PendingPassword& password, Missing missing = Missing::add);

// Saves a new account: chooses its id as `new_id` does (the account's `id`
// is ignored), stores `password` for it when not empty, as `upsert` does,
// and appends it. Returns the account as saved, with its id. Accounts added
// at once get distinct ids.
Account add(Account account, const std::string& password);

// Whether an account with this id is saved, read between changes: a change
// in progress is waited for, so that an account seen missing has no password
// left either.
bool is_saved(const std::string& id);

// Drops every account with this id from the file. Once the file is written,
// its password (`forget_password`) and the POP3 state file are deleted best
// effort; their failures are ignored. Runs under the account's
// `lock_files` as well, so that no write of its state files falls between.
void remove(const std::string& id);

// Held around the load, change and save of one account's state files, and
// by `remove` while it drops the account. Take it before any change of the
// saved accounts, never while one runs.
std::unique_lock<std::mutex> lock_files(const std::string& id);

// Writes `content` whole to the state file of `account` (`account_file` of
// its id and `extension`) through a temporary file and a rename, but only
// while the account is saved for the same mailbox (`same_mailbox`);
// otherwise writes nothing and gives false. The caller holds
// `lock_files(account.id)`, so that an account removed while an operation
// on it ran gets no state file back.
bool write_state(const Account& account, std::string_view extension, std::string_view content);

}  // namespace corvelline::accounts
