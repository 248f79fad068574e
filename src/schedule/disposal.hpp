// Taking the stored form of scheduled messages (its recipient line holds
// the Bcc addresses) out of the account for good.
//
// Where the server has an All Mail folder (RFC 6154 \All), expunging a
// message from a folder only takes it out of that folder: All Mail keeps it,
// searchable. There a message leaves the account only from the Trash, so
// each stored form is moved to the Trash and removed there. Elsewhere it is
// marked \Deleted and expunged from the Scheduled folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/folder.hpp"
#include "schedule/claim.hpp"

namespace corvelline::schedule {

// "(" the flags joined by blanks ")", an IMAP flag list.
std::string flag_list(const std::vector<std::string>& flags);

// The flag list of a copy of a stored message that has `flags`: the user's
// flags, without the marks of ours (claims, `parse::held_keyword`,
// `parse::sending_keyword`, `parse::cut_keywords`) and the server's own
// (\Deleted, \Recent); then
// `added` when it is not empty.
std::string copy_flags(const std::vector<std::string>& flags, std::string_view added = {});

// Takes `flags` off message `uid` of the pass's folder (`store_surely`);
// nothing when there are none.
void take_off(const Pass& pass, uint32_t uid, const std::vector<std::string>& flags);

class Disposal {
 public:
  // For messages of the pass's folder; `folders` is the account's list.
  Disposal(const Pass& pass, const std::vector<imap::Folder>& folders);

  // Takes message `uid` out of the folder (`surely`): marked \Deleted, or
  // moved to the Trash on a server with All Mail. From then on no pass
  // acts on it.
  void remove(uint32_t uid);
  // Expunges the folder's messages marked \Deleted at the next `finish`,
  // also when nothing was removed here (left by an earlier pass).
  void expunge_marked() { marked_ = true; }

  // Ends the removal: EXPUNGE of the folder when something there is
  // marked (a refused one leaves them marked, out of every list and pass),
  // then the messages moved to the Trash removed from it (by the UIDs the
  // server named, or else as the stored forms of ours there); the session
  // is left in the pass's folder. Throws the session's failures.
  void finish();

 private:
  // Whether the server has an All Mail folder, asked on `s`.
  bool all_mail(imap::Session& s);

  const Pass& pass_;
  std::optional<std::string> trash_;
  std::optional<bool> all_mail_;
  bool marked_ = false;
  bool moved_ = false;
  std::vector<std::string> copies_;  // UID sets in the Trash
};

}  // namespace corvelline::schedule
