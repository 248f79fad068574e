// TLS settings of one connection.
#pragma once

#include <memory>

namespace corvelline::accounts {
struct Account;
}

struct ssl_ctx_st;

namespace corvelline::net {

// A TLS client configuration made afresh for one connection: TLS 1.2 at
// least, the system's default trust store, no client certificate, the
// certificate chain and the host name checked. `Stream::secure` uses it.
class Tls {
 public:
  Tls(std::shared_ptr<ssl_ctx_st> ctx, bool verify);

  ssl_ctx_st* ctx() const { return ctx_.get(); }
  // False when both the chain check and the host-name check are off.
  bool verify() const { return verify_; }

 private:
  std::shared_ptr<ssl_ctx_st> ctx_;
  bool verify_;
};

// The connector for `account`: with `accept_invalid_certs` both the chain
// check and the host-name check are off (and nothing else changes). No
// network traffic. Throws `Error` with the TLS library's text when it cannot
// make its configuration.
Tls tls(const accounts::Account& account);

}  // namespace corvelline::net
