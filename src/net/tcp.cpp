#include "net/tcp.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/domain.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace corvelline::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One name lookup on a thread of its own, so that the caller can stop
// waiting for it; whoever lets go last frees the result.
struct Lookup {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  int sys_errno = 0;
  addrinfo* result = nullptr;

  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
};

struct Timeout {};

// The addresses of host:port, or throws `Timeout` at `deadline`, or
// `Error` with the resolver's text.
std::shared_ptr<Lookup> resolve(const std::string& host, uint16_t port, std::optional<Clock::time_point> deadline) {
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    int sys_errno = errno;
    std::lock_guard lock(lookup->m);
    lookup->rc = rc;
    lookup->sys_errno = sys_errno;
    lookup->result = result;
    lookup->done = true;
    lookup->cv.notify_all();
  }).detach();

  std::unique_lock lock(lookup->m);
  if (deadline) {
    if (!lookup->cv.wait_until(lock, *deadline, [&] { return lookup->done; })) throw Timeout{};
  } else {
    lookup->cv.wait(lock, [&] { return lookup->done; });
  }
  if (lookup->rc != 0) {
    throw Error(lookup->rc == EAI_SYSTEM ? std::strerror(lookup->sys_errno) : gai_strerror(lookup->rc));
  }
  return lookup;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// One connect attempt; 0 and a connected socket, or the errno of the
// failure (ETIMEDOUT when `until` passes). `whole_passed` tells whether the
// attempt ended because the whole limit passed.
int attempt(const addrinfo& ai, std::optional<Clock::time_point> until, Fd& out) {
  Fd sock{::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol)};
  if (sock.fd < 0) return errno;
  if (::connect(sock.fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    pollfd p{sock.fd, POLLOUT, 0};
    for (;;) {
      int limit = -1;
      if (until) {
        auto left = std::chrono::ceil<milliseconds>(*until - Clock::now()).count();
        limit = static_cast<int>(std::clamp<long long>(left, 0, INT32_MAX));
      }
      int n = ::poll(&p, 1, limit);
      if (n > 0) break;
      if (n == 0) return ETIMEDOUT;
      if (errno != EINTR) return errno;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    if (error != 0) return error;
  }
  out.fd = sock.release();
  return 0;
}

}  // namespace

Stream tcp(const std::string& host, uint16_t port, Reach reach) {
  const std::string where = text::excerpt(host, 253) + ":" + std::to_string(port);
  const auto start = Clock::now();
  std::optional<Clock::time_point> whole;
  if (reach.whole.count() > 0) whole = start + reach.whole;
  std::optional<Clock::time_point> resolve_until = whole;
  if (!resolve_until && reach.attempt.count() > 0) resolve_until = start + reach.attempt;

  // The resolver knows names in ASCII only: one in Unicode is asked for by
  // its A-labels.
  const std::optional<std::string> name = domain::ascii(host);
  if (!name) throw Error("not a valid host name").context("could not reach " + where);
  std::shared_ptr<Lookup> lookup;
  try {
    lookup = resolve(*name, port, resolve_until);
  } catch (Timeout&) {
    throw Error("timed out reaching " + where);
  } catch (Error& e) {
    throw e.context("could not reach " + where);
  } catch (std::system_error& e) {  // no thread for the lookup
    throw Error(e.code().message()).context("could not reach " + where);
  }

  int last = EADDRNOTAVAIL;
  for (const addrinfo* ai = lookup->result; ai; ai = ai->ai_next) {
    std::optional<Clock::time_point> until = whole;
    if (reach.attempt.count() > 0) {
      auto own = Clock::now() + reach.attempt;
      if (!until || own < *until) until = own;
    }
    Fd sock;
    last = attempt(*ai, until, sock);
    if (last == 0) return Stream(sock.release());
    if (whole && Clock::now() >= *whole) throw Error("timed out reaching " + where);
  }
  throw Error(std::strerror(last)).context("could not reach " + where);
}

}  // namespace corvelline::net
