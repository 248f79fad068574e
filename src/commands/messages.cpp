#include <algorithm>

#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "commands/where.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json messages(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto before = args.required<uint32_t>("before");
  auto limit = args.required<uint32_t>("limit");
  auto below = args.optional<uint32_t>("below");
  // Read before the rows: an edit of the account in between leaves the rows
  // with an older `where`, which commands on them are refused for.
  std::string where = commands::where(account);
  auto w = mailbox::window(pool, account, folder, before, std::clamp<uint32_t>(limit, 1, 200), below);
  return to_json(Page{std::move(w.items), w.total, w.next, std::move(where)});
}

}  // namespace corvelline::commands
