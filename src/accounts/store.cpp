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
#include <thread>

#include "accounts/credentials.hpp"
#include "accounts/keyring.hpp"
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
  ChangeLock() : hold_(change_mutex(), std::defer_lock) {
    const auto deadline = std::chrono::steady_clock::now() + change_wait;
    if (!hold_.try_lock_until(deadline)) busy();
    const fs::path path = data_dir() / "accounts.json.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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

void write_list(const std::vector<Account>& list) {
  fs::path dir = data_dir();
  Json j = Json::array();
  for (const auto& a : list) j.push_back(to_json(a));
  files::replace(dir / "accounts.json", dump_pretty(j), 0666, dir / "accounts.json.tmp");
}

// Runs one best-effort clean-up step; its failure is dropped.
template <class F>
void best_effort(F&& step) {
  try {
    step();
  } catch (const Error&) {
  }
}

void delete_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::vector<Account> load() {
  fs::path path = data_dir() / "accounts.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::string text = files::read(path).value_or("");
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) throw Error("accounts.json is not UTF-8 text");
  std::string_view rest = text;
  while (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  return with_context("accounts.json is not valid", [&] { return read_accounts(rest); });
}

void save_all(const std::vector<Account>& list) {
  ChangeLock lock;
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
  ChangeLock lock;
  auto list = load();
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == account.id; });
  if (it == list.end() && missing == Missing::fail) throw Error(std::string(removed_meanwhile));
  if (!password.empty()) store_password(account.id, password);
  if (it != list.end())
    *it = std::move(account);
  else
    list.push_back(std::move(account));
  write_list(list);
}

Account add(Account account, const std::string& password) {
  ChangeLock lock;
  auto list = load();
  account.id = free_id(account.email, list);
  check_id(account.id);
  if (!password.empty()) store_password(account.id, password);
  list.push_back(account);
  write_list(list);
  return account;
}

bool is_saved(const std::string& id) {
  ChangeLock lock;
  for (const auto& a : load())
    if (a.id == id) return true;
  return false;
}

void remove(const std::string& id) {
  check_id(id);
  auto files_lock = lock_files(id);
  ChangeLock lock;
  auto list = load();
  std::erase_if(list, [&](const Account& a) { return a.id == id; });
  write_list(list);
  best_effort([&] { keyring::remove("Corvelline", id); });
  best_effort([&] { delete_file(fallback_file(id)); });
  best_effort([&] { delete_file(account_file(id, "pop3.json")); });
}

std::unique_lock<std::mutex> lock_files(const std::string& id) {
  static KeyedMutex locks;
  return std::unique_lock<std::mutex>(locks[id]);
}

bool write_state(const Account& account, std::string_view extension, std::string_view content) {
  check_id(account.id);
  ChangeLock lock;
  auto list = load();
  auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id == account.id; });
  if (it == list.end() || !same_mailbox(*it, account)) return false;
  files::replace(account_file(account.id, extension), content, 0600);
  return true;
}

}  // namespace corvelline::accounts
