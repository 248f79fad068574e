#include <algorithm>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "schedule/clock.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {

constexpr std::string_view not_kept = "the server would not keep the snooze time on this message";

bool has(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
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
  for (const auto& f : session.uid_fetch(set, "(UID FLAGS)"))
    if (f.uid == uid && !(f.flags && has(*f.flags, keyword))) throw Error(std::string(not_kept));
  pool.give_back(id, std::move(session));

  mailbox::move_to(pool, id, folder, uid, target);
}

}  // namespace corvelline::schedule
