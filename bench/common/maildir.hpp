// What the benchmarks on the rig's Dovecot share: mail written straight into
// a Maildir (tens of thousands of messages in seconds, where APPEND takes
// minutes) and doveadm.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A message with a header block of about 1.3 KB, as list pages see them,
// told apart by `i`.
std::string list_message(size_t i);

// Writes `count` messages, `message(i)` for i from 0, into the Maildir folder
// `dir` (made when missing) for the mail user, in that order of UIDs.
void write_maildir(const std::string& dir, size_t count, const std::function<std::string(size_t)>& message);

// doveadm with the rig's configuration; its output without the last line
// break. Exits the benchmark when it fails.
std::string doveadm(std::vector<std::string> args);

}  // namespace bench
