// Claims on scheduled and snoozed messages, so that of several clients
// running the due passes of one account at once (in this process or on
// other computers) only one acts on each message.
//
// A claim is the keyword "$CorvellineClaim<seconds>.<token>": the
// claimer's `now()` in decimal, then 8 random hexadecimal digits that make
// it the claimer's own (adding a keyword a message already has changes
// nothing, so two claimers must never share one); at most 44 characters,
// within the usual keyword limits. The claimer adds it with a plain STORE
// and then reads the message's flags back. It wins when its own keyword is
// there and no other fresh claim stands beside it; a message expunged or
// marked \Deleted meanwhile is not taken for claimed.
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
// keeps new keywords.
//
// A claim younger than `claim_stale_after` keeps other passes away; an
// older one was left by a run that died and may be taken again, so in that
// one case a message can be acted on twice. Claim times come from the
// claimers' clocks: clocks that differ by more than that age shorten it.
// A pass that loses its session while it holds a claim and before it has
// acted takes the claim off on a new session (`store_surely`), so a cut
// session does not hold the message back until then.
//
// Each claim keyword name stays in the folder's list of keyword names,
// which no IMAP command prunes. Names cannot come from a small fixed set:
// two claimers that happened to pick the same name would each see only
// "their own" claim and both win, and one taking it off would take off the
// other's too. A pass therefore makes a new name, at most one a minute.
//
// Claims never reach the page: list rows read only the send time, the wake
// time and the system flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::imap {
class Pool;
class Session;
struct Mailbox;
}

namespace corvelline::schedule {

inline constexpr std::string_view claim_prefix = "$CorvellineClaim";
// Ten minutes: well beyond one delivery (the SMTP client's 60-second
// waits) and the bounded wait for marking it afterwards.
inline constexpr int64_t claim_stale_after = 600;

// A new claim keyword, unlike any other, made at `at`.
std::string claim_keyword(int64_t at);

// The claim keywords among `flags`, as the server spelled them.
std::vector<std::string> claims(const std::vector<std::string>& flags);

// Whether `flags` hold a claim that is not yet stale at `now`.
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

// UID STORE of `items` on message `uid` of the pass's folder. When the
// session is lost, the store goes to a new session of the account, which
// replaces it; new sessions are tried for up to 30 seconds, then the last
// failure is thrown.
void store_surely(const Pass& pass, uint32_t uid, const std::string& items);

// How often `claim` tries when it finds another client's claim beside its
// own.
inline constexpr int claim_attempts = 3;

// Claims message `uid` of the pass's folder with `keyword`: won; lost when
// another client holds it, or it is gone or marked \Deleted; refused when
// the server refused the STORE, so that no claim can be made (the pass
// then goes on without claims rather than leave the message for ever).
// When the session is lost, the claim is taken off (`store_surely`) and
// the session's error thrown.
enum class Claim { won, lost, refused };
Claim claim(const Pass& pass, uint32_t uid, const std::string& keyword);

}  // namespace corvelline::schedule
