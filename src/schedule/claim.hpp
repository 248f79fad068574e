// Claims on scheduled and snoozed messages, so that of several clients
// running the due passes of one account at once (in this process or on
// other computers) only one acts on each message.
//
// A claim is the keyword "$CorvellineClaim<copy>.<phase>": <copy> is the
// claimer's name (`copy_name`), which no other copy running at the same
// time has (adding a keyword a message already has changes nothing, so two
// claimers must never share one); <phase> is the digit of the 15-minute
// period in which the claim was made, counted round in four. So a copy of
// the program adds at most four keyword names to a folder for as long as
// it is the same installation and slot, however many passes it runs, and
// a copy started again takes up the same names.
//
// The claimer first reads the message afresh and goes on only when it
// holds no fresh claim, one under the claimer's own name included: the
// pass's read of the whole folder may be older than a claim made since,
// and a claim under this copy's name that this claim did not make is
// another's (a computer cloned with this installation's id and machine id
// claims under the same name). It then sends a silent STORE that changes
// nothing, adds its keyword with a silent STORE (on a server with
// CONDSTORE, one that is refused when the message changed since that
// read) and reads the message's flags back. It wins when its own keyword
// is there, no other fresh claim stands beside it and, under one name,
// nothing says that another claimer stored the same keyword (below); a
// message expunged or marked \Deleted meanwhile is not taken for claimed.
//
// Why two claimers never both win: the server applies each client's STORE
// before that client's read-back, and orders the changes of one message.
// Of two claimers, take the one whose claim reached the message later: its
// read-back comes after both claims are on, and a winner never takes its
// claim off while acting, so it sees the other's claim beside its own and
// does not win. When both see each other, each takes its own claim off
// and, after a random pause, tries again on what it then reads (at most
// `claim_attempts` times); a message both gave up waits for the next
// pass. Nothing of this needs CONDSTORE: it holds wherever the folder
// keeps new keywords and the server shows a session what other sessions
// stored before (a Dovecot maildir without index files does not always).
//
// Two claimers under one name (cloned computers) both see one keyword in
// their read-backs. They are told apart by the fresh read before the
// STORE, and where the server has CONDSTORE, by its answers; the
// conditional STORE alone does not do it, as Dovecot accepts two of them
// that meet on the folder's newest change. Of two STOREs of one keyword the
// one applied second changes nothing, and the server tells its session of
// the other's change in its answer, as a FETCH with the message's flags
// (RFC 3501 §6.4.6: a silent STORE's own change is not shown; the STORE
// that changes nothing, sent first, shows whether this server keeps to
// that, and where it shows flags nothing is read from the answers). A
// claimer told so, with no other claim beside its own, leaves the keyword,
// which is the other's as much as its own, and does not act: the other
// claimer acts, or, where both were told, the message waits until the
// claim is stale. Where the folder's keyword names (which it keeps) hold a
// claim of another copy that would be fresh now, the change told of may as
// well be that copy's claim made and withdrawn, and the claim stands;
// there, and without CONDSTORE, two
// claims under one name whose reads and STOREs cross within the same
// moment may both win. After `claim_twin_losses` claims lost so in a row on an
// account, its server is taken to show a session its own changes, and the
// rule is dropped there for the life of the process. With CONDSTORE the
// folder is first given the keyword's name by a STORE on no message (the
// largest UID) where its keyword names lack it: two STOREs that both add
// the name are both accepted, and both told of the other.
// The passes of one copy claim with the same keyword, so they take turns.
//
// Claims are dated by the claimers' clocks, which may differ by minutes
// between computers. A claim made in period p is fresh in p, p + 1 and
// p - 1 (a claim from the next period, made by a clock that is ahead) and
// stale in p + 2; by the same clock it first counts as stale 15 to 30
// minutes after it was made (or last renewed), for 15 minutes, then looks
// fresh again until
// its phase comes round. Made by a clock up to `claim_clock_skew` behind
// the reader's, it is at least `claim_stale_after` old when first taken
// for stale; made by one ahead of the reader's (by less than a period), at
// least a period old. A stale claim was left by a run that died and may be taken
// again, so in that one case a message can be acted on twice; a pass keeps
// its claim fresh while it delivers the message, however long that takes,
// by adding its keyword of each new period and then taking the older one
// off (`Renewal`), and everything else it does while it holds a claim is
// bounded well within that age. Of one claimer's keywords only the newest
// counts: one whose claimer's keyword of the next period stands beside it
// was renewed (unless the keywords of all four periods are there), so that
// a claimer that stopped between the two STOREs of a renewal leaves a
// claim that goes stale all the same. A keyword with the claim prefix in
// another form (written by an earlier version) counts as stale. A claimer
// that wins takes the claims beside its own that do not count off at once,
// so that should it stop too, its own claim is the only one left to go
// stale (two claims that each count now and then, as those of two phases
// do, would together never go stale). A pass that loses its session while
// it holds a claim and before it has acted takes the claim off on a new
// session (`store_surely`), so a cut session does not hold the message
// back until then.
//
// Claims never reach the page: list rows read only the send time, the held
// line, the wake time and the system flags.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvelline::imap {
class Pool;
class Session;
struct Mailbox;
}

