#include "lib/commands.hpp"

namespace corvelline::commands {

Json send(const Args& args, imap::Pool&) {
  [[maybe_unused]] auto account = args.required<std::string>("account");
  [[maybe_unused]] auto draft = args.required<Json>("draft");
  [[maybe_unused]] auto reply_to_uid = args.optional<uint32_t>("replyToUid");
  [[maybe_unused]] auto reply_folder = args.optional<std::string>("replyFolder");
  not_built(args);
}

}  // namespace corvelline::commands
