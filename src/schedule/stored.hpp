// A scheduled message as it is stored in the account's Scheduled folder:
// two header lines in front of the message proper,
//   X-Corvelline-Send-At: <send time, decimal Unix seconds> CR LF
//   X-Corvelline-Rcpt: <envelope recipients, bare, joined by ", "> CR LF
// then the message exactly as it is delivered. The recipient line is the
// only place where Bcc recipients are kept. A message that is not to be
// sent by itself any more (its delivery was refused for good, or may have
// arrived) is held (`parse::held`): it carries the keyword
// `parse::held_keyword`, and, when the server took a copy that says why, a
// third line after the two:
//   X-Corvelline-Held: <text> CR LF
// Reading, these are the header fields of those names wherever they stand in
// the header block, in any letter case, as every header field is read.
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
// then the held line when `held` is not empty: invalid UTF-8 as U+FFFD,
// control characters as blanks, cut to `parse::held_reason_limit`
// characters, written as unstructured text (`smtp::text_line`: folded,
// words too long for a line or not ASCII as encoded words).
std::string scheduled_header(int64_t send_at, const std::vector<std::string>& recipients,
                             std::string_view held = {});

// The stored bytes: the two lines, then `message` unchanged.
std::string wrap_scheduled(int64_t send_at, const std::vector<std::string>& recipients, std::string_view message);

struct Unwrapped {
  int64_t send_at = 0;                  // 0 when missing or not a number
  std::vector<std::string> recipients;  // empty when missing
  std::string held;                     // why it is held; empty when it is not
  std::string message;                  // the bytes without the header fields of ours
};

// Splits stored bytes: the send time (`parse::send_at`) and the held reason
// (`parse::held` without flags) as the list row reads them; the recipients
// of the last recipient header of the header block, read as UTF-8 (invalid
// bytes as U+FFFD), split at commas outside quoted strings, each trimmed of
// Unicode white space, empty pieces dropped; and the message: the stored
// bytes without every header field of ours (their continuation lines
// included), the rest copied unchanged. Never fails.
Unwrapped unwrap_scheduled(std::string_view stored);

}  // namespace corvelline::schedule
