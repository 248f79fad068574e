// Folders of an IMAP account: the LIST answer (RFC 3501 §7.2.2) turned into
// named folders with roles, in the order the page shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "imap/response.hpp"

namespace corvelline::imap {

class Session;

// One selectable mailbox.
struct Folder {
  std::string name;  // as LIST gave it: quoting undone, "INBOX" in any case as "INBOX", modified UTF-7 kept
  std::string role;  // "inbox", "sent", "drafts", "junk", "trash", "archive", "scheduled", "snoozed", or ""
  std::string delimiter = "/";  // the server's hierarchy delimiter; "/" when it gave NIL

  // How sure the role is; used only by `find_role`, never sent to the page.
  bool special_use = false;  // the role came from a special-use attribute (RFC 6154 §2)
  uint32_t depth = 0;        // how many hierarchy delimiters the name holds
  bool ours = false;         // named as the folder `list_with_special` makes for its role
};

// {"name", "role", "delimiter"}, in this order.
Json to_json(const Folder& f);

// The role of a mailbox: "inbox" for INBOX itself (any letter case) and
// no other; else the first of \Archive, \Drafts, \Junk, \Sent, \Trash
// among `attributes` (any letter case, in the server's order); else the
// last part of `name` after the server's hierarchy `delimiter` (the whole
// name where it is "", NIL), decoded from modified UTF-7 and full-Unicode
// lower-cased, looked up among the usual names of each role in English and
// the common languages ("Gesendet", "Corbeille", "Отправленные"); else "".
// So "Backup.INBOX" is a folder of the user's on a server whose delimiter
// is "/", and "INBOX.Sent" the Sent folder on one whose delimiter is ".".
std::string role(std::string_view name, const std::vector<std::string>& attributes, std::string_view delimiter);

// One LIST "" * on `session`.
struct Listing {
  std::vector<Folder> folders;        // selectable ones, in the server's order
  std::optional<Condition> refusal;  // the tagged NO or BAD answer that ended the listing, if any:
                                     // the folders before it are not all there are
};
// Mailboxes marked \Noselect or \NonExistent are left out. Only the user's
// own folders take roles: those of another user's or a shared namespace
// (`Session::namespaces`) are listed with the role "", so that mail is never
// filed where others may read it. The tagged answer's status fails nothing:
// a NO or BAD ends the listing with what came before it. Throws the
// session's transport and parse failures.
Listing list(Session& session);

// The mailbox the user means by `name` for a folder of their own: a name
// that a namespace of `ns` already holds (INBOX among them) as it is; any
// other under the user's first personal namespace ("Projects" becomes
// "INBOX.Projects" under the prefix "INBOX."), as the special folders are.
std::string own_folder(const Namespaces& ns, std::string_view name);

// `list`, with each of junk, trash, archive, scheduled, snoozed and sent
// that no folder has made first: CREATE and SUBSCRIBE "Junk", "Trash",
// "Archive", "Scheduled", "Snoozed" or "Sent" in the user's first personal
// namespace ("INBOX.Trash" under the prefix "INBOX."; at the top level
// when the server names none), refusals ignored; then LIST again when one
// was created. Only a complete listing shows a role missing: after a
// refused one nothing is created.
Listing list_with_special(Session& session);

// Sorts into display order: by role (inbox, snoozed, drafts, scheduled,
// sent, archive, junk, trash, then the rest), then by full-Unicode
// lower-cased name compared byte by byte; stable.
void sort(std::vector<Folder>& folders);

// The folder of `folders` (in display order) that serves `role`: among those
// with exactly that role, the first whose role came from a special-use
// attribute; else, of those named after the role, the first with the fewest
// hierarchy levels, one the server named before one named as ours (so
// "Sent Items" before the "Sent" made when a listing missed it); null when
// no folder has the role. So "Archive/2023/Sent" is the Sent folder only
// when nothing better carries the role.
const Folder* find_role(const std::vector<Folder>& folders, std::string_view role);

}  // namespace corvelline::imap
