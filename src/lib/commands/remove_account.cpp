#include "accounts/store.hpp"
#include "lib/commands.hpp"

namespace corvelline::commands {

Json remove_account(const Args& args, imap::Pool&) {
  auto id = args.required<std::string>("id");
  accounts::remove(id);
  return nullptr;
}

}  // namespace corvelline::commands
