#include "base/error.hpp"
#include "base/text.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json create_folder(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto name = args.required<std::string>("name");
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) throw Error("enter a folder name");
  mailbox::create_folder(pool, account, trimmed);
  return nullptr;
}

}  // namespace corvelline::commands
