#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

void move(Session& session, const std::string& set, const std::string& target) {
  try {
    session.uid_move(set, target);
  } catch (const Error&) {
    session.uid_copy(set, target);
    session.uid_store(set, "+FLAGS.SILENT (\\Deleted)");
    session.expunge();
  }
}

}  // namespace corvelline::imap
