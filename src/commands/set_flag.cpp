#include "base/error.hpp"
#include "commands/commands.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json set_flag(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  auto flag = args.required<std::string>("flag");
  auto on = args.required<bool>("on");
  std::string imap_flag;
  if (flag == "seen") {
    imap_flag = "\\Seen";
  } else if (flag == "flagged") {
    imap_flag = "\\Flagged";
  } else if (flag == "answered") {
    imap_flag = "\\Answered";
  } else {
    throw Error("unknown flag");
  }
  mailbox::set_flag(pool, account, folder, uid, imap_flag, on);
  return nullptr;
}

}  // namespace corvelline::commands
