#include "accounts/store.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "accounts/credentials.hpp"
#include "accounts/reader.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/locks.hpp"

namespace corvelline::accounts {

namespace fs = std::filesystem;

namespace {

std::timed_mutex& change_mutex() {
  static std::timed_mutex m;
  return m;
}

// How long a change waits for the account file: far longer than any save
// takes, short enough that a copy of the program that stopped while holding
// the file does not keep the user waiting on a save that will not come.
constexpr auto change_wait = std::chrono::seconds(15);

[[noreturn]] void busy() { throw Error(std::string(file_busy)); }

// Held around every change of the saved accounts: the read-change-write of
// `accounts.json` together with the credential and the files of the account
// changed, so that overlapping changes neither lose one another nor mix
// their steps. Within the process by a mutex; between processes on the same
// configuration (a second copy of the program, another process using the
// commands, a second session on the same home) by an exclusive lock on
// "accounts.json.lock" beside the file, taken after the mutex and let go
// before it. Taking both waits at most `change_wait` in all.
class ChangeLock {
 public:
  // The lock of the configuration folder `dir`.
  explicit ChangeLock(const fs::path& dir) : hold_(change_mutex(), std::defer_lock) {
    const auto deadline = std::chrono::steady_clock::now() + change_wait;
    if (!hold_.try_lock_until(deadline)) busy();
    const fs::path path = dir / "accounts.json.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A lock needs no write: on a folder that takes none, the file that is
    // there is locked as it is.
    if (fd_ < 0 && (errno == EROFS || errno == EACCES)) {
      const int refused = errno;
      fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) errno = refused;
    }
    if (fd_ < 0) files::fail(errno);
    // flock has no time limit of its own: try again until the deadline.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        if (e == EWOULDBLOCK) busy();
        files::fail(e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ChangeLock() { ::close(fd_); }  // closing lets the file lock go
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  std::unique_lock<std::timed_mutex> hold_;
  int fd_ = -1;
};

constexpr std::string_view kSaving = "could not save the accounts";

// The lock of a change of the saved accounts, with the configuration folder
// made for it.
ChangeLock lock_for_change() {
  return with_context(kSaving, [] { return ChangeLock(data_dir()); });
}

void write_list(const std::vector<Account>& list) {
  with_context(kSaving, [&] {
    fs::path dir = data_dir();
    Json j = Json::array();
    for (const auto& a : list) j.push_back(to_json(a));
    files::replace(dir / "accounts.json", dump_pretty(j), 0666, dir / "accounts.json.tmp");
  });
}

// With `Missing::fail`, refuses an account that `list` does not hold.
void check_missing(const std::vector<Account>& list, const std::string& id, Missing missing) {
  if (missing == Missing::fail && std::none_of(list.begin(), list.end(), [&](const Account& a) { return a.id == id; }))
    throw Error(std::string(removed_meanwhile));
}

// Puts `account` in place of the first account of `list` with its id, or
// at the end, and writes the list where that changed it; then puts
// `password` in force, once the file holds the account. So a save that the
// file refuses leaves the password saved before in force, and a change of
// the password alone writes nothing but the password.
void save_with(std::vector<Account>& list, Account account, PendingPassword* password) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == account.id; });
  if (it == list.end()) {
    list.push_back(std::move(account));
    write_list(list);
  } else if (*it != account) {
    *it = std::move(account);
    write_list(list);
  }
  if (password) password->keep();
}

void delete_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::vector<Account> load() {
  fs::path path = data_dir(Folders::named) / "accounts.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::string text = files::read(path).value_or("");
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) throw Error("accounts.json is not UTF-8 text");
  std::string_view rest = text;
  while (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  return with_context("accounts.json is not valid", [&] { return read_accounts(rest); });
}

void save_all(const std::vector<Account>& list) {
  ChangeLock lock = lock_for_change();
  write_list(list);
}

Account get(const std::string& id) {
  check_id(id);
  for (auto& a : load())
    if (a.id == id) return a;
  throw Error("account not found");
}

void upsert(Account account, const std::string& password, Missing missing) {
  check_id(account.id);
  ChangeLock lock = lock_for_change();
  auto list = load();
  check_missing(list, account.id, missing);
  std::optional<PendingPassword> pending;
  if (!password.empty()) pending.emplace(account.id, password);
  save_with(list, std::move(account), pending ? &*pending : nullptr);
}

void upsert(Account account, PendingPassword& password, Missing missing) {
  check_id(account.id);
  ChangeLock lock = lock_for_change();
  auto list = load();
  check_missing(list, account.id, missing);
  save_with(list, std::move(account), &password);
}

Account add(Account account, const std::string& password) {
  ChangeLock lock = lock_for_change();
  auto list = load();
  account.id = free_id(account.email, list);
  check_id(account.id);
  std::optional<PendingPassword> pending;
  if (!password.empty()) pending.emplace(account.id, password);
  save_with(list, account, pending ? &*pending : nullptr);
  return account;
}

bool is_saved(const std::string& id) {
  // A folder that is not there holds no account, nor a change under way.
  const fs::path dir = data_dir(Folders::named);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  ChangeLock lock(dir);
  for (const auto& a : load())
    if (a.id == id) return true;
  return false;
}

void remove(const std::string& id) {
  check_id(id);
  auto files_lock = lock_files(id);
  ChangeLock lock = lock_for_change();
  auto list = load();
  std::erase_if(list, [&](const Account& a) { return a.id == id; });
  write_list(list);
  forget_password(id);
  try {
    delete_file(account_file(id, "pop3.json", Folders::named));
  } catch (const Error&) {
  }
}

std::unique_lock<std::mutex> lock_files(const std::string& id) {
  static KeyedMutex locks;
  return std::unique_lock<std::mutex>(locks[id]);
}

bool write_state(const Account& account, std::string_view extension, std::string_view content) {
  check_id(account.id);
  ChangeLock lock(data_dir());
  auto list = load();
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == account.id; });
  if (it == list.end() || !same_mailbox(*it, account)) return false;
  files::replace(account_file(account.id, extension), content, 0600);
  return true;
}

}  // namespace corvelline::accounts
