// Taking messages out of the selected folder for good, and no others.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

// The refusal of any change in a folder opened [READ-ONLY] (RFC 3501 §7.1).
inline constexpr std::string_view read_only = "the server lets this folder be read but not changed";
// The refusal to remove messages from a folder that does not keep \Deleted.
inline constexpr std::string_view keeps_no_deletions = "the server does not let messages be removed from this folder";

// The failure when the server kept a message it was told to remove, before
// ": {what it answered}".
inline constexpr std::string_view not_removed = "the server did not remove the message";

// Throws `read_only` or `keeps_no_deletions` when messages of `box` cannot
// be removed, before anything is sent.
void check_removable(const Mailbox& box);

// Whether `e` is one of the three failures above, `message_gone` or
// `not_moved`, after which the session is as usable as before.
bool refused_here(const Error& e);

// What `expunge_marked` did.
enum class Removal {
  gone,         // the messages are no longer in the folder
  left_marked,  // kept with \Deleted: expunging would have taken others too
  refused,      // the server kept them; their \Deleted came off again
};
struct Removed {
  Removal how = Removal::gone;
  std::string answer;  // for `refused`: what the server answered ("[code] text")
};

// Removes the messages of UID set `set`, already marked \Deleted, from the
// selected folder, and never another message: UID EXPUNGE where the server
// has UIDPLUS (RFC 4315 §2.1); without it EXPUNGE, but only when no other
// message of the folder carries \Deleted (else they stay marked, and lists
// leave them out). Then checks that they are gone, since a server may
// answer OK and keep them. Throws the session's failures other than a
// refused expunge.
Removed expunge_marked(Session& session, std::string_view set);

}  // namespace corvelline::imap
