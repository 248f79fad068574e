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

// Replaces the fallback file through a new owner-only temporary file and a
// rename, so that neither a symbolic link at the file's place nor the old
// file's permissions come into play.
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
  if (::chmod(dir.c_str(), 0700) != 0) files::fail(errno);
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
