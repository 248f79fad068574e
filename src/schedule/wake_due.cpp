#include <vector>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/folder.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "mailbox/mailbox.hpp"
#include "schedule/claim.hpp"
#include "schedule/clock.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {

struct Due {
  parse::Summary row;
  std::vector<std::string> claims;  // claim keywords already on the message
  std::optional<uint64_t> modseq;
};

std::string joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

}  // namespace

uint32_t wake_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return 0;
  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* snoozed = imap::find_role(folders, "snoozed");
  const imap::Folder* inbox = imap::find_role(folders, "inbox");
  if (!snoozed || !inbox) return 0;

  auto [session, box] = pool.take_selected(id, snoozed->name);
  if (box.exists == 0) {
    pool.give_back(id, std::move(session));
    return 0;
  }
  bool claiming = can_claim(session, box);
  std::vector<Due> due;
  for (const auto& f : session.uid_fetch(uid ? std::to_string(*uid) : "1:*",
                                         claiming ? "(UID FLAGS MODSEQ BODY.PEEK[HEADER])"
                                                  : "(UID FLAGS BODY.PEEK[HEADER])")) {
    auto row = imap::summarise(f);
    if (!row) continue;
    const std::vector<std::string> flags = f.flags.value_or(std::vector<std::string>{});
    // On its way to the inbox by the COPY fallback: already woken.
    if (imap::has(flags, "\\Deleted")) continue;
    std::vector<std::string> held = claims(flags);
    if (claiming && f.modseq && claimed(flags, now())) continue;
    // A stale claim is a waking that died half-way, perhaps after its
    // wake time was removed: due at once.
    const bool stale = claiming && f.modseq && !held.empty();
    if (!uid && !stale && (row->snoozed_until <= 0 || row->snoozed_until > now())) continue;
    due.push_back({std::move(*row), std::move(held), claiming ? f.modseq : std::nullopt});
  }

  // The claim goes with the message into the inbox and is taken off there
  // afterwards, so that a waking cut at any point leaves the message either
  // in the inbox or claimed in the Snoozed folder, where a later pass
  // takes it over once the claim is stale.
  const std::string mine = claim_keyword(now());
  uint32_t woke = 0;
  bool carried = false;
  for (const auto& m : due) {
    const std::string set = std::to_string(m.row.uid);
    if (claiming && m.modseq) {
      const Claim got = claim(session, m.row.uid, *m.modseq, mine);
      if (got == Claim::lost) continue;
      if (got == Claim::won) carried = true;
      if (got == Claim::refused) claiming = false;
    }
    std::vector<std::string> drop = m.claims;
    if (m.row.snoozed_until > 0) drop.insert(drop.begin(), snooze_keyword(m.row.snoozed_until));
    if (!drop.empty()) session.uid_store(set, "-FLAGS.SILENT (" + joined(drop, " ") + ")");
    session.uid_store(set, "-FLAGS.SILENT (\\Seen)");
    imap::move(session, set, inbox->name);
    ++woke;
  }
  if (carried) {
    session.select(inbox->name);
    std::vector<std::string> moved;
    for (uint32_t n : session.uid_search("KEYWORD " + mine)) moved.push_back(std::to_string(n));
    if (!moved.empty()) session.uid_store(joined(moved, ","), "-FLAGS.SILENT (" + mine + ")");
  }
  pool.give_back(id, std::move(session));
  return woke;
}

}  // namespace corvelline::schedule
