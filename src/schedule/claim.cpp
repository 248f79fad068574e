#include "schedule/claim.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/pool.hpp"
#include "imap/session.hpp"
#include "schedule/clock.hpp"
#include "schedule/copy.hpp"

namespace corvelline::schedule {

namespace {

int64_t phase_at(int64_t at) { return (at / claim_period) % claim_phases; }

bool is_claim(std::string_view flag) {
  return flag.size() > claim_prefix.size() && text::iequals_ascii(flag.substr(0, claim_prefix.size()), claim_prefix);
}

// The phase of a claim keyword written as `claim_keyword` writes it, or
// nothing.
std::optional<int64_t> phase_of(std::string_view claim) {
  const std::string_view rest = claim.substr(claim_prefix.size());
  const size_t dot = rest.rfind('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 2 != rest.size()) return std::nullopt;
  const char digit = rest[dot + 1];
  if (digit < '0' || digit >= '0' + claim_phases) return std::nullopt;
  return digit - '0';
}

// How many periods a claim of `phase` lies behind `now`, counted round:
// 0 and 1 are this period and the last, claim_phases - 1 the next one (a
// clock ahead of this one), and 2 is stale.
constexpr int64_t stale_behind = 2;
static_assert(claim_phases == stale_behind + 2, "one phase for the claims of clocks ahead, one stale");

bool fresh(std::string_view claim, int64_t now) {
  const auto phase = phase_of(claim);
  return phase && (phase_at(now) - *phase + claim_phases) % claim_phases != stale_behind;
}

}  // namespace

std::string claim_keyword(int64_t at) {
  return std::string(claim_prefix) + copy_name() + "." + std::to_string(phase_at(at));
}

std::vector<std::string> claims(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (is_claim(f)) out.push_back(f);
  return out;
}

bool claimed(const std::vector<std::string>& flags, int64_t now) {
  return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) { return is_claim(f) && fresh(f, now); });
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

void surely(const Pass& pass, const std::function<void(imap::Session&, bool again)>& step) {
  try {
    step(pass.session, false);
    return;
  } catch (const Error&) {
    pass.session.close();
  }
  const auto until = std::chrono::steady_clock::now() + surely_wait;
  for (;;) {
    try {
      auto fresh = pass.pool.take_selected(pass.account, pass.folder).session;
      fresh.set_deadline(until);
      step(fresh, true);
      fresh.set_deadline(std::chrono::steady_clock::time_point::max());
      pass.session = std::move(fresh);
      return;
    } catch (const Error&) {
      if (std::chrono::steady_clock::now() >= until) throw;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void store_surely(const Pass& pass, uint32_t uid, const std::string& items) {
  const std::string set = std::to_string(uid);
  surely(pass, [&](imap::Session& s, bool) { s.uid_store(set, items); });
}

namespace {

enum class Stored { won, lost, contested, refused };

// Message `uid` as it is now, read afresh before it is claimed: free to
// claim (there, not marked \Deleted, without a fresh claim: one under this
// copy's own name, which this claim has not made yet, is another copy's),
// and its mod-sequence where the server has CONDSTORE.
struct Look {
  bool free = false;
  std::optional<uint64_t> modseq;
};

std::optional<Look> read_look(imap::Session& session, uint32_t uid, bool with_modseq) {
  for (const auto& f : session.uid_fetch(std::to_string(uid), with_modseq ? "(UID FLAGS MODSEQ)" : "(UID FLAGS)"))
    if (f.uid == uid && f.flags && (f.modseq || !with_modseq))
      return Look{!imap::has(*f.flags, "\\Deleted") && !claimed(*f.flags, now()), f.modseq};
  return std::nullopt;
}

Look look(imap::Session& session, uint32_t uid) {
  // A folder without mod-sequences (NOMODSEQ) answers no MODSEQ: it is
  // read again without.
  if (session.supports("CONDSTORE"))
    if (auto seen = read_look(session, uid, true)) return *seen;
  return read_look(session, uid, false).value_or(Look{});
}

// One STORE of `keyword` on `uid`, conditional on the mod-sequence the
// look found, and the read-back of the message's flags.
Stored store_claim(imap::Session& session, uint32_t uid, const Look& seen, const std::string& keyword) {
  const std::string set = std::to_string(uid);
  try {
    const std::string unchanged = seen.modseq ? "(UNCHANGEDSINCE " + std::to_string(*seen.modseq) + ") " : "";
    const auto stored = session.call("UID STORE " + set + " " + unchanged + "+FLAGS.SILENT (" + keyword + ")");
    // The message changed since the look (RFC 7162 §3.1.3): nothing was
    // stored, and whatever changed it may be another claim.
    if (text::iequals_ascii(stored.done.code.substr(0, 8), "MODIFIED")) return Stored::lost;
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
  bool seen_here = false;
  bool mine = false;
  bool other = false;
  for (const auto& f : read) {
    if (!f.flags || !(f.uid == uid || (seq != 0 && f.seq == seq))) continue;
    if (imap::has(*f.flags, "\\Deleted")) return Stored::lost;
    seen_here = seen_here || f.uid == uid;
    if (f.uid == uid && imap::has(*f.flags, keyword)) mine = true;
    for (const auto& c : claims(*f.flags))
      if (!text::iequals_ascii(c, keyword) && fresh(c, now())) other = true;
  }
  // There and claimed by nobody, yet without this claim: the server did
  // not keep it (some keep only so many keyword names in a folder).
  if (!mine) return seen_here && !other ? Stored::refused : Stored::lost;
  return other ? Stored::contested : Stored::won;
}

Claim claim_on(imap::Session& session, uint32_t uid, const std::string& keyword) {
  static std::mutex mu;
  static std::minstd_rand jitter(std::random_device{}());
  const std::string set = std::to_string(uid);
  for (int attempt = 0;; ++attempt) {
    const Look seen = look(session, uid);
    if (!seen.free) return Claim::lost;
    switch (store_claim(session, uid, seen, keyword)) {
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
