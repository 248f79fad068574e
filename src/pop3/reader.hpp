// The POP3 reply reader (RFC 1939 §3): bytes in, lines and multi-line
// bodies out. It does no I/O; the connection feeds it what it receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvelline::pop3 {

class Reader {
 public:
  void feed(std::string_view bytes) { buf_.append(bytes); }

  // The next raw line with its LF, or none while no LF is buffered.
  std::optional<std::string> line();

  // The next multi-line body, dot-unstuffed, line endings as received,
  // without its terminating "." line; none while the terminator has not
  // arrived. Lines taken so far are kept between calls.
  std::optional<std::string> body();

  // Forgets a body collected in part (the stream ended inside it).
  void drop_body() { body_.clear(); }

  // Bytes received and not yet used.
  size_t buffered() const { return buf_.size() - pos_; }

  // Takes the unused bytes (the end of a stream that ended without LF).
  std::string take_rest();

 private:
  std::string buf_;
  size_t pos_ = 0;
  std::string body_;
};

// The text of a positive reply line ("+OK" and what follows, trimmed), or
// throws `Error` holding the server's text: what follows "-ERR", or the
// whole line when it is neither.
std::string status(std::string_view line);

// The decoded reply line: invalid UTF-8 replaced, white space trimmed at
// the end.
std::string decode_line(std::string_view raw);

// The (message number, unique id) pairs of a UIDL body, in line order;
// malformed lines are skipped. Words are split at ASCII white space and the
// unique id keeps its exact bytes: ids that are not UTF-8 are not decoded,
// so two that differ only in such bytes stay apart.
std::vector<std::pair<uint32_t, std::string>> parse_uidl(std::string_view body);

// Message number → size.
using Sizes = std::unordered_map<uint32_t, uint32_t>;

// The sizes of a LIST body; the later of two lines wins.
Sizes parse_sizes(std::string_view body);

// One line of a UIDL listing, or the reply to "UIDL n" after its "+OK", as
// `parse_uidl` reads it (a line break at the end is allowed); none when
// malformed.
std::optional<std::pair<uint32_t, std::string>> parse_uidl_line(std::string_view line);

// One line of a LIST listing, or the reply to "LIST n" after its "+OK", as
// `parse_sizes` reads it: (message number, size); none when malformed.
std::optional<std::pair<uint32_t, uint32_t>> parse_size_line(std::string_view line);

// A decimal number that fits in 32 bits without sign ("+" allowed).
std::optional<uint32_t> parse_u32(std::string_view word);

}  // namespace corvelline::pop3
