#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/folder.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "parse/summary.hpp"
#include "schedule/claim.hpp"
#include "schedule/clock.hpp"
#include "schedule/disposal.hpp"
#include "schedule/in_hand.hpp"
#include "schedule/schedule.hpp"
#include "schedule/stored.hpp"

namespace corvelline::schedule {

void unschedule(imap::Pool& pool, const std::string& id, uint32_t uid, const std::string& target) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) throw Error(std::string(needs_imap));
  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* scheduled = imap::find_role(folders, "scheduled");
  if (!scheduled) throw Error("this account has no scheduled folder");
  // A pass of this process delivering it now has it in hand; one that
  // comes to it later finds it in hand here, and leaves it.
  InHand hand(id, scheduled->name, uid);
  if (!hand) throw Error(std::string(being_sent));

  auto [session, box] = mailbox::select_for_uid(pool, id, scheduled->name);
  const std::string set = std::to_string(uid);
  const imap::Fetch* found = nullptr;
  const auto fetched = session.uid_fetch(set, "(UID FLAGS BODY.PEEK[])");
  for (const auto& f : fetched)
    if (f.uid == uid && f.section("")) found = &f;
  const std::vector<std::string> flags = found ? found->flags.value_or(std::vector<std::string>{})
                                               : std::vector<std::string>{};
  if (!found || imap::has(flags, "\\Deleted")) {
    pool.give_back(id, std::move(session));
    // Marked \Deleted and not held: delivered, and not yet expunged.
    if (found && parse::held({}, flags).empty()) throw Error("this message has already been sent");
    throw Error("message not found - it may have been moved or deleted");
  }

  // Claimed like a delivery, so that no other copy of the program starts
  // one meanwhile; then held, so that none does if this is cut short.
  const Pass pass{pool, id, scheduled->name, session};
  std::vector<std::string> release;
  const bool was_held = imap::has(flags, parse::held_keyword);
  if (can_claim(box)) {
    if (claimed(flags, now())) {
      pool.give_back(id, std::move(session));
      throw Error(std::string(being_sent));
    }
    release = claims(flags);
    const std::string mine = claim_keyword(now());
    release.push_back(mine);
    const Claim got = claim(pass, uid, mine);
    if (got == Claim::lost) {
      pool.give_back(id, std::move(session));
      throw Error(std::string(being_sent));
    }
    if (got == Claim::won) {
      if (!was_held) release.emplace_back(parse::held_keyword);
      store_surely(pass, uid, "+FLAGS.SILENT (" + std::string(parse::held_keyword) + ")");
    }
  }

  // The copy goes as it was stored, with the user's flags and none of ours.
  try {
    session.append(target, copy_flags(flags), *found->section(""));
  } catch (const Error& e) {
    // Not moved (or, on a lost connection, perhaps copied): it stays
    // scheduled as it was, marked on a new session where this one was lost.
    const bool usable = imap::is_refusal(e);
    if (!usable) session.close();
    take_off(pass, uid, release);
    if (usable || !release.empty()) pool.give_back(id, std::move(session));
    throw;
  }
  Disposal disposal(pass, folders);
  disposal.remove(uid);
  disposal.finish();
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::schedule
