#include "net/tls.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "net/openssl.hpp"

namespace corvelline::net {

Tls::Tls(std::shared_ptr<ssl_ctx_st> ctx, bool verify) : ctx_(std::move(ctx)), verify_(verify) {}

Tls tls(const accounts::Account& account) {
  ERR_clear_error();
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) throw Error(openssl_text("could not make the TLS settings"));
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
    throw Error(openssl_text("could not make the TLS settings"));
  }
  // IMAP, POP3 and SMTP frame their own data, so a peer that closes the
  // socket without close_notify is simply a closed connection.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  const bool verify = !account.accept_invalid_certs;
  SSL_CTX_set_verify(ctx.get(), verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  return Tls(std::move(ctx), verify);
}

}  // namespace corvelline::net
