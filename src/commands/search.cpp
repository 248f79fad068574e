#include "accounts/store.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "pop3/mailbox.hpp"

namespace corvelline::commands {

Json search(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto query = args.required<std::string>("query");
  const accounts::Account a = accounts::get(account);
  const std::vector<parse::Summary> rows =
      a.protocol == accounts::Protocol::pop3 ? pop3::search(a, query) : pool.search(account, folder, query);
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(parse::to_json(row));
  return out;
}

}  // namespace corvelline::commands
