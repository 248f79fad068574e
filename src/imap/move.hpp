// Moving messages on a selected session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imap/session.hpp"

namespace corvelline::imap {

// The failure of a move the server answered OK but did not make: the
// message is still in its folder.
inline constexpr std::string_view not_moved = "the server did not move the message";

// Moves the messages of UID set `set` of the selected folder to `target`,
// and answers only once the server showed them moved. A folder opened
// read-only refuses at once (`read_only`). Where the server has MOVE, UID
// MOVE (RFC 6851), whose refusal is final; a MOVE whose connection fails
// either moved every message or none. Without MOVE, or when the server
// answers BAD to it: UID COPY, UID STORE +FLAGS.SILENT (\Deleted), then
// `expunge_marked`, which removes these messages and no others (or leaves
// them marked where it would take others too). Where the folder does not
// keep \Deleted nothing is copied (`keeps_no_deletions`).
//
// A server with UIDPLUS names what it moved or copied (COPYUID, RFC 4315
// §3); an OK that names none of `set` moved nothing, and the move fails
// with `message_gone` (`not_moved` where the messages are still there).
// Without UIDPLUS, a UID SEARCH written right before the MOVE or COPY tells
// whether the messages were there: not there fails with `message_gone`;
// there, a MOVE is done once they have left the folder.
//
// When the server keeps the message in the folder after the copy, the copy
// is removed again from `target` (by the UIDs the COPY answer names) and
// the move fails with "the server did not remove the message: {answer}"
// (" - a copy was left in {target}" when the copy could not be found).
// Other failures are thrown. `*copying`, when given, is set once the
// fallback's COPY has copied: from then on a failure may leave copies in
// `target`. Returns the UIDs of the messages in `target` as the server
// names them (COPYUID), or "" where it does not.
std::string move(Session& session, const std::string& set, const std::string& target, bool* copying = nullptr);

}  // namespace corvelline::imap
