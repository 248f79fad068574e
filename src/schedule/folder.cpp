#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "schedule/schedule.hpp"

namespace corvelline::schedule {

std::string folder(imap::Pool& pool, const std::string& id, std::string_view role) {
  if (auto name = mailbox::role_folder(pool, id, role)) return *name;
  throw Error("this account has no " + std::string(role) + " folder");
}

}  // namespace corvelline::schedule
