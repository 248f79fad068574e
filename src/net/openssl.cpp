#include "net/openssl.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace corvelline::net {

std::string openssl_text(const std::string& fallback, long verify_result) {
  std::string text;
  if (unsigned long code = ERR_get_error(); code != 0) {
    if (const char* reason = ERR_reason_error_string(code)) {
      text = reason;
    } else {
      char buf[256];
      ERR_error_string_n(code, buf, sizeof buf);
      text = buf;
    }
  }
  ERR_clear_error();
  if (text.empty()) text = fallback;
  if (verify_result != X509_V_OK) {
    text += ": ";
    text += X509_verify_cert_error_string(verify_result);
  }
  return text;
}

}  // namespace corvelline::net
