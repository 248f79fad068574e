#pragma once
// The rig's own POP3 server (tests/rig/pop3d.py): implicit TLS with the
// rig's valid localhost certificate, on rig::host. It serves maildrops that
// tests write here, for what Dovecot never does: unique ids that repeat,
// that are not UTF-8 or that are only the session's message number, and
// sign-in answers with response codes. Deletions take effect at QUIT, and a
// maildrop has one session at a time (a second one is answered
// "-ERR [IN-USE] ..."). Safe from parallel test processes: boxes are unique
// per call.

#include <cstdint>
#include <string>
#include <vector>

namespace rig::pop3d {

struct Message {
  std::string id;     // the unique id, exact bytes
  std::string bytes;  // the message (served with CRLF line ends)

  bool operator==(const Message&) const = default;
};

// How UIDL names the messages: by their own `id`, or by their message
// number in the session (1, 2, ... for whatever is there then).
enum class Ids { given, number };

struct Box {
  std::string user, password;
};

uint16_t port();

// A new maildrop holding `messages` in this order.
Box create(const std::vector<Message>& messages, Ids ids = Ids::given);
// What another client leaves behind: the maildrop now holds `messages`.
void replace(const Box&, const std::vector<Message>& messages);
// From now on PASS is answered with `reply` ("-ERR [LOGIN-DELAY] ...");
// "" signs in again.
void refuse(const Box&, const std::string& reply);
// What the maildrop holds now.
std::vector<Message> messages(const Box&);
// Every command line the server received for this maildrop so far, in
// order, with the password shown as "PASS ***".
std::vector<std::string> commands(const Box&);

}  // namespace rig::pop3d
