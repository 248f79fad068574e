#include <mutex>
#include <vector>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/locks.hpp"
#include "imap/folder.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/store.hpp"
#include "imap/uids.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "parse/summary.hpp"
#include "schedule/claim.hpp"
#include "schedule/clock.hpp"
#include "schedule/disposal.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {

// Waking passes for one account wait for each other: they claim with the
// same keyword, which must be one claimer's alone.
KeyedMutex pass_locks;

struct Due {
  uint32_t uid = 0;
  int64_t snoozed_until = 0;
  std::vector<std::string> claims;  // claim keywords already on the message
};

}  // namespace

uint32_t wake_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return 0;
  std::lock_guard one_pass(pass_locks[id]);
  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* snoozed = imap::find_role(folders, "snoozed");
  const imap::Folder* inbox = imap::find_role(folders, "inbox");
  if (!snoozed || !inbox) return 0;

  auto [session, box] =
      uid ? mailbox::select_for_uid(pool, id, snoozed->name) : pool.take_selected(id, snoozed->name);
  if (box.exists == 0) {
    pool.give_back(id, std::move(session));
    if (uid) throw Error(std::string(imap::message_gone));
    return 0;
  }
  bool claiming = can_claim(box);
  std::vector<Due> due;
  bool asked_for = false;  // the message `uid` names is there
  // The wake time and the claims are keywords: the flags alone tell what
  // is due, whatever the messages' size.
  for (const auto& f : session.uid_fetch(uid ? std::to_string(*uid) : "1:*", "(UID FLAGS)")) {
    if (!f.uid) continue;
    asked_for = asked_for || (uid && *f.uid == *uid);
    const std::vector<std::string> flags = f.flags.value_or(std::vector<std::string>{});
    const int64_t until = parse::snoozed_until(flags);
    // On its way to the inbox by the COPY fallback: already woken.
    if (imap::has(flags, "\\Deleted")) continue;
    std::vector<std::string> held = claims(flags);
    if (claiming && claimed(flags, now())) continue;
    // A stale claim on a message without its wake time is a waking that
    // died half-way, after it took the wake time off: due at once. One
    // beside a wake time (a message snoozed again with a claim left on it)
    // waits for that time.
    const bool stale = claiming && !held.empty() && until <= 0;
    if (!uid && !stale && (until <= 0 || until > now())) continue;
    due.push_back({*f.uid, until, std::move(held)});
  }

  if (uid && !asked_for) {
    pool.give_back(id, std::move(session));
    throw Error(std::string(imap::message_gone));
  }

  // The claim goes with the message into the inbox and is taken off there
  // afterwards. A waking cut before the move leaves the message as it was
  // (its wake time on, no claim); where even that cannot be done, it stays
  // claimed in the Snoozed folder until a later pass takes it over.
  const Pass pass{pool, id, snoozed->name, session};
  const std::string mine = claim_keyword(now());
  uint32_t woke = 0;
  bool carried = false;
  for (const auto& m : due) {
    const std::string set = std::to_string(m.uid);
    Claim got = Claim::refused;
    if (claiming) {
      got = claim(pass, m.uid, mine);
      if (got == Claim::lost) continue;
      if (got == Claim::won) carried = true;
      if (got == Claim::refused) claiming = false;
    }
    std::vector<std::string> drop = m.claims;
    if (m.snoozed_until > 0) drop.insert(drop.begin(), snooze_keyword(m.snoozed_until));
    bool copying = false;
    try {
      if (!drop.empty()) session.uid_store(set, "-FLAGS.SILENT " + flag_list(drop));
      session.uid_store(set, "-FLAGS.SILENT (\\Seen)");
      imap::move(session, set, inbox->name, &copying);
    } catch (const Error&) {
      // Not moved (a MOVE moves all or nothing; a cut one leaves nothing
      // here to change): the wake time goes back on and the claim comes
      // off, so that the next pass wakes the message. Once the fallback's
      // COPY may have made a copy in the inbox, the claim stays instead.
      if (got == Claim::won && !copying) {
        session.close();
        if (m.snoozed_until > 0)
          store_surely(pass, m.uid, "+FLAGS.SILENT (" + snooze_keyword(m.snoozed_until) + ")");
        store_surely(pass, m.uid, "-FLAGS.SILENT (" + mine + ")");
      }
      throw;
    }
    ++woke;
  }
  if (carried) {
    // Besides this pass's claim, a woken message may carry the claim of a
    // pass that lost it: one set just before the move, which that pass
    // then withdrew from the Snoozed folder, where the message no longer
    // was. Every claim comes off.
    session.select(inbox->name);
    const std::vector<uint32_t> moved = session.uid_search("KEYWORD " + mine);
    if (!moved.empty()) {
      const std::string set = imap::uid_set(moved);
      std::vector<std::string> names;
      for (const auto& f : session.uid_fetch(set, "(UID FLAGS)"))
        for (auto& c : claims(f.flags.value_or(std::vector<std::string>{})))
          if (!imap::has(names, c)) names.push_back(std::move(c));
      if (!imap::has(names, mine)) names.push_back(mine);
      session.uid_store(set, "-FLAGS.SILENT " + flag_list(names));
    }
  }
  pool.give_back(id, std::move(session));
  return woke;
}

}  // namespace corvelline::schedule
