#include "base/error.hpp"
#include "commands/commands.hpp"
#include "commands/downloads.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::commands {

Json save_attachment(const Args& args, imap::Pool& pool) {
  auto account = args.required<std::string>("account");
  auto folder = args.required<std::string>("folder");
  auto uid = args.required<uint32_t>("uid");
  auto index = args.required<uint64_t>("index");
  auto file = mailbox::attachment(pool, account, folder, uid, index);
  if (!file) throw Error("attachment not found");
  const auto downloads = downloads_folder();
  const auto path = with_context("could not save the attachment",
                                 [&] { return save_new_file(downloads, download_name(file->name), file->content); });
  return valid_utf8(path.string());
}

}  // namespace corvelline::commands
