// Turning OpenSSL's thread-local error queue into one text.
#pragma once

#include <string>

namespace corvelline::net {

// The reason text of the oldest error in the queue (with the certificate
// check's verdict when `verify_result` names one), then clears the queue.
// `fallback` when the queue is empty.
std::string openssl_text(const std::string& fallback, long verify_result = 0);

}  // namespace corvelline::net
