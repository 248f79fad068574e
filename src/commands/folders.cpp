#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json folders(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  Json out = Json::array();
  for (const auto& f : mailbox::folders(pool, account)) out.push_back(imap::to_json(f));
  return out;
}

}  // namespace corvelline::commands
