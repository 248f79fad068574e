#include "schedule/copy.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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

// The installation's id, made once: the first copy to write it wins, and
// a copy that starts at the same moment reads what the first wrote.
std::string installation(const fs::path& dir) {
  const fs::path path = dir / "installation-id";
  for (;;) {
    if (auto id = files::read(path)) {
      std::string_view kept = text::trim(*id);
      if (!kept.empty()) return std::string(kept);
    }
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1) throw Error("no random bytes for the installation id");
    // Written whole under a name of its own, then linked into place, which
    // fails when another copy was first.
    const fs::path tmp = dir / ("installation-id." + hex(random, 4) + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) files::fail(errno);
    const int wrote = files::write_all(fd, hex(random, sizeof random) + "\n");
    ::close(fd);
    const int linked = wrote != 0 ? wrote : ::link(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(tmp.c_str());
    if (linked != 0 && linked != EEXIST) files::fail(linked);
  }
}

// The lowest slot whose lock no other process holds; its lock is kept
// (the descriptor is never closed) until the process ends.
unsigned slot(const fs::path& dir) {
  const fs::path copies = dir / "copies";
  std::error_code ec;
  fs::create_directories(copies, ec);
  if (ec) files::fail(ec.value());
  for (unsigned n = 0;; ++n) {
    const fs::path path = copies / (std::to_string(n) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) files::fail(errno);
    int got;
    while ((got = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (got == 0) return n;
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) files::fail(e);
  }
}

// The computer's id, or nothing where it has none that can be read.
std::string machine() {
  try {
    if (auto id = files::read("/etc/machine-id")) return std::string(text::trim(*id));
  } catch (const Error&) {
  }
  return "";
}

}  // namespace

const std::string& copy_name() {
  static std::mutex mu;
  static std::optional<std::string> name;
  std::lock_guard hold(mu);
  if (!name) {
    const fs::path dir = accounts::data_dir();
    const std::string mixed = installation(dir) + "\n" + machine();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(mixed.data(), mixed.size(), digest, &size, EVP_sha256(), nullptr) != 1)
      throw Error("could not name this copy of the program");
    name = hex(digest, 4) + "-" + std::to_string(slot(dir));
  }
  return *name;
}

}  // namespace corvelline::schedule
