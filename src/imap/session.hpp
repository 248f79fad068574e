// Our IMAP client session (RFC 3501): tagged commands written over a
// `net::Stream`, responses read through `Reader`.
//
// Failures throw `Error` whose text is the client's description:
//   "no response: {}"   a tagged NO answer ("[code] text");
//   "bad response: {}"  a tagged BAD answer;
//   "connection lost"   the server ended the connection;
//   "io: {}"            the transport failed (the system's or TLS text;
//                       "io: Connection timed out" after `wait` of silence);
//   "parse: {}"         a response did not parse;
//   "validate: {}"      an argument a command line cannot carry.
// After any but the first two the session is unusable and is only closed.
//
// Commands whose tagged status is not examined (FETCH, UID FETCH, NOOP,
// LIST) end at their tagged answer, NO and BAD included; every other command
// fails on NO or BAD. Untagged responses that a command does not use are
// dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "imap/reader.hpp"
#include "imap/response.hpp"
#include "net/stream.hpp"

namespace corvelline::imap {

// How long one wait for the server may last.
inline constexpr std::chrono::milliseconds wait = std::chrono::seconds(60);
// How long a LOGOUT whose answer nobody needs may take in all.
inline constexpr std::chrono::milliseconds logout_wait = std::chrono::seconds(5);

// What SELECT tells of a mailbox (§6.3.1).
struct Mailbox {
  uint32_t exists = 0;
  std::optional<uint32_t> uid_validity;  // UIDVALIDITY (§2.3.1.1), when the server named it
  std::optional<uint32_t> uid_next;      // UIDNEXT (§2.3.1.1): no message there now has this UID or above
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> permanent_flags;
  bool read_only = false;  // the answer's code was READ-ONLY (§7.1)
};

// Whether `flag` ("\Deleted", "$Label") set on a message of `box` stays
// set: the mailbox is not read-only and PERMANENTFLAGS lists the flag, or
// "\*" for a keyword, or was not sent at all (§7.1).
bool keeps(const Mailbox& box, std::string_view flag);

class Pool;

class Session {
 public:
  // Takes the stream (plain or secured).
  explicit Session(net::Stream stream);
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  // ---- the wire ----

  // The next response from the server.
  Response read();

  // Writes "<tag> <command>\r\n" and returns the tag.
  std::string send(std::string_view command);
  // Writes two commands at once, the second without waiting for the answer
  // to the first; their tags.
  std::pair<std::string, std::string> send_pair(std::string_view first, std::string_view second);
  // Reads up to the tagged answer to `tag`, whatever its status.
  void wait_for(const std::string& tag);

  // One command's responses: the untagged ones in order, then its answer.
  struct Reply {
    std::vector<Response> data;
    Condition done;
  };
  // Reads up to the tagged answer to `tag`, whatever its status, keeping
  // the untagged responses on the way.
  Reply answer(const std::string& tag);
  // Sends `command` and reads up to its tagged answer, whatever its status.
  Reply run(std::string_view command);
  // The same with `literal` as a synchronising literal at the end of the
  // command (§4.3): "<command> {n}", the server's go-ahead, the bytes. A
  // tagged answer in place of the go-ahead ends the command there.
  Reply run(std::string_view command, std::string_view literal);
  // As `run`, failing on a NO or BAD answer.
  Reply call(std::string_view command);

  // ---- commands (mailbox names are quoted here) ----

