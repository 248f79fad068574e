#include "accounts/store.hpp"
#include "base/error.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::mailbox {

namespace {

// `folders` with the refusal of the listing it answers.
imap::Listing listing(imap::Pool& pool, const std::string& id) {
  const accounts::Account account = accounts::get(id);
  if (account.protocol == accounts::Protocol::pop3) {
    imap::Listing inbox;
    inbox.folders.push_back(imap::Folder{"INBOX", "inbox", "/"});
    return inbox;
  }
  imap::Session session = pool.take(id);
  imap::Listing out = imap::list_with_special(session);
  pool.give_back(id, std::move(session));
  imap::sort(out.folders);
  return out;
}

}  // namespace

std::vector<imap::Folder> folders(imap::Pool& pool, const std::string& id) { return listing(pool, id).folders; }

std::optional<std::string> role_folder(imap::Pool& pool, const std::string& id, std::string_view role) {
  imap::Listing l = listing(pool, id);
  if (l.refusal) {
    try {
      imap::refused(*l.refusal);
    } catch (Error& e) {
      throw e.context("the server would not list the folders");
    }
  }
  if (const imap::Folder* f = imap::find_role(l.folders, role)) return f->name;
  return std::nullopt;
}

}  // namespace corvelline::mailbox
