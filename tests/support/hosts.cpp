#include "hosts.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvelline::testing {

namespace {

constexpr int unavailable = 3;

bool write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of its own for this (single-threaded) process: as root,
// or else, with `as_user`, inside a user namespace of its own where the
// caller is root.
bool own_namespace(bool as_user) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  if (!as_user) return false;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// /etc/hosts with `names` added, seen by this process (and those it
// starts) alone.
bool private_hosts(const std::vector<std::string>& names, bool as_user) {
  if (!own_namespace(as_user)) return false;
  // Mounts made here must not reach the machine's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::stringstream hosts;
  hosts << std::ifstream("/etc/hosts").rdbuf() << "\n";
  for (const auto& n : names) hosts << "127.0.0.1 " << n << "\n";
  const std::string path = "/tmp/cvl-hosts-" + std::to_string(::getpid());
  std::ofstream(path) << hosts.str();
  const bool bound = ::mount(path.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  ::unlink(path.c_str());
  return bound;
}

}  // namespace

std::optional<std::string> with_hosts(const std::vector<std::string>& names,
                                      const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("with_hosts: no pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("with_hosts: no fork");
  if (child == 0) {
    ::close(out[0]);
    if (!private_hosts(names, true)) ::_exit(unavailable);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    for (size_t at = 0; at < result.size();) {
      const ssize_t n = ::write(out[1], result.data() + at, result.size() - at);
      if (n <= 0) ::_exit(1);
      at += size_t(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(buf, size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == unavailable) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("with_hosts: the child ended abnormally: " + result);
  return result;
}

// Not in a user namespace: the whole program would take itself for root
// and own its files under another id.
bool own_hosts(const std::vector<std::string>& names) { return private_hosts(names, false); }

}  // namespace corvelline::testing
