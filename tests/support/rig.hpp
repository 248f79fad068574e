#pragma once
// The test rig: real servers on loopback, started once per ctest run by
// tests/rig/start (Dovecot IMAP/POP3, aiosmtpd SMTP servers, gnome-keyring in
// a private D-Bus session, an HTTPS form service) and reached from tests
// through these functions.
//
// Every function reads the file $CORVELLINE_RIG/env on first use and throws
// std::runtime_error when the rig is not running or an operation fails.
// Every function is safe to call from parallel test processes: users,
// spool entries and scripted servers are unique per call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rig {

// ---- Certificates -------------------------------------------------------

// PEM file of the test CA that signed the servers' certificates.
const std::string& ca_file();
// Makes OpenSSL's default verify paths trust the test CA and nothing else,
// for this process (SSL_CERT_FILE, and SSL_CERT_DIR set to an empty
// folder). Idempotent.
void trust_test_ca();

// Host names to connect to. Every port below answers on each of them, with a
// different certificate:
//   "localhost" / "127.0.0.1": valid, signed by the test CA (DNS:localhost,
//                              IP:127.0.0.1);
//   self_signed_host():        a self-signed certificate for localhost;
//   other_host_cert_host():    signed by the test CA, but for the name
//                              other_cert_name() only.
inline constexpr const char* host = "localhost";
std::string self_signed_host();      // "127.0.0.2"
std::string other_host_cert_host();  // "127.0.0.3"
std::string other_cert_name();       // "mail.other.example"

// Host names in Unicode. They resolve, to 127.0.0.1, only in a test program
// that makes their A-label forms (unicode_host_names()) resolve with
// corvelline::testing::own_hosts (tests/support/hosts.hpp), and there only
// where it can (as root): unicode_hosts_resolve() tells.
//   unicode_host():       "mail.bücher.example": the valid certificate names
//                         it (as mail.xn--bcher-kva.example);
//   unicode_other_host(): "mail.müller.example": no certificate names it.
std::string unicode_host();
std::string unicode_other_host();
std::vector<std::string> unicode_host_names();
bool unicode_hosts_resolve();

// ---- Dovecot ------------------------------------------------------------

// Dovecot counts a connection whose two ends have the same address as
// secure, so on loopback it accepts LOGIN/USER before STARTTLS/STLS too. To
// prove that a client secured the session, look for ", TLS," in logins();
// to prove that it refuses to go on without STARTTLS, use a Script.
uint16_t imap_tls_port();       // implicit TLS
uint16_t imap_starttls_port();  // plaintext, offers STARTTLS
uint16_t pop3_tls_port();       // implicit TLS
uint16_t pop3_stls_port();      // plaintext, offers STLS

struct User {
  std::string name, password;
};

// A new user with an empty mailbox (INBOX only; no special-use folders) and a
// name unique across processes ("u<pid>-<n>-<random>"). Signs in to IMAP,
// POP3 and SMTP AUTH with `password`.
User new_user(std::string password = "secret-pw");
// The user's password as the server has it now (the HTTPS service may have
// changed it).
std::string current_password(const std::string& name);
// As another device would have it changed: the user's password is now
// `password` on every server of the rig.
void set_password(const std::string& name, const std::string& password);

// As new_user, but the user's Maildir keeps no index files (Dovecot's
// INDEX=MEMORY): its keywords live in the message file names alone, at most
// 26 names a folder for ever; a further name is kept only by the session
// that set it, and is gone for every other session.
User new_user_without_index(std::string password = "secret-pw");

// Creates and subscribes `folder` (names use "/" as separator and modified
// UTF-7). `special_use` ("\\Sent", "\\Drafts", "\\Trash", "\\Junk",
// "\\Archive", "\\All", "\\Flagged") makes it that special-use folder for
// this user (up to 16 such folders per user).
// Whatever the argument, "Sent Items" and "[Gmail]/Sent Mail" are always
// \Sent and "[Gmail]/All Mail" is \All. An existing folder is no error.
void create_folder(const User&, const std::string& folder, const std::string& special_use = "");

