#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::mailbox {

void append(imap::Pool& pool, const std::string& id, const std::string& folder, std::string_view message,
            std::string_view flags) {
  imap::Session session = pool.take(id);
  session.append(folder, flags, message);
  pool.give_back(id, std::move(session));
}

}  // namespace corvelline::mailbox
