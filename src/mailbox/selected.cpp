#include "mailbox/selected.hpp"

#include "base/error.hpp"

namespace corvelline::mailbox {

namespace {

// `take_selected`, then `judge` on the folder's UIDVALIDITY; the session
// goes back to the pool when it fails.
template <class Judge>
imap::Pool::Selected selected(imap::Pool& pool, const std::string& id, const std::string& folder, Judge&& judge) {
  imap::Pool::Selected s = pool.take_selected(id, folder);
  try {
    judge(s.mailbox.uid_validity);
  } catch (const Error&) {
    pool.give_back(id, std::move(s.session));
    throw;
  }
  return s;
}

}  // namespace

imap::Pool::Selected select_to_list(imap::Pool& pool, const std::string& id, const std::string& folder) {
  return selected(pool, id, folder, [&](auto v) { pool.listed().list(id, folder, v); });
}

imap::Pool::Selected select_for_uid(imap::Pool& pool, const std::string& id, const std::string& folder) {
  return selected(pool, id, folder, [&](auto v) { pool.listed().check(id, folder, v); });
}

imap::Mailbox select_for_uid(imap::Pool& pool, const std::string& id, imap::Session& session,
                             const std::string& folder) {
  imap::Mailbox box = session.select(folder);
  pool.listed().check(id, folder, box.uid_validity);
  return box;
}

}  // namespace corvelline::mailbox
