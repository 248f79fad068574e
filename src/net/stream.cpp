#include "net/stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/domain.hpp"
#include "base/error.hpp"
#include "net/openssl.hpp"
#include "net/tls.hpp"

namespace corvelline::net {

namespace {

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

struct Stream::State {
  int fd = -1;
  std::unique_ptr<SSL, SslFree> ssl;
  std::chrono::milliseconds wait = default_wait;
  // What the last socket call inside a read or write found: the errno of a
  // failure (ETIMEDOUT when a wait passed its limit), or 0.
  int error = 0;

  ~State() {
    ssl.reset();
    if (fd >= 0) ::close(fd);
  }

  // Waits until `events` are ready on the socket; false (error set) when
  // the limit passes or poll fails.
  bool ready(short events) {
    pollfd p{fd, events, 0};
    const int limit = wait.count() > 0 ? static_cast<int>(std::min<long long>(wait.count(), INT32_MAX)) : -1;
    for (;;) {
      int n = ::poll(&p, 1, limit);
      if (n > 0) return true;
      if (n == 0) {
        error = ETIMEDOUT;
        return false;
      }
      if (errno != EINTR) {
        error = errno;
        return false;
      }
    }
  }

  // recv(2) with the wait: >0 bytes, 0 at the end of the stream, -1 on
  // failure with `error` set.
  ssize_t recv_some(char* buf, size_t size) {
    error = 0;
    for (;;) {
      ssize_t n = ::recv(fd, buf, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        error = errno;
        return -1;
      }
      if (!ready(POLLIN)) return -1;
    }
  }

  // send(2) of all bytes, without SIGPIPE; false on failure with `error` set.
  bool send_all(const char* data, size_t size) {
    error = 0;
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n >= 0) {
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        error = errno;
        return false;
      }
      if (!ready(POLLOUT)) return false;
    }
    return true;
  }

  [[noreturn]] void fail_socket() const { throw Error(std::strerror(error ? error : EIO)); }

  // The text of a failed SSL call that returned `ret`.
  std::string tls_failure(int ret, long verify_result = X509_V_OK) {
    switch (SSL_get_error(ssl.get(), ret)) {
      case SSL_ERROR_SYSCALL:
        if (error != 0) {
          ERR_clear_error();
          return std::strerror(error);
        }
        return openssl_text("the connection ended during the TLS exchange", verify_result);
      case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        return "the connection ended during the TLS exchange";
      default:
        if (error != 0) {
          ERR_clear_error();
          return std::strerror(error);
        }
        return openssl_text("TLS failure", verify_result);
    }
  }
};

namespace {

// The BIO under every TLS session: the socket with the stream's wait, and
// send(2) with MSG_NOSIGNAL so that a closed peer never raises SIGPIPE.
int bio_write(BIO* bio, const char* data, int size) {
  auto* s = static_cast<Stream::State*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  return s->send_all(data, static_cast<size_t>(size)) ? size : -1;
}

int bio_read(BIO* bio, char* buf, int size) {
  auto* s = static_cast<Stream::State*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  return static_cast<int>(s->recv_some(buf, static_cast<size_t>(size)));
}

long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvelline stream");
    if (m) {
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_ctrl(m, bio_ctrl);
      BIO_meth_set_create(m, bio_create);
    }
    return m;
  }();
  return method;
}

}  // namespace

Stream::Stream() = default;

Stream::Stream(int fd) : s_(std::make_unique<State>()) {
  s_->fd = fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

bool Stream::is_open() const { return s_ && s_->fd >= 0; }
bool Stream::secured() const { return s_ && s_->ssl; }

void Stream::set_wait(std::chrono::milliseconds limit) {
  if (s_) s_->wait = limit;
}

std::chrono::milliseconds Stream::wait() const { return s_ ? s_->wait : default_wait; }

void Stream::close() { s_.reset(); }

size_t Stream::read(char* buf, size_t size) {
  if (!is_open()) throw Error(std::strerror(ENOTCONN));
  if (size == 0) return 0;
  if (!s_->ssl) {
    ssize_t n = s_->recv_some(buf, size);
    if (n < 0) s_->fail_socket();
    return static_cast<size_t>(n);
  }
  ERR_clear_error();
  s_->error = 0;
  size_t got = 0;
  int ret = SSL_read_ex(s_->ssl.get(), buf, size, &got);
  if (ret == 1) return got;
  const int kind = SSL_get_error(s_->ssl.get(), ret);
  if (kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && s_->error == 0 && ERR_peek_error() == 0)) {
    ERR_clear_error();
    return 0;
  }
  throw Error(s_->tls_failure(ret));
}

void Stream::write(std::string_view bytes) {
  if (!is_open()) throw Error(std::strerror(ENOTCONN));
  if (!s_->ssl) {
    if (!s_->send_all(bytes.data(), bytes.size())) s_->fail_socket();
    return;
  }
  while (!bytes.empty()) {
    ERR_clear_error();
    s_->error = 0;
    size_t done = 0;
    int ret = SSL_write_ex(s_->ssl.get(), bytes.data(), bytes.size(), &done);
    if (ret != 1) throw Error(s_->tls_failure(ret));
    bytes.remove_prefix(done);
  }
}

void Stream::secure(const Tls& tls, std::string_view host_view) {
  if (!is_open()) throw Error(std::strerror(ENOTCONN));
  // Certificates and the server name extension hold names in ASCII (RFC
  // 6125 section 6.4.2, RFC 6066 section 3).
  const std::optional<std::string> ascii = domain::ascii(host_view);
  if (!ascii) throw Error("not a valid host name");
  const std::string& host = *ascii;
  ERR_clear_error();
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls.ctx()));
  const BIO_METHOD* method = socket_method();
  if (!ssl || !method) throw Error(openssl_text("could not start TLS"));
  BIO* bio = BIO_new(method);
  if (!bio) throw Error(openssl_text("could not start TLS"));
  BIO_set_data(bio, s_.get());
  SSL_set_bio(ssl.get(), bio, bio);  // the SSL owns the BIO from here
  // Read whatever the socket holds, not a record's header and then its body:
  // half the reads on a long reply. Safe here because the BIO itself waits
  // for the socket, so bytes OpenSSL holds are never waited for.
  SSL_set_read_ahead(ssl.get(), 1);

  const bool literal = is_ip_literal(host);
  if (!literal && !host.empty() && SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) {
    throw Error(openssl_text("could not set the server name"));
  }
  if (tls.verify()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                           : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (ok != 1) throw Error(openssl_text("could not set the host name to check"));
  }

  s_->ssl = std::move(ssl);
  s_->error = 0;
  int ret = SSL_connect(s_->ssl.get());
  if (ret != 1) {
    const long verdict = tls.verify() ? SSL_get_verify_result(s_->ssl.get()) : X509_V_OK;
    std::string text = s_->tls_failure(ret, verdict);
    s_->ssl.reset();
    throw Error(std::move(text));
  }
}

}  // namespace corvelline::net
