#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error.hpp"

namespace corvelline::files {

void fail(int e) { throw Error(std::strerror(e)); }

std::optional<std::string> read(const std::filesystem::path& path, bool follow_links) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ENOENT || (!follow_links && errno == ELOOP)) return std::nullopt;
    fail(errno);
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      fail(e);
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

namespace {

// Writes `bytes` to the new file `fd`, named `name`, puts them on the disk
// with `durable`, and closes it; a failure removes the file and throws.
void fill(int fd, const std::string& name, std::string_view bytes, bool durable) {
  int e = write_all(fd, bytes);
  if (!e && durable && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (e) {
    ::unlink(name.c_str());
    fail(e);
  }
}

// Puts the folder's list of names on the disk. A file system that cannot
// sync a folder (EINVAL) keeps its names by other means.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  const int e = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  if (e) fail(e);
}

}  // namespace

std::filesystem::path write_unique(std::string pattern, std::string_view bytes, mode_t mode, bool durable) {
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  if (::fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    fail(e);
  }
  fill(fd, pattern, bytes, durable);
  return pattern;
}

void replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
             const std::filesystem::path& tmp) {
  std::string tmp_name;
  if (tmp.empty()) {
    tmp_name = write_unique(path.string() + ".XXXXXX", bytes, mode);
  } else {
    tmp_name = tmp.string();
    const int fd = ::open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) fail(errno);
    fill(fd, tmp_name, bytes, false);
  }
  if (std::rename(tmp_name.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp_name.c_str());
    fail(e);
  }
}

bool place(const std::filesystem::path& path, std::string_view bytes, mode_t mode, Place how) {
  const std::string tmp = write_unique(path.string() + ".XXXXXX", bytes, mode, true);
  const int e = (how == Place::if_free ? ::link(tmp.c_str(), path.c_str()) : ::rename(tmp.c_str(), path.c_str())) == 0
                    ? 0
                    : errno;
  // A linked file keeps its temporary name too; a renamed one has none left.
  if (e || how == Place::if_free) ::unlink(tmp.c_str());
  if (e == EEXIST && how == Place::if_free) return false;
  if (e) fail(e);
  sync_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return true;
}

}  // namespace corvelline::files
