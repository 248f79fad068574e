// Moving messages on a selected session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imap/session.hpp"

namespace corvelline::imap {

// Moves the messages of UID set `set` of the selected folder to `target`.
// A folder opened read-only refuses at once (`read_only`). Where the server
// has MOVE, UID MOVE (RFC 6851), whose refusal is final; a MOVE whose
// connection fails either moved every message or none. Without MOVE, or
// when the server answers BAD to it: UID COPY, UID STORE +FLAGS.SILENT
// (\Deleted), then `expunge_marked`, which removes these messages and no
// others (or leaves them marked where it would take others too). Where the
// folder does not keep \Deleted nothing is copied (`keeps_no_deletions`).
// When the server keeps the message in the folder after the copy, the copy
// is removed again from `target` (by the UIDs the COPY answer names,
// RFC 4315 §3) and the move fails with "the server did not remove the
// message: {answer}" (" - a copy was left in {target}" when the copy could
// not be found). Other failures are thrown. `*copying`, when given, is set
// once the fallback's COPY is on its way: from then on a failure may leave
// copies in `target`. Returns the UIDs of the messages in `target` as the
// server names them (COPYUID, RFC 4315 §3), or "" where it does not.
std::string move(Session& session, const std::string& set, const std::string& target, bool* copying = nullptr);

}  // namespace corvelline::imap
