#include <algorithm>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/kept.hpp"
#include "mailbox/mailbox.hpp"
#include "mailbox/selected.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::mailbox {

namespace {

constexpr std::string_view kNotFound = "message not found - it may have been moved or deleted";

// UID FETCH of `items` for `uid` on the session of `s`, which then goes
// back to the pool; the responses.
std::vector<imap::Fetch> fetch(imap::Pool& pool, const std::string& id, imap::Pool::Selected& s, uint32_t uid,
                               std::string_view items) {
  std::vector<imap::Fetch> fetched = s.session.uid_fetch(std::to_string(uid), items);
  pool.give_back(id, std::move(s.session));
  return fetched;
}

// The message's bytes among `fetched`; fails when there are none.
std::string body(std::vector<imap::Fetch>& fetched) {
  for (auto& f : fetched) {
    for (auto& s : f.sections)
      if (s.name.empty() && s.data) return std::move(*s.data);
  }
  throw Error(std::string(kNotFound));
}

}  // namespace

std::string raw(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid,
                bool mark_read) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return pop3::raw(account, uid, mark_read);
  imap::Pool::Selected s = select_for_uid(pool, id, folder);
  auto fetched = fetch(pool, id, s, uid, mark_read ? "(UID BODY[])" : "(UID BODY.PEEK[])");
  return body(fetched);
}

std::optional<parse::File> attachment(imap::Pool& pool, const std::string& id, const std::string& folder,
                                      uint32_t uid, uint64_t index) {
  const accounts::Account account = accounts::get(id);
  std::shared_ptr<Kept::Message> message;
  std::string name;
  std::optional<std::string> raw;
  if (account.protocol == accounts::Protocol::pop3) {
    raw = pop3::raw_unless(account, uid, [&](const std::string& held) {
      name = "pop3\n" + held;
      message = kept().find(account, name);
      return message != nullptr;
    });
  } else {
    imap::Pool::Selected s = select_for_uid(pool, id, folder);
    // A uid names one message for good only within one UIDVALIDITY.
    if (auto validity = s.mailbox.uid_validity) {
      name = "imap\n" + std::to_string(*validity) + "\n" + std::to_string(uid) + "\n" + folder;
      message = kept().find(account, name);
    }
    if (message) {
      // Kept: only whether the folder still holds it is asked.
      auto fetched = fetch(pool, id, s, uid, "(UID)");
      if (std::none_of(fetched.begin(), fetched.end(), [&](const imap::Fetch& f) { return f.uid == uid; }))
        throw Error(std::string(kNotFound));
    } else {
      auto fetched = fetch(pool, id, s, uid, "(UID BODY.PEEK[])");
      raw = body(fetched);
    }
  }
  if (!message) {
    auto read = parse::Attachments::read(std::move(*raw));
    if (!read) return std::nullopt;
    message = name.empty() ? std::make_shared<Kept::Message>(std::move(read))
                           : kept().keep(account, std::move(name), std::move(read));
  }
  return message->file(index);
}

void forget_kept(const std::string& id) { kept().forget(id); }

}  // namespace corvelline::mailbox
