// Mailboxes of outgoing mail (RFC 5322 section 3.4), ASCII addresses only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::smtp {

struct Mailbox {
  std::string name;     // display name, decoded (no quotes); empty for none
  std::string address;  // the bare address (RFC 5322 §3.4.1)

  bool operator==(const Mailbox&) const = default;
};

// One mailbox: a bare address, or a display name (atoms, dots and quoted
// strings; UTF-8 allowed) followed by a bare address in angle brackets. The
// text must already be trimmed. Nothing when it is not exactly one mailbox.
std::optional<Mailbox> mailbox(std::string_view text);

// Checks a bare address: a dot-atom or quoted-string local part of ASCII,
// and a host name or address literal as domain. Throws `Error` with
// "Missing domain or user", "Invalid email user" or "Invalid email domain".
void check_address(std::string_view address);

}  // namespace corvelline::smtp
