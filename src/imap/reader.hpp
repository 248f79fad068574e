// The IMAP response reader (RFC 3501 §7, §9): fed the bytes the server sent,
// it hands out complete responses as typed values. It does no I/O, never
// waits and keeps no time; the session feeds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imap/response.hpp"

namespace corvelline::imap {

class Reader {
 public:
  // The largest single response (a line with all its {n} literals), 256 MiB.
  static constexpr size_t default_cap = size_t{256} << 20;

  explicit Reader(size_t cap = default_cap);

  // Appends bytes received from the server.
  void feed(std::string_view bytes);

  // To receive without an extra copy: room for at least `n` bytes at the end
  // of the buffer, valid until the next call; then `commit` what was written.
  char* space(size_t n);
  void commit(size_t n);

  // The next complete response, or nullopt when more bytes are needed.
  // Throws `Error` "parse: ..." when the response does not parse (the reader
  // then goes on after it) or when it grows beyond the cap (the reader
  // cannot go on).
  std::optional<Response> next();

  // Bytes received and not yet handed out.
  size_t pending() const { return end_ - start_; }

  // Drops every byte not yet handed out.
  void clear();

 private:
  void compact();

  size_t cap_;
  std::unique_ptr<char[]> buf_;  // bytes [0, end_) are filled
  size_t size_ = 0;              // bytes allocated
  size_t end_ = 0;
  size_t start_ = 0;       // first byte of the response being framed
  size_t line_start_ = 0;  // first byte of its current line (after a literal)
  size_t scan_ = 0;        // where the search for the line's end goes on
};

// Parses one framed response: its lines and literals, ending in CRLF.
// Throws `Error` "parse: ...".
Response parse(std::string_view framed);

}  // namespace corvelline::imap
