#include "commands/commands.hpp"
#include "imap/pool.hpp"

namespace corvelline::commands {

Json delete_folder(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto name = args.required<std::string>("name");
  pool.delete_folder(account, name);
  return nullptr;
}

}  // namespace corvelline::commands
