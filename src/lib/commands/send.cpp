#include <string>

#include "accounts/store.hpp"
#include "imap/pool.hpp"
#include "lib/commands.hpp"
#include "lib/error.hpp"
#include "smtp/message.hpp"
#include "smtp/send.hpp"
#include "smtp/sent.hpp"

namespace corvelline::commands {

namespace {

// APPEND on the account's pooled session; a failed one is not given back.
void append(imap::Pool& pool, const std::string& id, const std::string& folder, std::string_view flags,
            std::string_view message) {
  imap::Session session = pool.take(id);
  session.append(folder, flags, message);
  pool.give_back(id, std::move(session));
}

// \Answered on one message (UID STORE +FLAGS.SILENT); POP3 keeps no such mark.
void mark_answered(imap::Pool& pool, const accounts::Account& account, const std::string& folder, uint32_t uid) {
  if (account.protocol == accounts::Protocol::pop3) return;
  imap::Session session = pool.take(account.id);
  session.select(folder);
  session.uid_store(std::to_string(uid), "+FLAGS.SILENT (\\Answered)");
  pool.give_back(account.id, std::move(session));
}

}  // namespace

Json send(const Args& args, imap::Pool& pool) {
  auto id = args.required<std::string>("account");
  auto draft = args.required<smtp::Draft>("draft");
  auto reply_to_uid = args.optional<uint32_t>("replyToUid");
  auto reply_folder = args.optional<std::string>("replyFolder");

  const accounts::Account account = accounts::get(id);
  const std::string password = accounts::password(id);
  const smtp::Message message = smtp::build(account, draft);
  // Formatted once: these bytes are delivered and filed in Sent alike.
  const std::string bytes = message.format();
  smtp::send_raw(account, password, message.envelope, bytes);

  // Follow-ups: best effort, their failures never reach the page.
  if (smtp::wants_sent_copy(account)) {
    try {
      if (auto folder = pool.role_folder(id, "sent")) append(pool, id, *folder, smtp::sent_copy_flags, bytes);
    } catch (const Error&) {
    }
  }
  if (reply_to_uid && reply_folder) {
    try {
      mark_answered(pool, account, *reply_folder, *reply_to_uid);
    } catch (const Error&) {
    }
  }
  return nullptr;
}

}  // namespace corvelline::commands