// Deletes `folder` with its messages, as another client would.
void delete_folder(const User&, const std::string& folder);

// As another mail program would, on a session of its own: moves message
// `uid` of `folder` to `target` (made if missing) and returns its UID
// there; or removes it for good (\Deleted, UID EXPUNGE).
uint32_t move_message(const User&, const std::string& folder, uint32_t uid, const std::string& target);
void expunge_message(const User&, const std::string& folder, uint32_t uid);

// Appends one message with exactly these bytes (use CRLF line ends: the
// server serves LF as CRLF). `flags` is an IMAP flag list body such as
// "\\Seen \\Flagged $Forwarded". Creates (and subscribes) the folder if
// missing.
// Returns the new message's UID.
uint32_t append(const User&, const std::string& folder, std::string_view message,
                const std::string& flags = "");

// Adds `count` messages to `folder` fast (written straight into the
// Maildir, about 100,000 in a few seconds), creating the folder if missing.
// Message i (0-based) gets UID i+1 in a new folder, with the bytes
// make_message(i) and no flags.
void seed(const User&, const std::string& folder, size_t count,
          const std::function<std::string(size_t)>& make_message);

// The user's folders as the server lists them (modified UTF-7, "/"
// separator), INBOX first, then sorted.
std::vector<std::string> folders(const User&);
// The user's subscribed folders (LSUB), in the same order.
std::vector<std::string> subscribed(const User&);

// The special-use attribute of a folder ("\\Sent", ...) or "" if none.
std::string special_use(const User&, const std::string& folder);

struct Msg {
  uint32_t uid = 0;
  std::vector<std::string> flags;  // as FETCH FLAGS gives them, without \Recent
  std::string bytes;               // BODY[] exactly as an IMAP client gets it
};
// Every message in `folder`, by UID, read without setting \Seen.
std::vector<Msg> messages(const User&, const std::string& folder);

// Dovecot's log line of each sign-in of the user so far (IMAP and POP3),
// oldest first, e.g. "... imap-login: Info: Login: user=<u1-0-ab12>,
// method=PLAIN, rip=127.0.0.1, lip=127.0.0.1, mpid=42, TLS, session=<...>"
// (", TLS," after STARTTLS or implicit TLS, ", secured," in the clear).
// Dovecot writes its log a moment after the fact: this waits up to 10 s
// for at least `at_least` lines.
std::vector<std::string> logins(const User&, size_t at_least = 0);

// From now on, the IMAP commands of the user's sessions are recorded
// (Dovecot's rawlog, everything a client sends after sign-in).
void record_commands(const User&);
// The recorded client bytes of all the user's IMAP sessions so far,
// session after session, as Dovecot's rawlog writes them: every line starts
// with a time stamp "<seconds>.<microseconds> ". A session's bytes are
// complete once it has ended.
std::string recorded_commands(const User&);

// As another program would: runs the doveadm mail command `command`
// ({"expunge"}, {"flags", "add", "\\Deleted"}, {"move", "INBOX"}) for the
// user on the messages `query` picks ({"mailbox", "INBOX", "uid", "40:50"}).
void doveadm(const User&, const std::vector<std::string>& command, const std::vector<std::string>& query);

// Drops all of the user's live IMAP and POP3 sessions (doveadm kick) and
// waits (up to 5 s) until Dovecot counts none.
void kick(const User&);
// The number of the user's live IMAP and POP3 sessions (doveadm who).
int connections(const User&);

