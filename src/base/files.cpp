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

void replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
             const std::filesystem::path& tmp) {
  std::string tmp_name;
  int fd;
  if (tmp.empty()) {
    tmp_name = path.string() + ".XXXXXX";
    fd = ::mkostemp(tmp_name.data(), O_CLOEXEC);
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp_name.c_str());
      fail(e);
    }
  } else {
    tmp_name = tmp.string();
    fd = ::open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  if (fd < 0) fail(errno);
  auto give_up = [&](int e) {
    ::close(fd);
    ::unlink(tmp_name.c_str());
    fail(e);
  };
  if (int e = write_all(fd, bytes)) give_up(e);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp_name.c_str());
    fail(e);
  }
  if (std::rename(tmp_name.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp_name.c_str());
    fail(e);
  }
}

namespace {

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

bool place(const std::filesystem::path& path, std::string_view bytes, mode_t mode, Place how) {
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  int e = ::fchmod(fd, mode) == 0 ? write_all(fd, bytes) : errno;
  if (!e && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e) e = (how == Place::if_free ? ::link(tmp.c_str(), path.c_str()) : ::rename(tmp.c_str(), path.c_str())) == 0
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
