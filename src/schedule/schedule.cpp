#include "schedule/schedule.hpp"

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "schedule/clock.hpp"
#include "schedule/stored.hpp"
#include "smtp/message.hpp"

namespace corvelline::schedule {

void schedule(imap::Pool& pool, const std::string& id, const smtp::Draft& draft, int64_t send_at) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(needs_imap));
  if (send_at <= now()) throw Error(std::string(not_future));
  const smtp::Message message = smtp::build(account, draft);
  const std::string stored = wrap_scheduled(send_at, message.envelope.to, message.format());
  const std::string target = folder(pool, id, "scheduled");
  mailbox::append(pool, id, target, stored, "(\\Seen)");
}

}  // namespace corvelline::schedule
