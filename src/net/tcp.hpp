// Opening TCP connections under a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/stream.hpp"

namespace corvelline::net {

// Time limits of reaching a server. Zero means "no limit of this kind".
struct Reach {
  // Name resolution plus every connect attempt, together.
  std::chrono::milliseconds whole{0};
  // Each connect attempt to one address. Resolution is bounded by `whole`,
  // or by `attempt` when `whole` is zero.
  std::chrono::milliseconds attempt{0};
};

// Incoming servers (IMAP, POP3): 20 seconds for resolution plus connecting.
inline constexpr Reach incoming{std::chrono::seconds(20), std::chrono::seconds(0)};
// Outgoing servers (SMTP): 60 seconds for each connect attempt (and for
// resolution).
inline constexpr Reach outgoing{std::chrono::seconds(0), std::chrono::seconds(60)};

// Resolves `host` with the system resolver (a name in Unicode by its
// A-labels, `domain::ascii`) and connects to its addresses in turn; the
// first that accepts gives the stream (plain, with the default wait). Throws
// `Error` (the host as given, a long one cut short, as `text::excerpt`
// does):
// - "timed out reaching {host}:{port}" when `reach.whole` passes;
// - "could not reach {host}:{port}" with the system's text as its cause
//   when resolution fails or no address accepts (the last attempt's failure;
//   an attempt that passes `reach.attempt` fails with "Connection timed out"),
//   or with "not a valid host name" when IDNA refuses the name.
Stream tcp(const std::string& host, uint16_t port, Reach reach = incoming);

}  // namespace corvelline::net
