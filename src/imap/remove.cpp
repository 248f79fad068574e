#include "imap/remove.hpp"

#include "base/error.hpp"
#include "imap/move.hpp"
#include "imap/store.hpp"

namespace corvelline::imap {

void check_removable(const Mailbox& box) {
  if (box.read_only) throw Error(std::string(read_only));
  if (!keeps(box, "\\Deleted")) throw Error(std::string(keeps_no_deletions));
}

bool refused_here(const Error& e) {
  const std::string& m = e.message();
  return m == read_only || m == keeps_no_deletions || m.starts_with(not_removed) || m == message_gone ||
         m == not_moved;
}

Removed expunge_marked(Session& session, std::string_view set) {
  Removed out;
  try {
    if (session.supports("UIDPLUS")) {
      out.answer = session.uid_expunge(set).describe();
    } else {
      // The window between this search and the EXPUNGE is as small as the
      // protocol allows without UIDPLUS.
      if (!session.uid_search("DELETED NOT UID " + std::string(set)).empty()) {
        out.how = Removal::left_marked;
        return out;
      }
      out.answer = session.expunge().describe();
    }
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
    out.answer = e.message();
  }
  std::string left;
  for (uint32_t uid : session.uid_search("UID " + std::string(set)))
    left += (left.empty() ? "" : ",") + std::to_string(uid);
  if (left.empty()) return out;
  session.uid_store(left, "-FLAGS.SILENT (\\Deleted)");
  out.how = Removal::refused;
  return out;
}

}  // namespace corvelline::imap
