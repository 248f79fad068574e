// Moving messages on a selected session.
#pragma once

#include <string>

#include "imap/session.hpp"

namespace corvelline::imap {

// Moves the messages of UID set `set` of the selected folder to `target`:
// UID MOVE (RFC 6851), or, when the server refuses it or the command
// cannot be sent, UID COPY, UID STORE +FLAGS.SILENT (\Deleted) and EXPUNGE
// (RFC 3501 §6.4.7, §6.4.6, §6.4.3) — which also removes every other
// \Deleted message of the folder. A MOVE whose connection fails is not
// followed by the fallback: it either moved every message or none. Other
// failures are thrown. `*copying`, when given, is set once the fallback's
// COPY is on its way: from then on a failure may leave copies in `target`.
void move(Session& session, const std::string& set, const std::string& target, bool* copying = nullptr);

}  // namespace corvelline::imap
