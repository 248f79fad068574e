#include "schedule/schedule.hpp"

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "schedule/clock.hpp"
#include "schedule/stored.hpp"
#include "smtp/message.hpp"

namespace corvelline::schedule {

void schedule(imap::Pool& pool, const std::string& id, smtp::Draft draft, int64_t send_at) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) throw Error(std::string(needs_imap));
  if (send_at <= now()) throw Error(std::string(not_future));
  std::string stored;
  {
    // Built once and written straight behind the two lines.
    const smtp::Message message = smtp::build(account, std::move(draft));
    stored = scheduled_header(send_at, message.envelope.to);
    message.format_to(stored);
  }
  const std::string target = folder(pool, id, "scheduled");
  mailbox::append(pool, id, target, stored, "(\\Seen)");
}

}  // namespace corvelline::schedule
