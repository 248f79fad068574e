#include "accounts/credentials.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "accounts/keyring.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/files.hpp"

namespace corvelline::accounts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "Corvelline";
constexpr const char* kEarlierService = "Pellmore Mail";
constexpr const char* kSaving = "could not save the password";

// The store's user name of a pending password, and the start of the name
// of its file: the id followed by what no id holds.
std::string pending_name(const std::string& id) { return id + ".pending"; }

// Replaces the fallback file through a new owner-only temporary file and a
// rename, so that neither a symbolic link at the file's place nor the old
// file's permissions come into play, and a write cut short leaves the old
// file whole.
void write_fallback(const std::string& id, const std::string& password) {
  files::replace(fallback_file(id), password, 0600);
}

// The fallback file's text; none when it cannot be read, is a symbolic
// link, or is not UTF-8.
std::optional<std::string> read_fallback(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = files::read(path, /*follow_links=*/false);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!text || !g_utf8_validate_len(text->data(), text->size(), nullptr)) return std::nullopt;
  return text;
}

// Runs one best-effort step; its failure is dropped.
template <class F>
void best_effort(F&& step) {
  try {
    step();
  } catch (const Error&) {
  }
}

// Once the store holds the password, a clear-text copy must not stay.
void drop_fallback(const std::string& id) {
  best_effort([&] {
    std::error_code ec;
    fs::remove(fallback_file(id, Folders::named), ec);
  });
}

// `store_password` without the context of its failure.
void store(const std::string& id, const std::string& password) {
  try {
    keyring::set(kService, id, password);
  } catch (const Error&) {
    write_fallback(id, password);
    return;
  }
  drop_fallback(id);
}

}  // namespace

fs::path fallback_file(const std::string& id, Folders folders) {
  check_id(id);
  fs::path dir = data_dir(folders) / "secrets";
  if (folders == Folders::made) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw Error(ec.message());
    if (::chmod(dir.c_str(), 0700) != 0) files::fail(errno);
  }
  return dir / id;
}

void store_password(const std::string& id, const std::string& password) {
  check_id(id);
  with_context(kSaving, [&] { store(id, password); });
}

std::string password(const std::string& id) {
  check_id(id);
  std::optional<Error> first;
  try {
    return keyring::get(kService, id);
  } catch (const Error& e) {
    first = e;
  }

  std::optional<std::string> earlier;
  try {
    earlier = keyring::get(kEarlierService, id);
  } catch (const Error&) {
  }
  if (earlier) {
    bool stored = false;
    try {
      store(id, *earlier);
      stored = true;
    } catch (const Error&) {
    }
    if (stored) best_effort([&] { keyring::remove(kEarlierService, id); });
    return *earlier;
  }

  if (auto text = read_fallback(fallback_file(id, Folders::named))) return *text;
  throw first->context("no saved password for this account - edit the account and enter it again");
}

PendingPassword::PendingPassword(std::string id, std::string password)
    : id_(std::move(id)), password_(std::move(password)) {
  check_id(id_);
  try {
    keyring::set(kService, pending_name(id_), password_);
    return;
  } catch (const Error&) {
  }
  with_context(kSaving, [&] {
    const fs::path folder = fallback_file(id_).parent_path();
    file_ = files::write_unique((folder / pending_name(id_)).string() + "-XXXXXX", password_, 0600);
  });
}

PendingPassword::~PendingPassword() {
  if (kept_) return;
  if (!file_.empty())
    ::unlink(file_.c_str());
  else
    best_effort([&] { keyring::remove(kService, pending_name(id_)); });
}

void PendingPassword::keep() {
  with_context(kSaving, [&] {
    if (!file_.empty()) {
      if (std::rename(file_.c_str(), fallback_file(id_, Folders::named).c_str()) != 0) files::fail(errno);
      kept_ = true;
      return;
    }
    store(id_, password_);
    kept_ = true;
    best_effort([&] { keyring::remove(kService, pending_name(id_)); });
  });
}

void forget_password(const std::string& id) {
  best_effort([&] { keyring::remove(kService, id); });
  best_effort([&] { keyring::remove(kService, pending_name(id)); });
  best_effort([&] {
    const fs::path secret = fallback_file(id, Folders::named);
    std::error_code ec;
    fs::remove(secret, ec);
    const std::string pending = pending_name(id) + "-";  // the files of `PendingPassword`
    for (fs::directory_iterator it(secret.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code left;
      if (it->path().filename().string().starts_with(pending)) fs::remove(it->path(), left);
    }
  });
}

}  // namespace corvelline::accounts
