#include <algorithm>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/listed.hpp"
#include "imap/move.hpp"
#include "imap/pool.hpp"
#include "imap/remove.hpp"
#include "imap/store.hpp"
#include "mailbox/selected.hpp"
#include "schedule/clock.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

namespace {

constexpr std::string_view not_kept = "the server would not keep the snooze time on this message";

// The UIDs a UID SEARCH answered, those below `lowest` left out: a search
// "UID n:*" also finds the highest UID of the folder when that is below n.
std::vector<uint32_t> found(const imap::Session::Reply& reply, uint32_t lowest) {
  if (reply.done.status != imap::Condition::Status::ok) imap::refused(reply.done);
  std::vector<uint32_t> out;
  for (const auto& r : reply.data)
    if (auto* s = std::get_if<imap::Search>(&r))
      for (uint32_t n : s->numbers)
        if (n >= lowest) out.push_back(n);
  return out;
}

// Where the moved message stands in the Snoozed folder, which this selects.
struct Landed {
  std::optional<uint32_t> uid;  // none where it cannot be told apart
  bool keyword = false;         // it carries the wake time
};
// `moved` is its UID there as the server named it, or "". Without it the
// message is found by a search among those that came in since the folder
// was opened before the move, whose UIDs start at `uid_next`: by its wake
// time, or else as the one message that came in.
Landed landed(imap::Session& session, const std::string& target, const std::string& moved, uint32_t uid_next,
              const std::string& keyword) {
  const std::string since = "UID " + std::to_string(uid_next) + ":*";
  if (!moved.empty()) {
    auto [box, reply] = session.select_and(target, "UID FETCH " + moved + " (UID FLAGS)");
    for (const auto& r : reply.data) {
      auto* f = std::get_if<imap::Fetch>(&r);
      if (f && f->uid && std::to_string(*f->uid) == moved)
        return {f->uid, imap::has(f->flags.value_or(std::vector<std::string>{}), keyword)};
    }
    return {};
  }
  auto [box, reply] = session.select_and(target, "UID SEARCH " + since + " KEYWORD " + keyword);
  std::vector<uint32_t> with = found(reply, uid_next);
  if (!with.empty()) return {*std::max_element(with.begin(), with.end()), true};
  std::vector<uint32_t> any = found(session.run("UID SEARCH " + since), uid_next);
  if (any.size() == 1) return {any.front(), false};
  return {};
}

// The wake time goes onto message `uid` of `folder` and the message into
// `target`, selected on `session` as `snoozed`; answers once the message
// with its wake time is seen there.
void snooze_on(imap::Pool& pool, const std::string& id, imap::Session& session, const imap::Mailbox& snoozed,
               const std::string& folder, uint32_t uid, const std::string& target, const std::string& keyword) {
  // A message in Snoozed without its wake time would never come back, so
  // both folders must say they keep the keyword before anything changes.
  if (!imap::keeps(snoozed, keyword)) throw Error(std::string(not_kept));
  const imap::Mailbox box = mailbox::select_for_uid(pool, id, session, folder);
  if (!imap::keeps(box, keyword)) throw Error(std::string(not_kept));
  const auto shown = imap::store_shown(session, uid, "+FLAGS.SILENT (" + keyword + ")");
  if (!shown) throw Error(std::string(imap::message_gone));
  if (!imap::has(*shown, keyword)) throw Error(std::string(not_kept));

  const std::string moved = imap::move(session, std::to_string(uid), target);
  const Landed at = landed(session, target, moved, snoozed.uid_next.value_or(1), keyword);
  if (at.keyword) return;
  if (!at.uid && !moved.empty()) throw Error(std::string(imap::message_gone));  // taken out again meanwhile
  // In Snoozed without its wake time: back to where it was.
  bool back = false;
  if (at.uid) {
    try {
      imap::move(session, std::to_string(*at.uid), folder);
      back = true;
    } catch (const Error& e) {
      if (!imap::is_refusal(e) && !imap::refused_here(e)) throw;
    }
  }
  if (!back) throw Error(std::string(not_kept) + " - the message was left in " + target);
  throw Error(std::string(not_kept));
}

}  // namespace

std::string snooze_keyword(int64_t until) { return std::string(snooze_prefix) + std::to_string(until); }

void snooze(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid, int64_t until) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(needs_imap));
  if (until <= now()) throw Error(std::string(not_future));
  const std::string target = schedule::folder(pool, id, "snoozed");
  auto [session, snoozed] = pool.take_selected(id, target);
  try {
    snooze_on(pool, id, session, snoozed, folder, uid, target, snooze_keyword(until));
  } catch (const Error& e) {
    // Refusals of ours leave the session as good as before.
    const std::string& m = e.message();
    if (imap::refused_here(e) || m.starts_with(not_kept) || m == imap::recreated)
      pool.give_back(id, std::move(session));
    throw;
  }
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::schedule