// Refusals for one user only (the acl plugin; other users are unaffected).
// Sessions see them from their next command on the folder.
// CREATE of any new folder answers NO [NOPERM].
void refuse_create(const User&);
// The folder (created if missing) loses the right to set \Deleted: SELECT
// answers PERMANENTFLAGS without \Deleted, and Dovecot answers OK to
// STORE +FLAGS (\Deleted) but leaves the flag unset.
void refuse_deleted_flag(const User&, const std::string& folder);
// The folder (created if missing) can be neither renamed nor deleted
// (NO [NOPERM]).
void refuse_rename_delete(const User&, const std::string& folder);
// The folder (created if missing) may be read but not changed: SELECT
// answers [READ-ONLY] and PERMANENTFLAGS (); Dovecot answers OK to STORE
// and EXPUNGE there and changes nothing, and NO [NOPERM] to a MOVE out.
void read_only(const User&, const std::string& folder);
// The folder (created if missing) keeps flags, \Deleted too, but its
// messages cannot be expunged: Dovecot answers EXPUNGE and UID EXPUNGE
// with "OK Expunge ignored: Permission denied" and keeps them.
void refuse_expunge(const User&, const std::string& folder);
// The folder (created if missing) keeps no flags but \Seen and \Deleted:
// PERMANENTFLAGS leaves the others out, and Dovecot answers OK to a STORE
// of them and changes nothing.
void refuse_flags(const User&, const std::string& folder);

// The folder (created if missing) takes no new messages: APPEND and COPY
// into it answer NO [NOPERM], as a mailbox over its quota does.
void refuse_append(const User&, const std::string& folder);

// Server shapes other than Dovecot's usual one, per user. Call them before
// the user's first sign-in.
// The user's own folders lie under the prefix "INBOX." with the delimiter
// "." (as on Courier and Cyrus): INBOX.Sent; a top-level CREATE is refused.
// The other helpers then take names in that form ("INBOX.Trash").
void use_inbox_prefix(const User&);
// The user's mail is kept as a web-mail provider with labels keeps it: a
// message expunged from any folder but "[Gmail]/Trash" (\Trash) and
// "[Gmail]/All Mail" (\All, kept for good) while no copy of it is left
// elsewhere goes on in All Mail, searchable; one expunged from the Trash is
// gone. Makes both folders.
void use_all_mail(const User&);
// Beside the user's own folders, a public namespace "Public/" (the third
// group of NAMESPACE; delimiter "/") holding `folders` (plain names such as
// "Trash"), which every user may read and change: "Public/Trash".
void add_public_folders(const User&, const std::vector<std::string>& folders);

// ---- SMTP ---------------------------------------------------------------
// Every server accepts any sender, refuses (550) any recipient in the
// domain "refused.example", checks AUTH against the Dovecot users, and
// spools each accepted transaction before answering DATA with 250 (but
// smtp_drop).

struct SmtpServer {
  uint16_t port;
  bool implicit_tls;
};
SmtpServer smtp_tls();                // implicit TLS, AUTH PLAIN LOGIN
SmtpServer smtp_starttls();           // STARTTLS required, AUTH PLAIN LOGIN
SmtpServer smtp_plain_no_starttls();  // no STARTTLS offered, AUTH PLAIN LOGIN in the clear
SmtpServer smtp_login_only();         // STARTTLS required, AUTH LOGIN only
SmtpServer smtp_no_auth();            // STARTTLS offered, no AUTH
SmtpServer smtp_self_signed();        // implicit TLS, self-signed certificate, AUTH PLAIN LOGIN
SmtpServer smtp_drop();               // as smtp_tls, but drops the connection where it would answer
                                      // the end of the data (the message is spooled all the same)

