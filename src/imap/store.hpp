// Acting on one message of the selected folder by its UID, and seeing on
// the server that the action was done: a server answers OK to a command on
// a UID the folder no longer holds (another program moved or expunged the
// message) and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/session.hpp"

namespace corvelline::imap {

// The failure of an action on a message the folder no longer holds.
inline constexpr std::string_view message_gone = "message not found - it may have been deleted";

// UID STORE of `items` ("+FLAGS.SILENT (\Flagged)") on message `uid`, with
// a UID FETCH of its flags written right behind it: the flags the message
// shows afterwards, or nothing when the folder does not hold it. A refused
// STORE fails ("no response: {}"), once the FETCH's answer is read too.
std::optional<std::vector<std::string>> store_shown(Session& session, uint32_t uid, std::string_view items);

}  // namespace corvelline::imap
