// Mailboxes of outgoing mail (RFC 5322 section 3.4). Local parts are ASCII;
// a domain may be written in Unicode and is sent in its ASCII form (IDNA
// 2008 A-labels, RFC 5890), in the envelope and in the header alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::smtp {

struct Mailbox {
  std::string name;     // display name as the user wrote it; empty for none
  std::string address;  // the bare address (RFC 5322 §3.4.1) as it is sent: its domain in ASCII

  bool operator==(const Mailbox&) const = default;
};

// One mailbox: a bare address, or a display name followed by a bare address
// in angle brackets. The name is taken as written, quotes and other
// specials included, except that a name wholly in one quoted string stands
// for its content (quoted pairs resolved) and runs of blanks count as one;
// UTF-8 is allowed, control characters are not. The text must already be
// trimmed. Nothing when it is not exactly one mailbox.
std::optional<Mailbox> mailbox(std::string_view text);

// Checks a bare address and returns it as it is sent: a dot-atom or
// quoted-string local part of ASCII (a quoted string as RFC 5321 also
// reads it: no tabs), and a host name (in Unicode or ASCII) or an address
// literal as domain, the host name turned into ASCII. Throws `Error` with
// "Missing domain or user", "Invalid email user" or "Invalid email domain".
std::string parse_address(std::string_view address);

// `parse_address` of the account's own address; its errors come under
// "not a valid sender address: {email}".
std::string sender_address(std::string_view email);

// Whether `address` can stand as an SMTP path (RFC 5321 section 4.1.2,
// with the UTF-8 of RFC 6531): nothing in it can end the path or the
// command line.
bool envelope_address(std::string_view address);

}  // namespace corvelline::smtp
