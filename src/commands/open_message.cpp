#include "base/error.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "parse/full.hpp"

namespace corvelline::commands {

Json open_message(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  auto mark_read = args.optional<bool>("markRead");
  const std::string raw = mailbox::raw(pool, account, folder, uid, mark_read.value_or(true));
  auto full = parse::full(uid, raw);
  if (!full) throw Error("could not read this message");
  return parse::to_json(std::move(*full));
}

}  // namespace corvelline::commands
