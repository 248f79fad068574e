#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/locks.hpp"
#include "base/text.hpp"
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
#include "smtp/address.hpp"
#include "smtp/send.hpp"
#include "smtp/sent.hpp"

namespace corvelline::schedule {

namespace {

// Passes for one account wait for each other, so that two of them never
// both deliver the same message.
KeyedMutex pass_locks;

// A delivery is bounded as the user's own Send is, by the silence of its
// link and the server's time to answer the end of its data, not as a
// whole: its claim is renewed meanwhile (`Renewal`). What makes a claim
// stale is then only the time the renewal of a new period takes, and, once
// the renewals ended with the delivery, the time to the step that settles
// the message (the \Deleted mark or the held keyword: at most a minute's
// wait and 30 seconds of new sessions): together well within the youngest
// age at which a claim counts as stale.
constexpr auto settling = std::chrono::seconds(90);
static_assert(std::chrono::seconds(claim_stale_after) - renewal_lag - settling >= std::chrono::minutes(5));

// A pass's claim on one message: the keywords to take off when it lets the
// message go (its own, those its renewal added, and the stale ones it
// found), and the renewal that keeps it fresh until then.
struct Claimed {
  std::vector<std::string> release;
  std::optional<Renewal> renewal;

  // Ends the renewal; the keywords to take off.
  std::vector<std::string> ended() {
    if (renewal) {
      for (auto& k : renewal->stop())
        if (std::find(release.begin(), release.end(), k) == release.end()) release.push_back(std::move(k));
      renewal.reset();
    }
    return release;
  }
};

// How many deliveries of a message with `flags` went out and were not
// taken (`parse::cut_keywords`).
size_t cut_tries(const std::vector<std::string>& flags) {
  size_t tries = 0;
  for (size_t i = 0; i < std::size(parse::cut_keywords); ++i)
    if (imap::has(flags, parse::cut_keywords[i])) tries = i + 1;
  return tries;
}

// What a pass reads of every message to judge it: the flags, and of the
// header only the fields that `parse::held` and `parse::send_at` read. A
// message is downloaded whole only once it is to be sent.
const std::string judged_items = "(UID FLAGS BODY.PEEK[HEADER.FIELDS (" + std::string(send_at_header) + " " +
                                 std::string(held_header) + ")])";

// The header fields a judging FETCH gave, or "".
std::string_view judged_fields(const imap::Fetch& f) {
  for (const auto& s : f.sections)
    if (s.data && s.name.size() >= 13 && text::iequals_ascii(std::string_view(s.name).substr(0, 13), "HEADER.FIELDS"))
      return *s.data;
  return {};
}

// The envelope of one stored message, each address as it is sent;
// recipients that are not bare addresses are dropped. When none is left,
// the error names the first that was dropped, and the message can never go
// (`*outcome`).
smtp::Envelope envelope(const accounts::Account& account, const std::vector<std::string>& recipients,
                        smtp::Outcome* outcome) {
  smtp::Envelope e{smtp::sender_address(account.email), {}};
  std::optional<std::string> dropped;
  for (const auto& r : recipients) {
    try {
      e.to.push_back(smtp::parse_address(r));
    } catch (const Error&) {
      if (!dropped) dropped = r;
    }
  }
  if (e.to.empty()) {
    *outcome = smtp::Outcome::refused;
    const std::string missing = "missing destination address, invalid envelope";
    if (dropped) throw Error("not a valid address: " + *dropped).context(missing);
    throw Error(missing);
  }
  return e;
}

// One sending pass over the Scheduled folder.
class Run {
 public:
  Run(imap::Pool& pool, const std::string& id, const std::vector<imap::Folder>& folders,
      const imap::Folder& scheduled, imap::Pool::Selected selected, std::optional<uint32_t> uid)
      : pool_(pool),
        id_(id),
        scheduled_(scheduled),
        sent_folder_(imap::find_role(folders, "sent")),
        account_(accounts::get(id)),
        session_(std::move(selected.session)),
        box_(selected.mailbox),
        pass_{pool, id, scheduled.name, session_},
        disposal_(pass_, folders),
        uid_(uid),
        claiming_(can_claim(box_)) {}

  Sent run();

 private:
  // How one message is handled.
  enum class Act { deliver, hold };
  void handle(uint32_t uid, const std::vector<std::string>& flags, Act act);
  void deliver(uint32_t uid, const std::vector<std::string>& flags, const Unwrapped& m, Claimed& claim);
  void hold(uint32_t uid, const std::vector<std::string>& flags, const Unwrapped& m, const std::string& why,
            std::vector<std::string> release);
  void keep(Error e, bool being_sent_now = false);

