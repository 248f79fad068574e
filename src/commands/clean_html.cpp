#include "commands/commands.hpp"
#include "parse/sanitise.hpp"

namespace corvelline::commands {

// HTML that the user pasted or dropped into the editor, cleaned by the same
// allow-list as the mail the reader shows, so that what is sent is what the
// editor showed; null where the cleaner gives up (too deep, too large), as
// its source is not what the user meant to put in.
Json clean_html(const Args& args, imap::Pool&) {
  std::optional<std::string> clean = parse::sanitise_markup(args.required<std::string>("html"));
  if (!clean) return nullptr;
  return *std::move(clean);
}

}  // namespace corvelline::commands
