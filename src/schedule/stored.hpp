// A scheduled message as it is stored in the account's Scheduled folder:
// two header lines in front of the message proper,
//   X-Corvelline-Send-At: <send time, decimal Unix seconds> CR LF
//   X-Corvelline-Rcpt: <envelope recipients, bare, joined by ", "> CR LF
// then the message exactly as it is delivered. The recipient line is the
// only place where Bcc recipients are kept. A message that is not to be
// sent by itself any more (its delivery was refused for good, or may have
// arrived) has a third line after them, saying why:
//   X-Corvelline-Held: <text> CR LF
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::schedule {

inline constexpr std::string_view send_at_header = "X-Corvelline-Send-At";
inline constexpr std::string_view rcpt_header = "X-Corvelline-Rcpt";
inline constexpr std::string_view held_header = "X-Corvelline-Held";

// The two lines, the recipient line folded between addresses (RFC 5322
// section 2.2.3) so that it keeps to the limits of every other header line;
// then the held line when `held` is not empty (control characters in it
// written as blanks, folded at blanks).
std::string scheduled_header(int64_t send_at, const std::vector<std::string>& recipients,
                             std::string_view held = {});

// The stored bytes: the two lines, then `message` unchanged.
std::string wrap_scheduled(int64_t send_at, const std::vector<std::string>& recipients, std::string_view message);

struct Unwrapped {
  int64_t send_at = 0;                  // 0 when missing or not a number
  std::vector<std::string> recipients;  // empty when missing
  std::string held;                     // why it is held; empty when it is not
  std::string message;                  // the bytes from the first other line on
};

// Splits stored bytes. Leading lines that begin with one of the three header
// names and a colon (exact case), with the lines that continue them (a
// folded line begins with a blank or tab), are read, in any order and
// number, the last of each kind winning; the first other line starts the
// message.
// Values are read as UTF-8 (invalid bytes as U+FFFD) with Unicode white space
// trimmed; the send time as a signed decimal number (else 0); the recipients
// split at commas outside quoted strings, each trimmed, empty pieces dropped;
// the held text with its line breaks taken out.
// The message bytes are copied unchanged. Never fails.
Unwrapped unwrap_scheduled(std::string_view stored);

}  // namespace corvelline::schedule
