#include "disks.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvelline::testing {

namespace fs = std::filesystem;

namespace {

constexpr size_t page = 4096;

bool& has_mounts() {
  static bool has = false;
  return has;
}

// The filling of a small disk, beside what the test writes there.
fs::path filler(const fs::path& folder) { return folder / ".filling"; }

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Fills the disk of `file` with it, to the last byte, then leaves room for
// `room` bytes (in whole pages) free again.
void fill_up(const fs::path& file, size_t room) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("open the filling");
  // Whole pages first, then what a page that is partly used still takes.
  static const char block[page] = {};
  off_t written = 0;
  for (size_t chunk : {sizeof block, size_t(1)}) {
    for (ssize_t n; (n = ::write(fd, block, chunk)) == ssize_t(chunk);) written += n;
  }
  const off_t pages = written / off_t(page) * off_t(page);
  const off_t freed = off_t((room + page - 1) / page) * off_t(page);
  if (freed && ::ftruncate(fd, pages > freed ? pages - freed : 0) != 0) fail("make room on the small disk");
  ::close(fd);
}

}  // namespace

bool own_mounts() {
  static const bool once = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here must not reach the machine's namespace.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  has_mounts() = once;
  return once;
}

bool have_own_mounts() { return has_mounts(); }

SmallDisk::SmallDisk(fs::path folder, size_t size) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  if (!has_mounts()) return;
  const std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) fail("mount a small disk");
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  free();
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(size_t room) {
  if (!mounted_) {
    if (!limited_) {
      ::getrlimit(RLIMIT_FSIZE, &saved_);
      old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    rlimit small = saved_;
    small.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &small);
    limited_ = true;
    return;
  }
  free();
  fill_up(filler(folder_), room);
}

void SmallDisk::free() {
  if (limited_) {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_signal_);
    limited_ = false;
  }
  if (mounted_) ::unlink(filler(folder_).c_str());
}

std::string SmallDisk::full() const { return mounted_ ? "No space left on device" : "File too large"; }

ReadOnly::ReadOnly(fs::path folder) : folder_(std::move(folder)) {
  if (has_mounts()) {
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) fail("bind the folder");
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::umount2(folder_.c_str(), MNT_DETACH);
      fail("make the folder read-only");
    }
    mounted_ = true;
    return;
  }
  // Every folder below loses its write permission, the deepest first back.
  std::vector<fs::path> folders{folder_};
  for (const auto& e : fs::recursive_directory_iterator(folder_))
    if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
  for (const auto& f : folders) {
    const auto mode = fs::status(f).permissions();
    modes_.emplace_back(f, mode);
    fs::permissions(f, mode & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));
  }
}

ReadOnly::~ReadOnly() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
    std::error_code ec;
    fs::permissions(it->first, it->second, ec);
  }
}

bool ReadOnly::refuses() const { return mounted_ || ::geteuid() != 0; }

std::string ReadOnly::words() const { return mounted_ ? "Read-only file system" : "Permission denied"; }

Disk::Disk(size_t bytes) {
  if (!has_mounts()) throw std::runtime_error("a disk of its own needs own_mounts()");
  char tmpl[] = "/tmp/cvl-disk-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("mkdtemp");
  root_ = tmpl;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    ::rmdir(root_.c_str());
    fail("mount tmpfs");
  }
}

Disk::~Disk() {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  ::umount2(root_.c_str(), MNT_DETACH);
  ::rmdir(root_.c_str());
}

void Disk::show_at(const std::string& inside, const fs::path& where) {
  fs::create_directories(root_ / inside);
  fs::create_directories(where);
  if (::mount((root_ / inside).c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind " + inside);
  shown_.push_back(where);
}

void Disk::fill() { fill_up(root_ / "filler", 0); }

void Disk::free() { fs::remove(root_ / "filler"); }

void Disk::read_only(bool on) {
  if (on == read_only_) return;
  // A file still open for writing (by a program that is ending) keeps the
  // disk writable for a moment.
  for (int tries = 0;; ++tries) {
    if (::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0) break;
    if (errno != EBUSY || tries == 100) fail("remount");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  read_only_ = on;
}

}  // namespace corvelline::testing