  imap::Pool& pool_;
  const std::string& id_;
  const imap::Folder& scheduled_;
  const imap::Folder* sent_folder_;
  const accounts::Account account_;
  imap::Session session_;
  imap::Mailbox box_;
  Pass pass_;
  Disposal disposal_;
  std::optional<uint32_t> uid_;
  bool claiming_;
  bool checked_ = false;
  bool broken_ = false;
  Sent done_;
  std::optional<Error> kept_;
};

void Run::keep(Error e, bool being_sent_now) {
  if (!kept_ || being_sent_now) kept_ = std::move(e);
}

Sent Run::run() {
  for (const auto& f : session_.uid_fetch(uid_ ? std::to_string(*uid_) : "1:*", judged_items)) {
    if (!f.uid) continue;
    const std::vector<std::string> flags = f.flags.value_or(std::vector<std::string>{});
    // Delivered by a pass that ended before its EXPUNGE: gone at this one's.
    if (imap::has(flags, "\\Deleted")) {
      disposal_.expunge_marked();
      continue;
    }
    const std::string_view fields = judged_fields(f);
    // A delivery cut short after the end of its data went out, which may
    // have arrived: it is held, saying so, and never made again by itself.
    const bool cut_short = imap::has(flags, parse::sending_keyword) && !imap::has(flags, parse::held_keyword);
    if (uid_) {
      handle(*f.uid, flags, Act::deliver);
    } else if (cut_short) {
      handle(*f.uid, flags, Act::hold);
    } else {
      // What the list shows as held goes only when the user says so.
      const int64_t send_at = parse::send_at(fields);
      if (parse::held(fields, flags).empty() && send_at != 0 && send_at <= now()) handle(*f.uid, flags, Act::deliver);
    }
    if (broken_) break;
  }
  if (!broken_) {
    try {
      disposal_.finish();
    } catch (const Error&) {
      broken_ = true;
    }
  }
  if (broken_)
    session_.close();
  else
    pool_.give_back(id_, std::move(session_));
  if (uid_ && kept_) throw std::move(*kept_);
  return done_;
}

void Run::handle(uint32_t uid, const std::vector<std::string>& flags, Act act) {
  // Something else in this process (a cancel) has it in hand.
  InHand hand(id_, scheduled_.name, uid);
  if (!hand) {
    keep(Error(std::string(being_sent)), true);
    return;
  }
  // A message that cannot be marked \Deleted would stay and go out again
  // at every pass.
  if (!checked_ && !imap::keeps(box_, "\\Deleted")) {
    pool_.give_back(id_, std::move(session_));
    throw Error("the server does not let messages be deleted from " + scheduled_.name +
                ", so scheduled messages cannot be sent");
  }
  checked_ = true;

  // Only the client whose claim holds acts; the others skip the message. A
  // claim left by a run that died is taken over once stale.
  Claimed claim;
  std::vector<std::string>& release = claim.release;
  if (claiming_) {
    if (claimed(flags, now())) {
      keep(Error(std::string(being_sent)), true);
      return;
    }
    release = claims(flags);
    const int64_t at = now();
    const std::string mine = claim_keyword(at);
    if (std::find(release.begin(), release.end(), mine) == release.end()) release.push_back(mine);
    const Claim got = schedule::claim(pass_, uid, mine);
    if (got == Claim::lost) {
      keep(Error(std::string(being_sent)), true);
      return;
    }
    if (got == Claim::refused) {
      claiming_ = false;
      release.clear();
    }
    // Fresh from here, however long the download and the delivery take.
    if (got == Claim::won) claim.renewal.emplace(pass_, uid, mine, at);
  }

  // Now the whole message, judged again on its whole header as the list
  // row judges it.
  const std::string set = std::to_string(uid);
  const std::string* body = nullptr;
  std::vector<imap::Fetch> whole;
  try {
    whole = session_.uid_fetch(set, "(UID BODY.PEEK[])");
  } catch (const Error&) {
    broken_ = true;
    take_off(pass_, uid, claim.ended());
    return;
  }
  for (const auto& f : whole)
    if (f.uid == uid) body = f.section("");
  const Unwrapped m = body ? unwrap_scheduled(*body) : Unwrapped{};
  const bool held = body && !parse::held(*body, flags).empty();
  if (!body || (!uid_ && act == Act::deliver && (held || m.send_at == 0 || m.send_at > now()))) {
    take_off(pass_, uid, claim.ended());
    return;
  }
  if (act == Act::hold)
    hold(uid, flags, m, std::string(parse::may_have_been_delivered), claim.ended());
  else
    deliver(uid, flags, m, claim);
}

void Run::deliver(uint32_t uid, const std::vector<std::string>& flags, const Unwrapped& m, Claimed& claim) {
  const bool was_marked = imap::has(flags, parse::sending_keyword);
  bool marked = false;
  // Whether some of its data went out, and whether the delivery was
  // stopped before the end because the claim lapsed.
  bool data_out = false;
  bool lapsed = false;
  smtp::Outcome outcome = smtp::Outcome::not_taken;
  try {
    const smtp::Envelope to = envelope(account_, m.recipients, &outcome);
    const std::string password = accounts::password(id_);
    smtp::send_raw(account_, password, to, m.message, &outcome, [&](smtp::Client& client) {
      client.before_data = [&] { data_out = true; };
      // Marked as on its way just before the end of its data goes out: if
      // nothing after that is heard of, it may have arrived, and no pass
      // sends it again by itself. A server that will not keep the mark is
      // one without claims; a session lost while the data went out (it
      // was idle all along) is replaced. A claim that was not fresh all
      // along may have been taken over by another copy, which then sends
      // the message: this delivery ends before the end of the data.
      client.before_end = [&] {
        if (!claiming_) return;
        if (claim.renewal && !claim.renewal->holds()) {
          lapsed = true;
          throw Error(std::string(claim_lapsed));
        }
        marked = true;
        const std::string mark = "+FLAGS.SILENT (" + std::string(parse::sending_keyword) + ")";
        try {
          session_.uid_store(std::to_string(uid), mark);
        } catch (const Error& e) {
          if (!imap::is_refusal(e)) store_surely(pass_, uid, mark);
        }
      };
    });
  } catch (Error& e) {
    const std::string why = err(e);
    keep(std::move(e));
    std::vector<std::string> release = claim.ended();
    // The mark comes off again where the message surely did not arrive.
    if (marked && !was_marked && outcome != smtp::Outcome::unconfirmed)
      release.emplace_back(parse::sending_keyword);
    // Not delivered and it may go later, or never sent by itself anyway
    // (no send time): the claim comes off.
    if (outcome == smtp::Outcome::not_taken || m.send_at == 0) {
      // Each try whose data went out spends the link on the message again:
      // after the last of the marks that count them (at once where none
      // can be kept), it is held, and only the user sends it again. One
      // held already stays as it was.
      const bool held = !m.held.empty() || !parse::held({}, flags).empty();
      if (data_out && !lapsed && m.send_at != 0 && !held) {
        const size_t tries = cut_tries(flags) + 1;
        if (!claiming_ || tries > std::size(parse::cut_keywords)) {
          hold(uid, flags, m, std::string(parse::cut_off) + ": " + why, std::move(release));
          return;
        }
        store_surely(pass_, uid, "+FLAGS.SILENT (" + std::string(parse::cut_keywords[tries - 1]) + ")");
      }
      take_off(pass_, uid, release);
      return;
    }
    // Refused for good, or perhaps delivered: trying again by itself would
    // fail again, or send it twice.
    hold(uid, flags, m, why, std::move(release));
    return;
  }
  claim.ended();
  // Out of the folder before the Sent copy: a copy that loses the
  // connection must not leave a delivered message looking undelivered. A
  // lost session does not keep it from going.
  disposal_.remove(uid);
  ++done_.sent;
  if (sent_folder_ && smtp::wants_sent_copy(account_)) {
    try {
      session_.append(sent_folder_->name, smtp::sent_copy_flags, m.message);
    } catch (const Error& e) {
      // Only a refusal leaves the session usable. On a broken one no
      // further message could be marked after its delivery, so the pass
      // ends here; later passes skip what was marked.
      if (!imap::is_refusal(e)) broken_ = true;
    }
  }
}

void Run::hold(uint32_t uid, const std::vector<std::string>& flags, const Unwrapped& m, const std::string& why,
               std::vector<std::string> release) {
  ++done_.held;
  // From here on, whatever else fails, no pass sends it by itself: the
  // keyword can always be set where claims can be made.
  if (claiming_) store_surely(pass_, uid, "+FLAGS.SILENT (" + std::string(parse::held_keyword) + ")");
  // Then a copy that says why, in place of the message. It goes in before
  // the message goes, so that the message is never lost.
  try {
    session_.append(scheduled_.name, copy_flags(flags, parse::held_keyword),
                    scheduled_header(m.send_at, m.recipients, why) + m.message);
  } catch (const Error& e) {
    if (!imap::is_refusal(e)) {
      broken_ = true;
      return;
    }
    // No room for the copy (a full mailbox): the keyword alone holds the
    // message, which no longer needs a claim.
    take_off(pass_, uid, release);
    return;
  }
  disposal_.remove(uid);
}

}  // namespace

Sent send_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return {};
  std::lock_guard one_pass(pass_locks[id]);

  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* scheduled = imap::find_role(folders, "scheduled");
  if (!scheduled) return {};

  auto selected = uid ? mailbox::select_for_uid(pool, id, scheduled->name) : pool.take_selected(id, scheduled->name);
  if (selected.mailbox.exists == 0) {
    pool.give_back(id, std::move(selected.session));
    return {};
  }
  return Run(pool, id, folders, *scheduled, std::move(selected), uid).run();
}

}  // namespace corvelline::schedule
