#pragma once
// A minimal blocking TLS client on plain OpenSSL, for proving the rig's
// servers independently of the program's own network code.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace proof {

class Conn {
 public:
  // Connects to host:port; with `tls`, handshakes at once verifying the
  // certificate against OpenSSL's default paths and `verify_name`.
  Conn(const std::string& host, uint16_t port, bool tls, const std::string& verify_name = "localhost") {
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0)
      throw std::runtime_error("cannot resolve " + host);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int rc = connect(fd_, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (rc < 0) throw std::runtime_error("cannot connect to " + host);
    if (tls) start_tls(verify_name);
  }
  ~Conn() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    close(fd_);
  }

  void start_tls(const std::string& verify_name) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_default_verify_paths(ctx_);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_tlsext_host_name(ssl_, verify_name.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (verify_name.find_first_not_of("0123456789.") == std::string::npos)
      X509_VERIFY_PARAM_set1_ip_asc(param, verify_name.c_str());
    else
      X509_VERIFY_PARAM_set1_host(param, verify_name.c_str(), 0);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      char buf[256];
      ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
      throw std::runtime_error(std::string("TLS handshake failed: ") + buf);
    }
  }

  void send(const std::string& s) {
    int n = ssl_ ? SSL_write(ssl_, s.data(), int(s.size())) : int(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL));
    if (n != int(s.size())) throw std::runtime_error("send failed");
  }

  // One line including its CRLF ("" at end of stream).
  std::string line() {
    for (;;) {
      size_t eol = buf_.find('\n');
      if (eol != std::string::npos) {
        std::string l = buf_.substr(0, eol + 1);
        buf_.erase(0, eol + 1);
        return l;
      }
      char b[4096];
      int n = ssl_ ? SSL_read(ssl_, b, sizeof b) : int(recv(fd_, b, sizeof b, 0));
      if (n <= 0) {
        std::string rest = buf_;
        buf_.clear();
        return rest;
      }
      buf_.append(b, size_t(n));
    }
  }

  // The next `n` bytes (fewer at the end of the stream), read in large
  // pieces: a literal of megabytes read line by line costs its reader more
  // than the transfer.
  std::string bytes(size_t n) {
    buf_.reserve(n);
    static thread_local char piece[65536];
    while (buf_.size() < n) {
      int got = ssl_ ? SSL_read(ssl_, piece, int(sizeof piece)) : int(recv(fd_, piece, sizeof piece, 0));
      if (got <= 0) break;
      buf_.append(piece, size_t(got));
    }
    std::string rest = buf_.size() > n ? buf_.substr(n) : std::string();
    buf_.resize(std::min(n, buf_.size()));
    std::string out = std::move(buf_);
    buf_ = std::move(rest);
    return out;
  }

  // Lines up to and including the first that starts with `prefix`.
  std::string until(const std::string& prefix) {
    std::string all;
    for (;;) {
      std::string l = line();
      all += l;
      if (l.empty() || l.rfind(prefix, 0) == 0) return all;
    }
  }

  // The whole rest of the stream.
  std::string rest() {
    std::string all;
    for (std::string l; !(l = line()).empty();) all += l;
    return all;
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buf_;
};

}  // namespace proof
