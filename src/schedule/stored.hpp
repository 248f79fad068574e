// A scheduled message as it is stored in the account's Scheduled folder:
// two header lines in front of the message proper,
//   X-Corvelline-Send-At: <send time, decimal Unix seconds> CR LF
//   X-Corvelline-Rcpt: <envelope recipients, bare, joined by ", "> CR LF
// then the message exactly as it is delivered. The recipient line is the
// only place where Bcc recipients are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::schedule {

inline constexpr std::string_view send_at_header = "X-Corvelline-Send-At";
inline constexpr std::string_view rcpt_header = "X-Corvelline-Rcpt";

// The two lines, the recipient line folded between addresses (RFC 5322
// section 2.2.3) so that it keeps to the limits of every other header line.
std::string scheduled_header(int64_t send_at, const std::vector<std::string>& recipients);

// The stored bytes: the two lines, then `message` unchanged.
std::string wrap_scheduled(int64_t send_at, const std::vector<std::string>& recipients, std::string_view message);

struct Unwrapped {
  int64_t send_at = 0;                  // 0 when missing or not a number
  std::vector<std::string> recipients;  // empty when missing
  std::string message;                  // the bytes from the first other line on
};

// Splits stored bytes. Leading lines that begin with one of the two header
// names and a colon (exact case), with the lines that continue them (a
// folded line begins with a blank or tab), are read, in any order and
// number, the last of each kind winning; the first other line starts the
// message.
// Values are read as UTF-8 (invalid bytes as U+FFFD) with Unicode white space
// trimmed; the send time as a signed decimal number (else 0); the recipients
// split at commas outside quoted strings, each trimmed, empty pieces dropped.
// The message bytes are copied unchanged. Never fails.
Unwrapped unwrap_scheduled(std::string_view stored);

}  // namespace corvelline::schedule
