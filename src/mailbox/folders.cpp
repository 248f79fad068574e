#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::mailbox {

std::vector<imap::Folder> folders(imap::Pool& pool, const std::string& id) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) return {imap::Folder{"INBOX", "inbox", "/"}};
  imap::Session session = pool.take(id);
  imap::Listing listing = imap::list_with_special(session);
  pool.give_back(id, std::move(session));
  if (listing.refusal) {
    // The folders before the refusal are not all there are: no role is
    // taken for missing on them, and none is made.
    try {
      imap::refused(*listing.refusal);
    } catch (Error& e) {
      throw e.context("the server would not list the folders");
    }
  }
  imap::sort(listing.folders);
  return std::move(listing.folders);
}

std::optional<std::string> role_folder(imap::Pool& pool, const std::string& id, std::string_view role) {
  const std::vector<imap::Folder> list = folders(pool, id);
  if (const imap::Folder* f = imap::find_role(list, role)) return f->name;
  return std::nullopt;
}

}  // namespace corvelline::mailbox
