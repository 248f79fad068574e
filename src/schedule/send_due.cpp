#include <algorithm>
#include <chrono>
#include <mutex>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/locks.hpp"
#include "base/text.hpp"
#include "imap/folder.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "schedule/claim.hpp"
#include "schedule/clock.hpp"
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

// The longest a delivery of a claimed message may take, from connecting to
// the reply to the end of its data: with the claim before it and the
// \Deleted mark after it (at most a minute's wait and 30 seconds of new
// sessions), well within the youngest age at which a claim counts as stale.
constexpr auto delivery_limit = std::chrono::minutes(4);
static_assert(std::chrono::seconds(claim_stale_after) - delivery_limit >= std::chrono::minutes(5));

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

std::string flag_list(const std::vector<std::string>& flags) {
  std::string out;
  for (const auto& f : flags) out += (out.empty() ? "" : " ") + f;
  return "(" + out + ")";
}

// The flags a held message keeps: the user's, without claims and the
// server's own.
std::vector<std::string> kept_flags(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (!text::iequals_ascii(f, "\\Deleted") && !text::iequals_ascii(f, "\\Recent") && claims({f}).empty())
      out.push_back(f);
  return out;
}

}  // namespace

Sent send_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return {};
  std::lock_guard one_pass(pass_locks[id]);

  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* scheduled = imap::find_role(folders, "scheduled");
  if (!scheduled) return {};
  const imap::Folder* sent = imap::find_role(folders, "sent");
  const accounts::Account account = accounts::get(id);

  auto [session, box] =
      uid ? mailbox::select_for_uid(pool, id, scheduled->name) : pool.take_selected(id, scheduled->name);
  if (box.exists == 0) {
    pool.give_back(id, std::move(session));
    return {};
  }
  bool claiming = can_claim(box);
  const auto fetched = session.uid_fetch(uid ? std::to_string(*uid) : "1:*", "(UID FLAGS BODY.PEEK[])");
  const Pass pass{pool, id, scheduled->name, session};

  Sent done;
  std::optional<Error> kept;
  bool checked = false;
  bool broken = false;
  for (const auto& f : fetched) {
    const std::string* body = f.section("");
    if (!f.uid || !body) continue;
    // Already delivered by a pass that lost its connection before EXPUNGE.
    if (f.flags && imap::has(*f.flags, "\\Deleted")) continue;
    Unwrapped m = unwrap_scheduled(*body);
    // A held message goes only when the user says so.
    if (!uid && (m.send_at == 0 || m.send_at > now() || !m.held.empty())) continue;

    // A message that cannot be marked \Deleted would stay and go out
    // again at every pass.
    if (!checked && !imap::keeps(box, "\\Deleted")) {
      pool.give_back(id, std::move(session));
      throw Error("the server does not let messages be deleted from " + scheduled->name +
                  ", so scheduled messages cannot be sent");
    }
    checked = true;

    // Only the client whose claim holds delivers; the others skip the
    // message. A claim left by a run that died is taken over once stale.
    const std::vector<std::string> flags = f.flags.value_or(std::vector<std::string>{});
    std::vector<std::string> release;
    if (claiming) {
      if (claimed(flags, now())) continue;
      release = claims(flags);
      const std::string mine = claim_keyword(now());
      if (std::find(release.begin(), release.end(), mine) == release.end()) release.push_back(mine);
      const Claim got = claim(pass, *f.uid, mine);
      if (got == Claim::lost) continue;
      if (got == Claim::refused) {
        claiming = false;
        release.clear();
      }
    }

    smtp::Outcome outcome = smtp::Outcome::not_taken;
    try {
      const smtp::Envelope to = envelope(account, m.recipients, &outcome);
      const std::string password = accounts::password(id);
      smtp::send_raw(account, password, to, m.message, &outcome, delivery_limit);
    } catch (Error& e) {
      const std::string why = err(e);
      if (!kept) kept = std::move(e);
      // Not delivered and it may go later, or never sent by itself anyway
      // (no send time): the claim comes off.
      if (outcome == smtp::Outcome::not_taken || m.send_at == 0) {
        if (!release.empty()) store_surely(pass, *f.uid, "-FLAGS.SILENT " + flag_list(release));
        continue;
      }
      // Refused for good, or perhaps delivered: trying again by itself
      // would fail again, or send it twice. It stays, held, saying why,
      // until the user sends it now or cancels it. The held copy goes in
      // before the message is marked, so that it is never lost; a pass that
      // cannot store it leaves the message claimed.
      try {
        session.append(scheduled->name, flag_list(kept_flags(flags)),
                       scheduled_header(m.send_at, m.recipients, why) + m.message);
      } catch (const Error& append) {
        if (imap::is_refusal(append)) continue;
        broken = true;
        break;
      }
      store_surely(pass, *f.uid, "+FLAGS.SILENT (\\Deleted)");
      ++done.held;
      continue;
    }
    // Marked before the Sent copy: a copy that loses the connection must
    // not leave a delivered message looking undelivered. A lost session
    // does not keep the mark from being stored.
    store_surely(pass, *f.uid, "+FLAGS.SILENT (\\Deleted)");
    ++done.sent;
    if (sent && smtp::wants_sent_copy(account)) {
      try {
        session.append(sent->name, smtp::sent_copy_flags, m.message);
      } catch (const Error& e) {
        // Only a refusal leaves the session usable. On a broken one no
        // further message could be marked after its delivery, so the pass
        // ends here; later passes skip what was marked.
        if (!imap::is_refusal(e)) {
          broken = true;
          break;
        }
      }
    }
  }
  // An EXPUNGE that fails leaves the delivered messages marked \Deleted:
  // left out of the lists and of every pass, and gone with a later
  // EXPUNGE. They were delivered all the same, so the pass says so.
  if (!broken && done.sent + done.held > 0) {
    try {
      session.expunge();
    } catch (const Error& e) {
      broken = !imap::is_refusal(e);
    }
  }
  if (broken)
    session.close();
  else
    pool.give_back(id, std::move(session));
  if (uid && kept) throw std::move(*kept);
  return done;
}

}  // namespace corvelline::schedule
