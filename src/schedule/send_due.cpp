#include <mutex>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/locks.hpp"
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

// The envelope of one stored message, each address as it is sent;
// recipients that are not bare addresses are dropped. When none is left,
// the error names the first that was dropped.
smtp::Envelope envelope(const accounts::Account& account, const std::vector<std::string>& recipients) {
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

}  // namespace

uint32_t send_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid) {
  if (accounts::get(id).protocol == accounts::Protocol::pop3) return 0;
  std::lock_guard one_pass(pass_locks[id]);

  const auto folders = mailbox::folders(pool, id);
  const imap::Folder* scheduled = imap::find_role(folders, "scheduled");
  if (!scheduled) return 0;
  const imap::Folder* sent = imap::find_role(folders, "sent");
  const accounts::Account account = accounts::get(id);

  auto [session, box] =
      uid ? mailbox::select_for_uid(pool, id, scheduled->name) : pool.take_selected(id, scheduled->name);
  if (box.exists == 0) {
    pool.give_back(id, std::move(session));
    return 0;
  }
  bool claiming = can_claim(box);
  const auto fetched = session.uid_fetch(uid ? std::to_string(*uid) : "1:*", "(UID FLAGS BODY.PEEK[])");
  const Pass pass{pool, id, scheduled->name, session};

  // Each claim keyword name stays in the folder's list of keyword names,
  // which servers keep short (Dovecot's maildir writes only 26 of them
  // into its file names): one name serves the claims of a pass for a
  // minute, after which a claim made with it would look older than it is.
  std::string mine;
  int64_t mine_at = 0;

  uint32_t count = 0;
  std::optional<Error> kept;
  bool checked = false;
  bool broken = false;
  for (const auto& f : fetched) {
    const std::string* body = f.section("");
    if (!f.uid || !body) continue;
    // Already delivered by a pass that lost its connection before EXPUNGE.
    if (f.flags && imap::has(*f.flags, "\\Deleted")) continue;
    Unwrapped m = unwrap_scheduled(*body);
    if (!uid && (m.send_at == 0 || m.send_at > now())) continue;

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
    std::vector<std::string> release;
    if (claiming) {
      const std::vector<std::string> flags = f.flags.value_or(std::vector<std::string>{});
      if (claimed(flags, now())) continue;
      release = claims(flags);
      if (mine.empty() || now() - mine_at >= 60) {
        mine_at = now();
        mine = claim_keyword(mine_at);
      }
      release.push_back(mine);
      const Claim got = claim(pass, *f.uid, mine);
      if (got == Claim::lost) continue;
      if (got == Claim::refused) {
        claiming = false;
        release.clear();
      }
    }

    bool unsure = false;
    try {
      const smtp::Envelope to = envelope(account, m.recipients);
      const std::string password = accounts::password(id);
      smtp::send_raw(account, password, to, m.message, &unsure);
    } catch (Error& e) {
      if (!kept) kept = std::move(e);
      // Not delivered: free it for the next pass. A delivery cut after the
      // message went out may have arrived all the same; its claim stays,
      // so that it is tried again only once the claim is stale.
      if (!release.empty() && !unsure) store_surely(pass, *f.uid, "-FLAGS.SILENT " + flag_list(release));
      continue;
    }
    // Marked before the Sent copy: a copy that loses the connection must
    // not leave a delivered message looking undelivered. A lost session
    // does not keep the mark from being stored.
    store_surely(pass, *f.uid, "+FLAGS.SILENT (\\Deleted)");
    ++count;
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
  if (broken) {
    session.close();
    return count;
  }
  if (count > 0) session.expunge();
  pool.give_back(id, std::move(session));
  if (uid && kept) throw std::move(*kept);
  return count;
}

}  // namespace corvelline::schedule
