#include "schedule/copy.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace corvelline::schedule {

namespace fs = std::filesystem;

namespace {

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string random_hex(size_t bytes) {
  unsigned char random[32];
  if (bytes > sizeof random || RAND_bytes(random, static_cast<int>(bytes)) != 1)
    throw Error("no random bytes to name this copy of the program");
  return hex(random, bytes);
}

// What is at the place of a small file.
struct Small {
  enum State { read, absent, odd } state = odd;
  std::string text;
};

// The file at `path`, links followed, when it is a regular file of at most
// 4 KB; absent when nothing is there, not even a dangling link; odd when
// something else is (a dangling or looping link, a file this user may not
// read, a directory, a pipe, a device, a larger file). Never waits on a pipe
// or a device. Throws other failures to read (a lack of descriptors, a
// failing disk), which say nothing of the file.
Small read_small(const fs::path& path) {
  constexpr size_t limit = 4096;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    struct stat st {};
    if (e == ENOENT) return {::lstat(path.c_str(), &st) == 0 ? Small::odd : Small::absent, {}};
    if (e == ELOOP || e == EACCES || e == EPERM || e == ENXIO) return {};
    files::fail(e);
  }
  Small out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[limit + 1];
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(fd);
        files::fail(e);
      }
      if (n == 0) {
        out = {Small::read, std::string(buf, got)};
        break;
      }
      got += static_cast<size_t>(n);
      if (got == sizeof buf) break;  // larger than the limit
    }
  }
  ::close(fd);
  return out;
}

// The id in an installation-id file: 1 to 64 visible ASCII characters,
// with blanks and line ends only around them. Anything else (an empty or
// blank file, one a power cut left full of zero bytes) holds none.
std::optional<std::string> id_in(std::string_view text) {
  const std::string_view id = text::trim(text);
  if (id.empty() || id.size() > 64) return std::nullopt;
  for (char c : id)
    if (c <= ' ' || c > '~') return std::nullopt;
  return std::string(id);
}

// The installation's id, kept in "installation-id" in `dir`. Where nothing
// is there, a new id is linked into place, so that of copies that start at
// the same moment the first wins and the others read its id. Where what is
// there holds no id (empty, blank, a dangling link, a file this user may
// not read), a new one takes its place, and the copy reads back what is
// there then. New ids are
// written durably. After a few tries, or when a new id cannot be put there
// (a directory in its place, a folder that cannot be written), throws:
// never loops.
std::string installation(const fs::path& dir) {
  const fs::path path = dir / "installation-id";
  constexpr int tries = 3;
  for (int attempt = 0;; ++attempt) {
    const Small kept = read_small(path);
    if (kept.state == Small::read)
      if (auto id = id_in(kept.text)) return *id;
    if (attempt == tries) throw Error("installation-id holds no id after " + std::to_string(tries) + " writes");
    with_context("installation-id cannot be written", [&] {
      files::place(path, random_hex(16) + "\n", 0644,
                   kept.state == Small::absent ? files::Place::if_free : files::Place::over);
    });
  }
}

// Copies on one computer at the same time: far more than anyone runs.
constexpr unsigned max_slots = 64;

// The lowest slot whose lock "copies/<n>.lock" no other process holds; its
// lock is kept (the descriptor is never closed) until the process ends. A
// slot whose lock file cannot be opened and locked as a regular file (a
// directory, a link or a pipe in its place, a file this user may not
// write) is passed over like a held one, so that slots stay the same from
// run to run. Throws when none of the first `max_slots` can be had.
unsigned slot(const fs::path& dir) {
  const fs::path copies = dir / "copies";
  std::error_code ec;
  fs::create_directories(copies, ec);
  if (ec) throw Error(ec.message()).context("the copies folder cannot be made");
  std::optional<Error> last;
  for (unsigned n = 0; n < max_slots; ++n) {
    const fs::path path = copies / (std::to_string(n) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      last = Error(std::strerror(errno));
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      int got;
      while ((got = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (got == 0) return n;
      if (errno != EWOULDBLOCK) last = Error(std::strerror(errno));
    } else {
      last = Error("not a regular file");
    }
    ::close(fd);
  }
  throw (last ? *last : Error("every slot is taken")).context("no copy slot can be locked");
}

// The computer's id, or nothing where it has none that can be read.
std::string machine() {
  try {
    const Small id = read_small("/etc/machine-id");
    if (id.state == Small::read) return std::string(text::trim(id.text));
  } catch (const Error&) {
  }
  return "";
}

// The name of this installation's copy: see `copy_name`.
std::string installation_copy_name() {
  const fs::path dir = accounts::data_dir();
  const std::string mixed = installation(dir) + "\n" + machine();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(mixed.data(), mixed.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw Error("could not name this copy of the program");
  return hex(digest, 4) + "-" + std::to_string(slot(dir));
}

}  // namespace

const std::string& copy_name() {
  static std::mutex mu;
  static std::optional<std::string> name;
  std::lock_guard hold(mu);
  if (!name) {
    try {
      name = installation_copy_name();
    } catch (const Error&) {
      // The configuration folder keeps no id or no lock for this copy.
      // Scheduled and snoozed mail goes on all the same, claimed under a
      // name of this process's own, which no other copy has.
      name = random_hex(8);
    }
  }
  return *name;
}

}  // namespace corvelline::schedule
