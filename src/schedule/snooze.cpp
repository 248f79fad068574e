#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/connect.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "schedule/clock.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {

constexpr std::string_view not_kept = "the server would not keep the snooze time on this message";

// Whether message `uid` of `session`'s folder carries `keyword`, as the
// server shows it to that session.
bool carries(imap::Session& session, uint32_t uid, const std::string& keyword) {
  for (const auto& f : session.uid_fetch(std::to_string(uid), "(UID FLAGS)"))
    if (f.uid == uid && !(f.flags && imap::has(*f.flags, keyword))) return false;
  return true;
}

// A fresh connection to the account's server, outside the pool: another
// server process than the one the pool's sessions may have.
imap::Session fresh(const accounts::Account& account) {
  return imap::connect(account, accounts::password(account.id));
}

// Whether message `uid` of `folder` carries `keyword` in another session
// than the one that moved it. Some servers keep only so many keyword names
// in a folder and hold the rest in the session alone (Dovecot's maildir
// without index files: 26, kept in the file names), so that the keyword is
// gone once the session ends. A check that cannot be made counts as kept.
bool kept_elsewhere(const accounts::Account& account, const std::string& folder, uint32_t uid,
                    const std::string& keyword) {
  try {
    imap::Session other = fresh(account);
    other.select(folder);
    const bool kept = carries(other, uid, keyword);
    other.sign_out();
    return kept;
  } catch (const Error&) {
    return true;
  }
}

// Moves message `uid` of `folder` back to `source`, as far as it can.
void put_back(const accounts::Account& account, const std::string& folder, uint32_t uid, const std::string& source) {
  try {
    imap::Session other = fresh(account);
    other.select(folder);
    imap::move(other, std::to_string(uid), source);
    other.sign_out();
  } catch (const Error&) {
  }
}

}  // namespace

std::string snooze_keyword(int64_t until) { return std::string(snooze_prefix) + std::to_string(until); }

void snooze(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid, int64_t until) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(needs_imap));
  if (until <= now()) throw Error(std::string(not_future));
  const std::string target = schedule::folder(pool, id, "snoozed");

  // A message in Snoozed without its wake time would never come back, so
  // the keyword must be seen to stick before the message moves.
  const std::string keyword = snooze_keyword(until);
  const std::string set = std::to_string(uid);
  auto [session, box] = mailbox::select_for_uid(pool, id, folder);
  if (!imap::keeps(box, keyword)) throw Error(std::string(not_kept));
  session.call("UID STORE " + set + " +FLAGS.SILENT (" + keyword + ")");
  if (!carries(session, uid, keyword)) throw Error(std::string(not_kept));
  pool.give_back(id, std::move(session));

  const std::optional<uint32_t> moved = mailbox::move_to(pool, id, folder, uid, target);
  if (moved && !kept_elsewhere(account, target, *moved, keyword)) {
    put_back(account, target, *moved, folder);
    throw Error(std::string(not_kept));
  }
}

}  // namespace corvelline::schedule
