// Sessions with a folder selected for its list rows, or for a message the
// page knows by a uid from such a list. Both follow the pool's rule (a
// failed SELECT lets the session go) and keep the session when they refuse.
#pragma once

#include <string>

#include "imap/pool.hpp"

namespace corvelline::mailbox {

// SELECT for a command that lists `folder` (its rows carry uids the page
// keeps): notes the folder's UIDVALIDITY, and fails with `imap::recreated`
// when that changed since the folder was last listed.
imap::Pool::Selected select_to_list(imap::Pool& pool, const std::string& id, const std::string& folder);

// SELECT for a command on a uid of `folder` given by the page: fails with
// `imap::recreated` when the folder's UIDVALIDITY is not the one it was last
// listed with, so the uid may name another message now.
imap::Pool::Selected select_for_uid(imap::Pool& pool, const std::string& id, const std::string& folder);
// The same on a session already taken, which the caller keeps whatever
// happens.
imap::Mailbox select_for_uid(imap::Pool& pool, const std::string& id, imap::Session& session,
                             const std::string& folder);

}  // namespace corvelline::mailbox
