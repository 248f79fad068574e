// Moving messages on a selected session.
#pragma once

#include <string>

#include "imap/session.hpp"

namespace corvelline::imap {

// Moves the messages of UID set `set` of the selected folder to `target`:
// UID MOVE (RFC 6851), or, when that fails for any reason, UID COPY, UID
// STORE +FLAGS.SILENT (\Deleted) and EXPUNGE (RFC 3501 §6.4.7, §6.4.6,
// §6.4.3) — which also removes every other \Deleted message of the folder.
// A failure of the fallback is thrown.
void move(Session& session, const std::string& set, const std::string& target);

}  // namespace corvelline::imap
