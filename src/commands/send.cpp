#include <string>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "smtp/message.hpp"
#include "smtp/send.hpp"
#include "smtp/sent.hpp"

namespace corvelline::commands {

Json send(const Args& args, imap::Pool& pool) {
  auto id = args.required<std::string>("account");
  // Taken, not copied: attachment data may be tens of megabytes.
  auto draft = args.take<smtp::Draft>("draft");
  auto reply_to_uid = args.optional<uint32_t>("replyToUid");
  auto reply_folder = args.optional<std::string>("replyFolder");
  // Where the replied-to message was listed (`commands::where`).
  auto reply_where = args.optional<std::string>("replyWhere");

  const accounts::Account account = accounts::get(id);
  const std::string password = accounts::password(id);
  // Formatted once, and the built parts let go of before delivery: these
  // bytes are delivered and filed in Sent alike.
  smtp::Envelope envelope;
  std::string bytes;
  {
    const smtp::Message message = smtp::build(account, std::move(draft));
    envelope = message.envelope;
    bytes = message.format();
  }
  smtp::send_raw(account, password, envelope, bytes);

  // Follow-ups: best effort, their failures never reach the page.
  if (smtp::wants_sent_copy(account)) {
    try {
      if (auto folder = mailbox::role_folder(pool, id, "sent")) mailbox::append(pool, id, *folder, bytes, smtp::sent_copy_flags);
    } catch (const Error&) {
    }
  }
  // A uid listed from another mailbox than the one the account reaches now
  // names another message there, or none.
  if (reply_to_uid && reply_folder && (!reply_where || *reply_where == accounts::mailbox_key(account))) {
    try {
      mailbox::set_flag(pool, id, *reply_folder, *reply_to_uid, "\\Answered", true);
    } catch (const Error&) {
    }
  }
  return nullptr;
}

}  // namespace corvelline::commands