  Mailbox select(std::string_view mailbox);
  // The answer to a SELECT already sent under `tag`, as `select` reads it.
  Mailbox selected(const std::string& tag);
  // SELECT of `mailbox` with `command` written right behind it, so that
  // the server runs it there without a round trip between: the mailbox,
  // and `command`'s reply whatever its status. A refused SELECT fails once
  // that reply has been read too.
  std::pair<Mailbox, Reply> select_and(std::string_view mailbox, std::string_view command);
  // FETCH / UID FETCH of `set` with `items` ("(UID FLAGS)"): the FETCH responses.
  std::vector<Fetch> fetch(std::string_view set, std::string_view items);
  std::vector<Fetch> uid_fetch(std::string_view set, std::string_view items);
  // The same, handing each FETCH response to `each` as soon as it is read, in
  // the order received, so that work on the first ones overlaps the arrival
  // of the rest.
  void fetch_each(std::string_view set, std::string_view items, const std::function<void(Fetch&)>& each);
  void uid_fetch_each(std::string_view set, std::string_view items, const std::function<void(Fetch&)>& each);
  // UID STORE of `set` with `items` ("+FLAGS.SILENT (\Seen)"); fails on NO
  // or BAD.
  void uid_store(std::string_view set, std::string_view items);
  // UID SEARCH with `criteria` as given: the UIDs, in the server's order;
  // fails on NO or BAD.
  std::vector<uint32_t> uid_search(std::string_view criteria);
  // UID MOVE; the untagged OK whose code names the moved messages' UIDs in
  // `mailbox` when the server has UIDPLUS ("COPYUID ...", RFC 6851 §4.3),
  // else its tagged answer.
  Condition uid_move(std::string_view set, std::string_view mailbox);
  // UID COPY; its answer, whose code names the copies' UIDs when the
  // server has UIDPLUS ("COPYUID 38505 3 101", RFC 4315 §3).
  Condition uid_copy(std::string_view set, std::string_view mailbox);
  // EXPUNGE, and UID EXPUNGE of `set` (RFC 4315 §2.1); each fails on NO or
  // BAD and returns its answer, which is OK also where a server ignored it.
  Condition expunge();
  Condition uid_expunge(std::string_view set);
  // LIST with the quoted `reference` and the `pattern` as given ("*").
  std::vector<List> list(std::string_view reference, std::string_view pattern);
  void create(std::string_view mailbox);
  void remove(std::string_view mailbox);  // DELETE
  void rename(std::string_view from, std::string_view to);
  void subscribe(std::string_view mailbox);
  void unsubscribe(std::string_view mailbox);
  // STATUS with `items` ("(UNSEEN)"): every STATUS response received.
  std::vector<Status> status(std::string_view mailbox, std::string_view items);
  // APPEND of `message` as a synchronising literal, with the flag list
  // `flags` ("(\Seen)") when it is not empty and no internal date.
  void append(std::string_view mailbox, std::string_view flags, std::string_view message);
  // CAPABILITY: the names the server lists (RFC 3501 §6.1.1).
  std::vector<std::string> capabilities();
  // Whether the signed-in server lists `name` ("MOVE", "UIDPLUS") among
  // its capabilities: as the sign-in's answer named them (`learn`), else
  // asked once with CAPABILITY.
  bool supports(std::string_view name);
  // Takes the capabilities a reply names, in an untagged CAPABILITY or in
  // its answer's code (the answer to LOGIN, §6.2.3); a reply naming none
  // changes nothing.
  void learn(const Reply& reply);
  // The server's namespaces (RFC 2342), asked once with NAMESPACE when the
  // server lists that capability; all groups empty when it does not or
  // the command is refused.
  const Namespaces& namespaces();
  // The mailbox of the last successful SELECT, or null.
  const Mailbox* current() const { return current_ ? &*current_ : nullptr; }
  void noop();
  void logout();
  // LOGOUT within `logout_wait`, its answer and any failure ignored, then
  // closes: for sessions whose end no longer matters.
  void sign_out();

  // ---- the connection ----

  net::Stream& stream() { return stream_; }
  // Drops every byte received and not yet read (after STARTTLS).
  void discard_pending() { reader_.clear(); }
  // Limit of each wait for the server (`wait` unless set).
  void set_wait(std::chrono::milliseconds limit) {
    wait_ = limit;
    stream_.set_wait(limit);
  }
  // From now on no wait may go past `deadline`.
  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // Closes the connection at once; sends nothing.
  void close() { stream_.close(); }

 private:
  friend class Pool;

  // Reads up to the tagged answer to `tag`; `keep` receives the untagged
  // responses that the command uses.
  template <class Keep>
  Condition until(const std::string& tag, Keep&& keep);
  // Appends "<tag> <command>\r\n" to `out` (refusing CR, LF and NUL) and
  // returns the tag.
  std::string line(std::string_view command, std::string& out);
  void write(const std::string& lines);

  // The pool's hold on one of the account's places; declared first so that
  // it is let go only after the connection has closed.
  std::shared_ptr<void> place_;
  net::Stream stream_;
  Reader reader_;
  uint64_t next_tag_ = 1;
  std::chrono::milliseconds wait_ = wait;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  uint64_t generation_ = 0;  // the pool's count for the account when taken
  std::optional<std::vector<std::string>> capabilities_;
  std::optional<Namespaces> namespaces_;
  std::optional<Mailbox> current_;
};

// "no response: {}" / "bad response: {}" for a tagged NO or BAD answer.
[[noreturn]] void refused(const Condition& answer);
// Whether `e` is such a refusal, after which the session is still usable.
bool is_refusal(const Error& e);

}  // namespace corvelline::imap
