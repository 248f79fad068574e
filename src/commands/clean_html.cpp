#include "commands/commands.hpp"
#include "parse/sanitise.hpp"

namespace corvelline::commands {

// HTML that the user pasted or dropped into the editor, cleaned by the same
// allow-list as the mail the reader shows, so that what is sent is what the
// editor showed.
Json clean_html(const Args& args, imap::Pool&) { return parse::sanitise(args.required<std::string>("html")); }

}  // namespace corvelline::commands
