#include "base/error.hpp"
#include "base/text.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json rename_folder(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto from = args.required<std::string>("from");
  auto to = args.required<std::string>("to");
  const std::string trimmed(text::trim(to));
  if (trimmed.empty()) throw Error("enter a folder name");
  mailbox::rename_folder(pool, account, from, trimmed);
  return nullptr;
}

}  // namespace corvelline::commands
