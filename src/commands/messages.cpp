#include <algorithm>

#include "commands/commands.hpp"
#include "commands/records.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json messages(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto before = args.required<uint32_t>("before");
  auto limit = args.required<uint32_t>("limit");
  auto [items, total] = mailbox::messages(pool, account, folder, before, std::clamp<uint32_t>(limit, 1, 200));
  return to_json(Page{std::move(items), total});
}

}  // namespace corvelline::commands
