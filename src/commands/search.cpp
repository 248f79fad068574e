#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json search(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto query = args.required<std::string>("query");
  Json out = Json::array();
  for (const auto& row : mailbox::search(pool, account, folder, query)) out.push_back(parse::to_json(row));
  return out;
}

}  // namespace corvelline::commands
