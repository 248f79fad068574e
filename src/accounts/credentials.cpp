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
#include "lib/error.hpp"

namespace corvelline::accounts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "Corvelline";
constexpr const char* kEarlierService = "Pellmore Mail";

[[noreturn]] void system_error(int e) { throw Error(std::strerror(e)); }

// Replaces the fallback file through a new owner-only temporary file and a
// rename, so that neither a symbolic link at the file's place nor the old
// file's permissions come into play.
void write_fallback(const std::string& id, const std::string& password) {
  fs::path path = fallback_file(id);
  std::string tmp = (path.parent_path() / (id + ".XXXXXX")).string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) system_error(errno);
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    system_error(e);
  };
  if (::fchmod(fd, 0600) != 0) fail(errno);
  std::string_view rest = password;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    system_error(e);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    system_error(e);
  }
}

// The fallback file's text; none when it cannot be read, is a symbolic
// link, or is not UTF-8.
std::optional<std::string> read_fallback(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  return text;
}

// Once the store holds the password, a clear-text copy must not stay.
void drop_fallback(const std::string& id) {
  try {
    std::error_code ec;
    fs::remove(data_dir() / "secrets" / id, ec);
  } catch (const Error&) {
  }
}

}  // namespace

fs::path fallback_file(const std::string& id) {
  check_id(id);
  fs::path dir = data_dir() / "secrets";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(ec.message());
  if (::chmod(dir.c_str(), 0700) != 0) system_error(errno);
  return dir / id;
}

void store_password(const std::string& id, const std::string& password) {
  check_id(id);
  try {
    keyring::set(kService, id, password);
  } catch (const Error&) {
    write_fallback(id, password);
    return;
  }
  drop_fallback(id);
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
      store_password(id, *earlier);
      stored = true;
    } catch (const Error&) {
    }
    if (stored) {
      try {
        keyring::remove(kEarlierService, id);
      } catch (const Error&) {
      }
    }
    return *earlier;
  }

  if (auto text = read_fallback(fallback_file(id))) return *text;
  throw first->context("no saved password for this account - edit the account and enter it again");
}

}  // namespace corvelline::accounts
