#include "disks.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvelline::testing {

namespace {

bool own = false;

[[noreturn]] void failed(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

bool own_mounts() {
  // Mounts made here must not reach the machine's namespace either.
  own = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

bool have_own_mounts() { return own; }

Disk::Disk(size_t bytes) {
  if (!own) throw std::runtime_error("a disk of its own needs own_mounts()");
  char tmpl[] = "/tmp/cvl-disk-XXXXXX";
  if (!::mkdtemp(tmpl)) failed("mkdtemp");
  root_ = tmpl;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    ::rmdir(root_.c_str());
    failed("mount tmpfs");
  }
}

Disk::~Disk() {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  ::umount2(root_.c_str(), MNT_DETACH);
  ::rmdir(root_.c_str());
}

void Disk::show_at(const std::string& inside, const std::filesystem::path& where) {
  std::filesystem::create_directories(root_ / inside);
  std::filesystem::create_directories(where);
  if (::mount((root_ / inside).c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) failed("bind " + inside);
  shown_.push_back(where);
}

void Disk::fill() {
  const int fd = ::open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) failed("filler");
  // Whole pages first, then what a page that is partly used still takes.
  static const char block[4096] = {};
  for (size_t chunk : {sizeof block, size_t(1)}) {
    while (::write(fd, block, chunk) == ssize_t(chunk)) {
    }
  }
  ::close(fd);
}

void Disk::free() { std::filesystem::remove(root_ / "filler"); }

void Disk::read_only(bool on) {
  if (on == read_only_) return;
  // A file still open for writing (by a program that is ending) keeps the
  // disk writable for a moment.
  for (int tries = 0;; ++tries) {
    if (::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0) break;
    if (errno != EBUSY || tries == 100) failed("remount");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  read_only_ = on;
}

}  // namespace corvelline::testing