struct Delivery {
  uint16_t port = 0;               // the server that received it
  std::string mail_from;           // the MAIL FROM address, without <>
  std::vector<std::string> rcpts;  // accepted RCPT TO addresses, in order
  std::string auth_user;           // "" when not signed in
  std::string data;                // the DATA bytes after dot-unstuffing
};
// Transactions whose auth user is `who` or that have `who` among their
// recipients (compared case-insensitively), oldest first.
std::vector<Delivery> deliveries(const std::string& who);
// Waits up to `timeout` until at least `count` such transactions exist;
// returns what is there then.
std::vector<Delivery> wait_deliveries(const std::string& who, size_t count = 1,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// ---- Secret Service -----------------------------------------------------

// The private session bus on which gnome-keyring runs (login collection
// unlocked). All tests share the collection: tell your items apart by an
// attribute unique to the test, such as a new_user() name.
const std::string& dbus_address();
// Points this process's libsecret at the rig's keyring
// (DBUS_SESSION_BUS_ADDRESS). Call before the first libsecret call: GLib
// keeps the session bus connection for the life of the process.
void use_keyring();
// Makes libsecret fail fast in this process: no reachable session bus.
// Same timing rule as use_keyring.
void no_keyring();
// secret-tool lookup/store against the rig's keyring, by attributes.
// lookup returns "" when nothing matches.
std::string secret_lookup(const std::vector<std::pair<std::string, std::string>>& attributes);
void secret_store(const std::vector<std::pair<std::string, std::string>>& attributes,
                  const std::string& label, const std::string& secret);

// ---- HTTPS form service -------------------------------------------------
// POST /corvelline/password, form fields username, curpass, newpass.
// Usernames starting with "reply-ok", "reply-err", "reply-429", "reply-503",
// "reply-empty", "reply-slow" (40 s, then "OK") and "reply-redirect" (302 to
// a path that answers "OK") get canned answers. Any other username: if it is
// a Dovecot user and curpass is right, the password becomes newpass and the
// answer is 200 "OK"; else 200 "ERR current password is wrong".

uint16_t https_port();
std::string https_url();  // "https://localhost:PORT"

struct FormRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // exact bytes
};
// Every request whose form field `username` was this, oldest first.
std::vector<FormRequest> form_requests(const std::string& username);
// The body of the last such request, or "" if none.
std::string last_form_body(const std::string& username);

// ---- Scripted server ----------------------------------------------------
// A loopback TCP server (127.0.0.1, free port) on its own thread that plays
// a list of steps against the connections it accepts, for protocol cases a
// real server will not produce. Steps run in order; the first step that
// needs a connection waits (up to 20 s) for one; `close()` ends the current
// connection and the steps after it apply to the next connection accepted.
// Every read waits at most 10 s. A failed expectation stops the script,
// closes the connection and is reported by finish(). After the last step
// the connection stays open and silent until the Script is destroyed.
class Script {
 public:
  struct Step {
    enum Kind { Send, Tagged, Expect, ExpectTagged, ReadLine, ReadBytes, ReadUntil, StartTls, Close, Wait };
    Kind kind;
    std::string text;
    size_t n = 0;
  };
  // Sends these bytes as they are.
  static Step send(std::string bytes);
  // Sends "<tag> " + rest, where tag is the first word of the line that the
  // last expect_tagged read (IMAP command tags).
  static Step tagged(std::string rest);
  // Reads one line (up to LF); fails unless it starts with `prefix`.
  static Step expect(std::string prefix);
  // Reads one line and checks that, after its first word (the tag), it
  // starts with `rest`, e.g. expect_tagged("LOGIN ").
  static Step expect_tagged(std::string rest);
  // Reads one line, whatever it holds.
  static Step read_line();
  // Reads exactly n bytes.
  static Step read_bytes(size_t n);
  // Reads up to and including `marker` (e.g. "\r\n.\r\n").
  static Step read_until(std::string marker);
  // Server side of a TLS handshake (after a STARTTLS/STLS answer).
  static Step start_tls();
  // Closes the connection.
  static Step close();
  // Pauses (without needing a connection).
  static Step wait(std::chrono::milliseconds);

  enum class Tls { none, implicit };
  // Starts listening at once. With Tls::implicit every connection begins
  // with a handshake, using the rig's valid localhost certificate.
  explicit Script(std::vector<Step> steps, Tls tls = Tls::none);
  ~Script();  // stops the thread and closes all sockets
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  uint16_t port() const;
  // Waits until every step has played (or failed) and returns "" on
  // success, else what went wrong.
  std::string finish(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Everything read so far: one entry per line (CRLF kept) or per
  // read_bytes/read_until step.
  std::vector<std::string> received() const;
  // Number of connections accepted so far.
  int accepted() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace rig
