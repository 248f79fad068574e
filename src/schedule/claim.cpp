#include "schedule/claim.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/pool.hpp"
#include "imap/session.hpp"
#include "schedule/clock.hpp"

namespace corvelline::schedule {

namespace {

// The time of a claim keyword, or nothing for any other flag.
std::optional<int64_t> claim_time(std::string_view flag) {
  if (flag.size() <= claim_prefix.size() || !text::iequals_ascii(flag.substr(0, claim_prefix.size()), claim_prefix))
    return std::nullopt;
  std::string_view digits = flag.substr(claim_prefix.size());
  digits = digits.substr(0, digits.find('.'));
  int64_t at = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return at;
}

}  // namespace

std::string claim_keyword(int64_t at) {
  static std::mutex mu;
  static std::random_device seed;
  static std::mt19937 random(seed());
  uint32_t token;
  {
    std::lock_guard hold(mu);
    token = random();
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(token));
  return std::string(claim_prefix) + std::to_string(at) + "." + hex;
}

std::vector<std::string> claims(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (claim_time(f)) out.push_back(f);
  return out;
}

bool claimed(const std::vector<std::string>& flags, int64_t now) {
  return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) {
    auto at = claim_time(f);
    return at && *at > now - claim_stale_after;
  });
}

bool can_claim(const imap::Mailbox& box) {
  // RFC 3501 §7.1: "\*" in PERMANENTFLAGS lets new keywords be kept.
  return !box.permanent_flags || imap::has(*box.permanent_flags, "\\*");
}

namespace {
// How long a pass tries, on new sessions, to record what it did to a
// message after its session was lost.
constexpr auto surely_wait = std::chrono::seconds(30);
}  // namespace

void store_surely(const Pass& pass, uint32_t uid, const std::string& items) {
  const std::string set = std::to_string(uid);
  try {
    pass.session.uid_store(set, items);
    return;
  } catch (const Error&) {
    pass.session.close();
  }
  const auto until = std::chrono::steady_clock::now() + surely_wait;
  for (;;) {
    try {
      auto fresh = pass.pool.take_selected(pass.account, pass.folder).session;
      fresh.set_deadline(until);
      fresh.uid_store(set, items);
      fresh.set_deadline(std::chrono::steady_clock::time_point::max());
      pass.session = std::move(fresh);
      return;
    } catch (const Error&) {
      if (std::chrono::steady_clock::now() >= until) throw;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

namespace {

enum class Stored { won, lost, contested, refused };

// One STORE of `keyword` on `uid` and the read-back of its flags.
Stored store_claim(imap::Session& session, uint32_t uid, const std::string& keyword) {
  const std::string set = std::to_string(uid);
  try {
    session.call("UID STORE " + set + " +FLAGS.SILENT (" + keyword + ")");
  } catch (const Error& e) {
    if (imap::is_refusal(e)) return Stored::refused;
    throw;
  }
  // Every FETCH about the message counts, the one asked for and any the
  // server adds for changes made meanwhile (RFC 3501 §7.4.2, which may
  // carry only the sequence number).
  const auto read = session.uid_fetch(set, "(UID FLAGS)");
  uint32_t seq = 0;
  for (const auto& f : read)
    if (f.uid == uid) seq = f.seq;
  bool mine = false;
  bool other = false;
  for (const auto& f : read) {
    if (!f.flags || !(f.uid == uid || (seq != 0 && f.seq == seq))) continue;
    if (imap::has(*f.flags, "\\Deleted")) return Stored::lost;
    if (f.uid == uid && imap::has(*f.flags, keyword)) mine = true;
    for (const auto& c : claims(*f.flags))
      if (!text::iequals_ascii(c, keyword) && claimed({c}, now())) other = true;
  }
  if (!mine) return Stored::lost;
  return other ? Stored::contested : Stored::won;
}

Claim claim_on(imap::Session& session, uint32_t uid, const std::string& keyword) {
  static std::mutex mu;
  static std::minstd_rand jitter(std::random_device{}());
  const std::string set = std::to_string(uid);
  for (int attempt = 0;; ++attempt) {
    switch (store_claim(session, uid, keyword)) {
      case Stored::won: return Claim::won;
      case Stored::lost: return Claim::lost;
      case Stored::refused: return Claim::refused;
      case Stored::contested: break;
    }
    // Another client's claim stands beside this one, and that client may
    // have seen this one too. Neither may act on what the other may also
    // act on, so this one withdraws; after a random pause it tries again,
    // unless the other has kept its claim.
    session.uid_store(set, "-FLAGS.SILENT (" + keyword + ")");
    if (attempt + 1 == claim_attempts) return Claim::lost;
    std::chrono::milliseconds pause;
    {
      std::lock_guard hold(mu);
      pause = std::chrono::milliseconds(50 + jitter() % 250);
    }
    std::this_thread::sleep_for(pause);
    bool free = false;
    for (const auto& f : session.uid_fetch(set, "(UID FLAGS)")) {
      if (f.uid != uid || !f.flags) continue;
      if (imap::has(*f.flags, "\\Deleted") || claimed(*f.flags, now())) return Claim::lost;
      free = true;
    }
    if (!free) return Claim::lost;
  }
}

}  // namespace

Claim claim(const Pass& pass, uint32_t uid, const std::string& keyword) {
  try {
    return claim_on(pass.session, uid, keyword);
  } catch (const Error&) {
    // The session is gone, perhaps with the claim on the message. Nothing
    // has been done to the message, so the claim comes off and the next
    // pass finds the message free.
    pass.session.close();
    store_surely(pass, uid, "-FLAGS.SILENT (" + keyword + ")");
    throw;
  }
}

}  // namespace corvelline::schedule
