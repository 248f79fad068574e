#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

void move(Session& session, const std::string& set, const std::string& target, bool* copying) {
  if (copying) *copying = false;
  try {
    session.uid_move(set, target);
    return;
  } catch (const Error& e) {
    if (!is_refusal(e) && !e.message().starts_with("validate: ")) throw;
  }
  if (copying) *copying = true;
  session.uid_copy(set, target);
  session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
  session.expunge();
}

}  // namespace corvelline::imap
