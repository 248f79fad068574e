#include "schedule/claim.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/pool.hpp"
#include "imap/session.hpp"
#include "schedule/clock.hpp"
#include "schedule/copy.hpp"
#include "schedule/disposal.hpp"

namespace corvelline::schedule {

namespace {

int64_t phase_at(int64_t at) { return (at / claim_period) % claim_phases; }

bool is_claim(std::string_view flag) {
  return flag.size() > claim_prefix.size() && text::iequals_ascii(flag.substr(0, claim_prefix.size()), claim_prefix);
}

// The claimer's name and the phase of a claim keyword written as
// `claim_keyword` writes it, or nothing.
struct Named {
  std::string_view name;
  int64_t phase;
};
std::optional<Named> named(std::string_view claim) {
  const std::string_view rest = claim.substr(claim_prefix.size());
  const size_t dot = rest.rfind('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 2 != rest.size()) return std::nullopt;
  const char digit = rest[dot + 1];
  if (digit < '0' || digit >= '0' + claim_phases) return std::nullopt;
  return Named{rest.substr(0, dot), digit - '0'};
}

// How many periods a claim of `phase` lies behind `now`, counted round:
// 0 and 1 are this period and the last, claim_phases - 1 the next one (a
// clock ahead of this one), and 2 is stale.
constexpr int64_t stale_behind = 2;
static_assert(claim_phases == stale_behind + 2, "one phase for the claims of clocks ahead, one stale");

bool fresh(std::string_view claim, int64_t now) {
  const auto n = named(claim);
  return n && (phase_at(now) - n->phase + claim_phases) % claim_phases != stale_behind;
}

// Whether claim `claim` among `flags` was renewed: the same claimer's
// keyword of the next period is among them too (unless all four periods'
// are, which tells nothing of the newest). A renewal adds the keyword of
// the new period before it takes off the old one; a claimer that stopped
// in between leaves both, and only the newer one counts, so that its claim
// still goes stale.
bool renewed(std::string_view claim, const std::vector<std::string>& flags) {
  const auto n = named(claim);
  if (!n) return false;
  unsigned phases = 0;
  for (const auto& f : flags) {
    if (!is_claim(f)) continue;
    const auto other = named(f);
    if (other && text::iequals_ascii(other->name, n->name)) phases |= 1u << other->phase;
  }
  const unsigned all = (1u << claim_phases) - 1;
  return phases != all && (phases & (1u << (n->phase + 1) % claim_phases)) != 0;
}

// Whether claim `claim` among `flags` holds the message at `now`.
bool stands(std::string_view claim, const std::vector<std::string>& flags, int64_t now) {
  return fresh(claim, now) && !renewed(claim, flags);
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
  return std::any_of(flags.begin(), flags.end(),
                     [&](const std::string& f) { return is_claim(f) && stands(f, flags, now); });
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
// its sequence number, and its mod-sequence where the server has CONDSTORE.
struct Look {
  bool free = false;
  uint32_t seq = 0;
  std::optional<uint64_t> modseq;
};

std::optional<Look> read_look(imap::Session& session, uint32_t uid, bool with_modseq) {
  for (const auto& f : session.uid_fetch(std::to_string(uid), with_modseq ? "(UID FLAGS MODSEQ)" : "(UID FLAGS)"))
    if (f.uid == uid && f.flags && (f.modseq || !with_modseq))
      return Look{!imap::has(*f.flags, "\\Deleted") && !claimed(*f.flags, now()), f.seq, f.modseq};
  return std::nullopt;
}

Look look(imap::Session& session, uint32_t uid) {
  // A folder without mod-sequences (NOMODSEQ) answers no MODSEQ: it is
  // read again without.
  if (session.supports("CONDSTORE"))
    if (auto seen = read_look(session, uid, true)) return *seen;
  return read_look(session, uid, false).value_or(Look{});
}

// The flags of message `uid` that the server shows in `data`, the untagged
// responses to one command (the last FETCH about it with FLAGS, by its UID
// or, where the server sends none, by its sequence number `seq`, which the
// EXPUNGEs before it move down: RFC 3501 §7.4.1); nothing where none does.
std::optional<std::vector<std::string>> shown(const std::vector<imap::Response>& data, uint32_t uid, uint32_t& seq) {
  std::optional<std::vector<std::string>> out;
  for (const auto& r : data) {
    if (const auto* o = std::get_if<imap::Other>(&r)) {
      // "* n EXPUNGE"
      std::string_view line = o->line;
      if (line.starts_with("* ")) line.remove_prefix(2);
      uint32_t n = 0;
      const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
      if (ec == std::errc() && text::iequals_ascii(text::trim(std::string_view(end, line.data() + line.size() - end)),
                                                   "EXPUNGE")) {
        if (n == seq) seq = 0;
        else if (n < seq) --seq;
      }
    } else if (const auto* f = std::get_if<imap::Fetch>(&r)) {
      if (f->flags && (f->uid ? *f->uid == uid : seq != 0 && f->seq == seq)) out = f->flags;
    }
  }
  return out;
}

// Claims lost to a claimer under this copy's name, in a row, for each
// account (`claim_twin_losses`).
std::mutex twins_mu;
std::map<std::string, int> twins_in_a_row;

// Whether the folder's keyword names, read afresh (SELECT's FLAGS), hold a
// claim of another copy that is fresh now.
bool other_copies_claim(imap::Session& session, const std::string& folder) {
  const std::string mine = std::string(claim_prefix) + copy_name() + ".";
  for (const auto& f : session.select(folder).flags)
    if (is_claim(f) && fresh(f, now()) && !text::iequals_ascii(std::string_view(f).substr(0, mine.size()), mine))
      return true;
  return false;
}

// A UID that no message has: the largest there is (RFC 3501 §2.3.1.1).
constexpr std::string_view no_message = "4294967295";

// One claim of `uid` of `account` with `keyword`, after the look `seen`:
// with CONDSTORE, the keyword's name made known to the folder first where
// it is not; a STORE that changes nothing, to learn whether the server
// answers this session's own silent STORE with the message's flags; the
// STORE of the keyword, conditional on the look's mod-sequence (`sent` set
// just before it goes); the read-back of the flags, which gives the other
// claims on the message that do not stand (`stale`).
Stored store_claim(imap::Session& session, const std::string& account, const std::string& folder, uint32_t uid,
                   const Look& seen, const std::string& keyword, bool& sent, std::vector<std::string>& stale) {
  const std::string set = std::to_string(uid);
  uint32_t seq = seen.seq;
  // Whether the server told, in its answer to the claim's STORE, of a
  // change another session made to the message meanwhile.
  bool told = false;
  try {
    // Two STOREs that add a keyword the folder has no name for yet both
    // add the name, and Dovecot then lets both through even where they
    // were conditional. A STORE on no message adds the name alone.
    if (seen.modseq && session.current() && !imap::has(session.current()->flags, keyword))
      session.run("UID STORE " + std::string(no_message) + " +FLAGS.SILENT (" + keyword + ")");
    bool quiet = false;
    const auto nothing = session.run("UID STORE " + set + " +FLAGS.SILENT ()");
    if (nothing.done.status == imap::Condition::Status::ok) {
      const auto flags = shown(nothing.data, uid, seq);
      // The keyword came since the look, and not from this claim: another
      // claimer under this name, whose claim it is as much as this one's.
      if (flags && imap::has(*flags, keyword)) return Stored::lost;
      quiet = !flags;
    }
    const std::string unchanged = seen.modseq ? "(UNCHANGEDSINCE " + std::to_string(*seen.modseq) + ") " : "";
    sent = true;
    const auto stored = session.call("UID STORE " + set + " " + unchanged + "+FLAGS.SILENT (" + keyword + ")");
    // The message changed since the look (RFC 7162 §3.1.3): nothing was
    // stored, and whatever changed it may be another claim.
    if (text::iequals_ascii(stored.done.code.substr(0, 8), "MODIFIED")) return Stored::lost;
    // A server that answered the STORE that changed nothing with nothing
    // shows the flags in its answer to a silent STORE only for another
    // session's change (RFC 3501 §6.4.6).
    told = seen.modseq && quiet && shown(stored.data, uid, seq).has_value();
  } catch (const Error& e) {
    if (imap::is_refusal(e)) return Stored::refused;
    throw;
  }
  // Every FETCH about the message counts, the one asked for and any the
  // server adds for changes made meanwhile (RFC 3501 §7.4.2, which may
  // carry only the sequence number).
  const auto read = session.uid_fetch(set, "(UID FLAGS)");
  seq = 0;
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
    for (const auto& c : claims(*f.flags)) {
      if (text::iequals_ascii(c, keyword)) continue;
      if (stands(c, *f.flags, now())) other = true;
      else if (std::find(stale.begin(), stale.end(), c) == stale.end()) stale.push_back(c);
    }
  }
  // There and claimed by nobody, yet without this claim: the server did
  // not keep it (some keep only so many keyword names in a folder).
  if (!mine) return seen_here && !other ? Stored::refused : Stored::lost;
  if (other) return Stored::contested;
  if (!told) {
    std::lock_guard hold(twins_mu);
    twins_in_a_row.erase(account);
    return Stored::won;
  }
  // Another session changed the message while this claim was stored, and
  // no other claim stands beside it now. Where no other copy claims in
  // this folder these days, that change was a claim under this copy's name
  // (a computer cloned from this one): of two STOREs of one keyword, the
  // one that came second changed nothing, and its session is told of the
  // other's (Dovecot accepts it even where it was conditional, when the two
  // meet). Which one came second is not known here, so this one leaves the
  // keyword, which is the other's as much as its own, and acts only where
  // the other has not. Where other copies claim, the change may as well be
  // another copy's claim made and withdrawn, and this claim stands.
  if (other_copies_claim(session, folder)) return Stored::won;
  std::lock_guard hold(twins_mu);
  int& in_a_row = twins_in_a_row[account];
  if (in_a_row >= claim_twin_losses) return Stored::won;
  ++in_a_row;
  return Stored::lost;
}

// `sent` is set once a STORE of the keyword may have reached the server.
Claim claim_on(imap::Session& session, const std::string& account, const std::string& folder, uint32_t uid,
               const std::string& keyword, bool& sent) {
  static std::mutex mu;
  static std::minstd_rand jitter(std::random_device{}());
  const std::string set = std::to_string(uid);
  for (int attempt = 0;; ++attempt) {
    const Look seen = look(session, uid);
    if (!seen.free) return Claim::lost;
    std::vector<std::string> stale;
    switch (store_claim(session, account, folder, uid, seen, keyword, sent, stale)) {
      case Stored::won:
        // Claims left by claimers that stopped go, so that this one, should
        // it stop too, leaves only its own to go stale.
        if (!stale.empty()) session.uid_store(set, "-FLAGS.SILENT " + flag_list(stale));
        return Claim::won;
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
  bool sent = false;
  try {
    return claim_on(pass.session, pass.account, pass.folder, uid, keyword, sent);
  } catch (const Error&) {
    // The session is gone, perhaps with the claim on the message. Nothing
    // has been done to the message, so the claim comes off and the next
    // pass finds the message free. Before the claim's STORE went, the
    // keyword, if there, is another claimer's under this name.
    pass.session.close();
    if (sent) store_surely(pass, uid, "-FLAGS.SILENT (" + keyword + ")");
    throw;
  }
}

namespace {

// Until when a claim made at `at` is surely fresh to every reader whose
// clock is at most `claim_clock_skew` ahead of the claimer's: the start of
// the second period after the one it was made in, by the reader's clock.
int64_t fresh_until(int64_t at) { return (at / claim_period + stale_behind) * claim_period - claim_clock_skew; }

}  // namespace

Renewal::Renewal(const Pass& pass, uint32_t uid, const std::string& keyword, int64_t made_at)
    : pool_(pass.pool),
      account_(pass.account),
      folder_(pass.folder),
      uid_(uid),
      fresh_until_(fresh_until(made_at)),
      on_{keyword} {
  thread_ = std::thread([this] { run(); });
}

Renewal::~Renewal() { stop(); }

bool Renewal::holds() {
  std::lock_guard hold(mu_);
  return !lapsed_ && now() < fresh_until_;
}

std::vector<std::string> Renewal::stop() {
  {
    std::lock_guard hold(mu_);
    stop_ = true;
  }
  stopping_.notify_all();
  if (!thread_.joinable()) return {};
  thread_.join();
  return on_;
}

bool Renewal::store(const std::string& items) {
  try {
    auto selected = pool_.take_selected(account_, folder_);
    selected.session.set_deadline(std::chrono::steady_clock::now() + renewal_store);
    selected.session.uid_store(std::to_string(uid_), items);
    selected.session.set_deadline(std::chrono::steady_clock::time_point::max());
    pool_.give_back(account_, std::move(selected.session));
    return true;
  } catch (const Error&) {
    // Nothing has changed, or the change is made: the next look tries again.
    return false;
  }
}

void Renewal::run() {
  std::unique_lock hold(mu_);
  for (; !stop_; stopping_.wait_for(hold, renewal_check, [&] { return stop_; })) {
    const int64_t at = now();
    std::string keyword;
    try {
      keyword = claim_keyword(at);
    } catch (const Error&) {
      continue;  // cannot happen: the claim was made under this copy's name
    }
    const auto current = [&](const std::string& k) { return text::iequals_ascii(k, keyword); };
    if (std::none_of(on_.begin(), on_.end(), current)) {
      hold.unlock();
      const bool added = store("+FLAGS.SILENT (" + keyword + ")");
      hold.lock();
      if (!added) continue;
      on_.push_back(keyword);
    }
    // A keyword that reached the server only after the claim could count
    // as stale came too late: another copy may have taken the message.
    if (now() >= fresh_until_) lapsed_ = true;
    fresh_until_ = std::max(fresh_until_, fresh_until(at));
    // Then the older ones go: a claim renewed counts by its newest keyword
    // only, and by one alone, once this copy stops, it goes stale.
    std::vector<std::string> old;
    std::remove_copy_if(on_.begin(), on_.end(), std::back_inserter(old), current);
    if (old.empty()) continue;
    hold.unlock();
    const bool taken = store("-FLAGS.SILENT " + flag_list(old));
    hold.lock();
    if (taken) on_ = {keyword};
  }
}

}  // namespace corvelline::schedule
