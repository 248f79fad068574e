#include "schedule/claim.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"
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

bool can_claim(imap::Session& session, const imap::Mailbox& box) {
  // RFC 3501 §7.1: "\*" in PERMANENTFLAGS lets new keywords be kept.
  if (box.permanent_flags && !imap::has(*box.permanent_flags, "\\*")) return false;
  const auto names = session.capabilities();
  return imap::has(names, "CONDSTORE");
}

namespace {

enum class Stored { won, lost, contested, refused };

// One conditional store of `keyword` on `uid` and the read-back of its flags.
Stored store_claim(imap::Session& session, uint32_t uid, uint64_t modseq, const std::string& keyword) {
  const std::string set = std::to_string(uid);
  std::string left;
  try {
    left = session.uid_store_unchanged_since(set, modseq, "+FLAGS.SILENT (" + keyword + ")");
  } catch (const Error& e) {
    if (imap::is_refusal(e)) return Stored::refused;
    throw;
  }
  if (!left.empty() && imap::in_set(left, uid)) return Stored::lost;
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

}  // namespace

Claim claim(imap::Session& session, uint32_t uid, uint64_t modseq, const std::string& keyword) {
  static std::mutex mu;
  static std::minstd_rand jitter(std::random_device{}());
  const std::string set = std::to_string(uid);
  for (int attempt = 0;; ++attempt) {
    switch (store_claim(session, uid, modseq, keyword)) {
      case Stored::won: return Claim::won;
      case Stored::lost: return Claim::lost;
      case Stored::refused: return Claim::refused;
      case Stored::contested: break;
    }
    // Another client's claim got on beside this one: the server let both
    // conditional stores through. Neither may act on what the other may
    // also act on, so this one withdraws; after a random pause it tries
    // again on what it then reads, unless the other has kept its claim.
    session.uid_store(set, "-FLAGS.SILENT (" + keyword + ")");
    if (attempt + 1 == claim_attempts) return Claim::lost;
    std::chrono::milliseconds pause;
    {
      std::lock_guard hold(mu);
      pause = std::chrono::milliseconds(50 + jitter() % 250);
    }
    std::this_thread::sleep_for(pause);
    std::optional<uint64_t> now_at;
    for (const auto& f : session.uid_fetch(set, "(UID FLAGS MODSEQ)")) {
      if (f.uid != uid || !f.flags || !f.modseq) continue;
      if (imap::has(*f.flags, "\\Deleted") || claimed(*f.flags, now())) return Claim::lost;
      now_at = f.modseq;
    }
    if (!now_at) return Claim::lost;
    modseq = *now_at;
  }
}

}  // namespace corvelline::schedule
