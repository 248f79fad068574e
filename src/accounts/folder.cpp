#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "accounts/folder.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"

namespace corvelline::accounts {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return std::string(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

// The XDG base-directory rule: XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config.
std::optional<fs::path> config_home() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') return fs::path(x);
  if (auto h = home()) return fs::path(*h) / ".config";
  return std::nullopt;
}

bool status_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

void make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw Error(ec.message());
}

}  // namespace

fs::path data_dir(Folders folders) {
  auto base = config_home();
  if (!base) throw Error("no config folder");
  fs::path dir = *base / "corvelline";
  fs::path old = *base / "pellmore-mail";
  if (!status_readable(dir) && status_readable(old)) std::rename(old.c_str(), dir.c_str());
  if (folders == Folders::made) make_dirs(dir);
  return dir;
}

fs::path account_file(const std::string& id, std::string_view extension, Folders folders) {
  check_id(id);
  fs::path dir = data_dir(folders) / "state";
  if (folders == Folders::made) make_dirs(dir);
  return dir / (id + "." + std::string(extension));
}

}  // namespace corvelline::accounts
