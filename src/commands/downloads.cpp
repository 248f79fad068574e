#include "commands/downloads.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvelline {

namespace {

bool forbidden(gunichar c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return c < 0x7F && std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos;
}

// The invisible controls of text direction (Unicode's bidirectional marks,
// embeddings, overrides and isolates): in a file name they make
// "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
bool direction_control(gunichar c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

[[noreturn]] void system_error(int code) {
  throw Error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// The hidden file the bytes of a save are written to before they get their
// name: ".corvelline-", eight lower-case hexadecimal digits, ".part".
constexpr std::string_view temporary_prefix = ".corvelline-", temporary_suffix = ".part";
constexpr size_t temporary_digits = 8;

bool temporary_name(std::string_view name) {
  if (name.size() != temporary_prefix.size() + temporary_digits + temporary_suffix.size() ||
      !name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix))
    return false;
  const std::string_view digits = name.substr(temporary_prefix.size(), temporary_digits);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return g_ascii_isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// A temporary file whose save may still be running is never taken away: its
// save holds a lock on it until the file has its name, and one that is
// younger than this may be between its creation and its lock (or be written
// by a copy of the program that does not lock).
constexpr auto leftover_age = std::chrono::minutes(1);

// Whether the file open on `fd` is a plain file of this user's that `path`
// still names: in a folder others write to too (a shared Downloads folder),
// a file of the pattern may be another user's, made by their own copy of
// the program or by anything else, and is theirs to remove.
bool ours_at(int fd, const std::filesystem::path& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && S_ISREG(open_file.st_mode) && open_file.st_uid == ::geteuid() &&
         ::lstat(path.c_str(), &named) == 0 && named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

// Removes the temporary files that saves into `folder` left behind when
// they were killed: plain files of the temporary name pattern that the user
// owns, unchanged for `leftover_age`, that no running save holds. Anything
// else, and every failure, is left alone.
void remove_leftovers(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!temporary_name(it->path().filename().native())) continue;
    std::error_code stat_ec;
    if (!it->is_regular_file(stat_ec) || it->is_symlink(stat_ec)) continue;
    const auto changed = it->last_write_time(stat_ec);
    if (stat_ec || now - changed < leftover_age) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ours_at(fd, it->path())) ::unlink(it->path().c_str());
    ::close(fd);
  }
}

// A new hidden file in `folder` that the bytes are written to before they
// get their name, locked for as long as its descriptor is open; the
// descriptor, and its path in `path`.
int open_temporary(const std::filesystem::path& folder, std::filesystem::path& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[temporary_digits + 1];
    std::snprintf(digits, sizeof digits, "%08x", g_random_int());
    path = folder / (std::string(temporary_prefix) + digits + std::string(temporary_suffix));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A file system without locks leaves the file unlocked; its age still
      // keeps it from being taken for a leftover.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) continue;
      return fd;
    }
    if (errno != EEXIST) system_error(errno);
  }
  system_error(EEXIST);
}

// Writes all of `bytes` to `fd` and to the disk, then closes it.
void write_whole(int fd, std::string_view bytes) {
  int code = files::write_all(fd, bytes);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code != 0) system_error(code);
}

// Gives the file `from` the name `to` unless something (a file, a folder, a
// link, even a dangling one) is there already: false then.
bool rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) system_error(errno);
  // A file system that cannot rename without replacing: a second name is
  // only ever made where there is none.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    system_error(errno);
  }
  ::unlink(from.c_str());
  return true;
}

// The longest file name, in bytes, that the file system of `folder` takes.
size_t name_limit(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

}  // namespace

std::string download_name(std::string_view name) {
  const std::string valid = valid_utf8(name);
  std::string out;
  out.reserve(valid.size());
  for (const char* p = valid.c_str(); p < valid.c_str() + valid.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (direction_control(c)) continue;
    if (forbidden(c)) {
      out.push_back('_');
    } else {
      out.append(p, size_t(g_utf8_next_char(p) - p));
    }
  }
  if (text::trim(out).empty()) return "attachment";
  return out;
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string candidate_name(std::string_view name, uint64_t n, size_t limit) {
  auto [stem, extension] = split_extension(name);
  const std::string counter = n == 0 ? "" : " (" + std::to_string(n) + ")";
  if (stem.size() + counter.size() + extension.size() <= limit) return stem + counter + extension;
  const size_t room_for_counter = std::max(counter.size(), std::string_view(" (999)").size());
  // The longest character in UTF-8 is four bytes.
  if (extension.size() + room_for_counter + 4 > limit) {
    stem += extension;
    extension.clear();
  }
  size_t cut = limit - std::min(limit, extension.size() + room_for_counter);
  while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  stem.resize(std::min(cut, stem.size()));
  return stem + counter + extension;
}

std::filesystem::path downloads_folder() {
  if (const gchar* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d) return d;
  if (const gchar* h = g_get_home_dir(); h && *h) return h;
  throw Error("no Downloads folder");
}

std::filesystem::path save_new_file(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view bytes) {
  remove_leftovers(folder);
  std::filesystem::path temporary;
  const int fd = open_temporary(folder, temporary);
  // A second descriptor keeps the lock after `write_whole` closes the first,
  // until the file has its name.
  const int lock = ::dup(fd);
  if (lock < 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    system_error(e);
  }
  try {
    write_whole(fd, bytes);
    const size_t limit = name_limit(folder);
    for (uint64_t n = 0;; ++n) {
      const std::filesystem::path candidate = folder / candidate_name(name, n, limit);
      // A saved file under a temporary file's name would be taken for a
      // leftover by a later save.
      if (!temporary_name(candidate.filename().native()) && rename_new(temporary, candidate)) {
        ::close(lock);
        return candidate;
      }
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    ::close(lock);
    throw;
  }
}

}  // namespace corvelline
