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
// Commands whose tagged status is not examined (FETCH, UID FETCH, UID
// STORE, UID SEARCH, EXPUNGE, NOOP, LIST) end at their tagged answer, NO and
// BAD included; every other command fails on NO or BAD. Untagged responses
// that a command does not use are dropped.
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
  std::vector<std::string> flags;
  std::optional<std::vector<std::string>> permanent_flags;
};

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
  // Sends `command` and reads up to its tagged answer, whatever its status.
  Reply run(std::string_view command);
  // As `run`, failing on a NO or BAD answer.
  Reply call(std::string_view command);

  // ---- commands (mailbox names are quoted here) ----

  Mailbox select(std::string_view mailbox);
  // The answer to a SELECT already sent under `tag`, as `select` reads it.
  Mailbox selected(const std::string& tag);
  // FETCH / UID FETCH of `set` with `items` ("(UID FLAGS)"): the FETCH responses.
  std::vector<Fetch> fetch(std::string_view set, std::string_view items);
  std::vector<Fetch> uid_fetch(std::string_view set, std::string_view items);
  // The same, handing each FETCH response to `each` as soon as it is read, in
  // the order received, so that work on the first ones overlaps the arrival
  // of the rest.
  void fetch_each(std::string_view set, std::string_view items, const std::function<void(Fetch&)>& each);
  void uid_fetch_each(std::string_view set, std::string_view items, const std::function<void(Fetch&)>& each);
  // UID STORE of `set` with `items` ("+FLAGS.SILENT (\Seen)").
  void uid_store(std::string_view set, std::string_view items);
  // UID SEARCH with `criteria` as given: the UIDs, in the server's order.
  std::vector<uint32_t> uid_search(std::string_view criteria);
  void uid_move(std::string_view set, std::string_view mailbox);
  void uid_copy(std::string_view set, std::string_view mailbox);
  void expunge();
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
};

// "no response: {}" / "bad response: {}" for a tagged NO or BAD answer.
[[noreturn]] void refused(const Condition& answer);
// Whether `e` is such a refusal, after which the session is still usable.
bool is_refusal(const Error& e);

}  // namespace corvelline::imap