namespace corvelline::schedule {

inline constexpr std::string_view claim_prefix = "$CorvellineClaim";
// The length of a period, and the number of phases: a claim made in period
// p is stale in period p + 2, p + 6, ...
inline constexpr int64_t claim_period = 900;
inline constexpr int64_t claim_phases = 4;
// How far the clocks of two computers may differ for a stale claim to be
// surely as old as `claim_stale_after`: five minutes.
inline constexpr int64_t claim_clock_skew = 300;
// Ten minutes: the youngest a claim can be when it first counts as stale,
// between clocks up to `claim_clock_skew` apart (the second period after
// the one it was made in starts at least a period after it, by the
// claimer's clock).
inline constexpr int64_t claim_stale_after = claim_period - claim_clock_skew;

// This copy's claim keyword for a claim made at `at`. Throws the errors
// of `copy_name`.
std::string claim_keyword(int64_t at);

// The claim keywords among `flags`, as the server spelled them.
std::vector<std::string> claims(const std::vector<std::string>& flags);

// Whether `flags` hold a claim that is not stale at `now`.
bool claimed(const std::vector<std::string>& flags, int64_t now);

// Whether claims can be made in the folder just selected as `box`: it
// keeps new keywords (PERMANENTFLAGS with \*, or none sent). Otherwise no
// claim is made and passes act in the order they always did.
bool can_claim(const imap::Mailbox& box);

// A pass's place: the folder `folder` of account `account`, selected on
// `session`, which `store_surely` replaces when it is lost.
struct Pass {
  imap::Pool& pool;
  const std::string& account;
  const std::string& folder;
  imap::Session& session;
};

// Runs `step` on the pass's session (`again` false). When that fails, the
// session is closed and `step` runs again (`again` true) on a new session
// of the account with the pass's folder selected, which then replaces it;
// new sessions are tried for up to 30 seconds, then the last failure is
// thrown. A step run again must allow for the first run having done its
// work before the failure.
void surely(const Pass& pass, const std::function<void(imap::Session&, bool again)>& step);

// UID STORE of `items` on message `uid` of the pass's folder, `surely`.
void store_surely(const Pass& pass, uint32_t uid, const std::string& items);

// How often `claim` tries when it finds another client's claim beside its
// own.
inline constexpr int claim_attempts = 3;

// How many claims in a row an account's server may make `claim` lose to a
// claimer under this copy's name (above) before it is taken to show a
// session its own silent changes: a clone loses a few messages in a row at
// most, and wins the next ones while the other delivers.
inline constexpr int claim_twin_losses = 3;

// Claims message `uid` of the pass's folder with `keyword`: won (the other
// claims on it, none of which counts, then taken off); lost when
// another client holds it, or it is gone or marked \Deleted; refused when
// the server refused the STORE or did not keep the keyword (the read-back
// shows the message without it and without any other claim), so that no
// claim can be made (the pass then goes on without claims rather than leave
// the message for ever).
// When the session is lost once the claim's STORE went, the claim is taken
// off (`store_surely`); either way the session's error is thrown.
enum class Claim { won, lost, refused };
Claim claim(const Pass& pass, uint32_t uid, const std::string& keyword);

// How often a `Renewal` looks at the clock, and how long its STORE may
// take once it has a session.
inline constexpr std::chrono::seconds renewal_check{1};
inline constexpr std::chrono::seconds renewal_store{60};
// How long after a period began a renewal's keyword is on the message,
// where the server answers: a look at the clock, a wait for a place for a
// session (a minute at most), the STORE.
inline constexpr std::chrono::seconds renewal_lag = renewal_check + std::chrono::seconds(60) + renewal_store;

// Why a delivery ended before the end of its data when its claim had not
// been fresh all along (`Renewal::holds`).
inline constexpr std::string_view claim_lapsed = "the claim on this message could not be renewed on the server in time";

// Keeps this copy's claim on a message fresh for as long as it lives, so
// that a delivery may take as long as its link needs: on a thread of its
// own, as soon as `now()` is in a period whose keyword the message does
// not bear, it adds this copy's keyword of that period to it, then takes
// the older ones off (each a STORE on a session of the pool's, given back
// after; one that fails is tried again at the next look). So the claim
// stays fresh to every reader whose clock is within `claim_clock_skew` of
// this one's while the claimer runs; a copy that stops stops renewing, and
// its claim goes stale as any other (where it stopped between the two
// STOREs, the older keyword no longer counts).
class Renewal {
 public:
  // For message `uid` of the pass's folder, which this copy claimed with
  // `keyword` at `made_at`. Only the pass's pool, account and folder are
  // used, never its session.
  Renewal(const Pass& pass, uint32_t uid, const std::string& keyword, int64_t made_at);
  ~Renewal();  // `stop`
  Renewal(const Renewal&) = delete;
  Renewal& operator=(const Renewal&) = delete;

  // Whether the claim has been fresh to every such reader from its making
  // until now, with no renewal that reached the server after the claim
  // could count as stale (another copy may have taken the message then).
  bool holds();
  // Ends the renewals, waiting for a STORE under way; this copy's claim
  // keywords that may be on the message now, for the claimer to take off
  // (none after the first call).
  std::vector<std::string> stop();

 private:
  void run();
  // UID STORE of `items` on the message; whether it went through.
  bool store(const std::string& items);

  imap::Pool& pool_;
  const std::string account_;
  const std::string folder_;
  const uint32_t uid_;
  std::mutex mu_;
  std::condition_variable stopping_;
  bool stop_ = false;
  bool lapsed_ = false;
  int64_t fresh_until_;
  std::vector<std::string> on_;  // this copy's claim keywords on the message
  std::thread thread_;
};

}  // namespace corvelline::schedule
