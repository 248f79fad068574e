#include "imap/pool.hpp"
#include "lib/commands.hpp"

namespace corvelline::commands {

Json unread(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  return pool.unread_count(account, folder);
}

}  // namespace corvelline::commands
