// Claims on scheduled and snoozed messages, so that of several clients
// running the due passes of one account at once (in this process or on
// other computers) only one acts on each message.
//
// A claim is the keyword "$CorvellineClaim<seconds>.<token>": the
// claimer's `now()` in decimal, then 8 random hexadecimal digits that tell
// apart claims made in the same second (adding a keyword a message already
// has may change nothing, and so be no conflict); at most 44 characters,
// within the usual keyword limits. It is set with a conditional STORE (RFC
// 7162 CONDSTORE, UNCHANGEDSINCE the mod-sequence the pass fetched): of the
// clients that fetched the same state of a message the first store wins
// and the others are told MODIFIED. The winner then reads the flags back:
// a message expunged or marked \Deleted meanwhile is not taken for
// claimed, and neither is one that shows another client's fresh claim
// beside its own. Servers do not always refuse the second of two
// conditional stores that arrive together (Dovecot let both through on a
// folder's first one); the claimer that sees the other's claim withdraws
// its own and, after a random pause, tries again.
//
// A claim younger than `claim_stale_after` keeps other passes away; an
// older one was left by a run that died and may be taken again, so in that
// one case a message can be acted on twice. Claim times come from the
// claimers' clocks: clocks that differ by more than that age shorten it.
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

// Whether claims can be made in the folder just selected as `box`: the
// server offers CONDSTORE (CAPABILITY) and the folder keeps new keywords
// (PERMANENTFLAGS with \*, or none sent). Otherwise no claim is made and
// passes act in the order they always did.
bool can_claim(imap::Session& session, const imap::Mailbox& box);

// How often `claim` tries when it finds another client's claim beside its
// own.
inline constexpr int claim_attempts = 3;

// Claims message `uid` of the selected folder, fetched at mod-sequence
// `modseq`, with `keyword`: won; lost when another client changed the
// message first, holds another client's claim, or is gone; refused when the server refused the
// conditional store, so that no claim can be made (the pass then goes on
// without claims rather than leave the message for ever). Throws the
// session's other errors.
enum class Claim { won, lost, refused };
Claim claim(imap::Session& session, uint32_t uid, uint64_t modseq, const std::string& keyword);

}  // namespace corvelline::schedule
