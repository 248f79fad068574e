// SMTP replies (RFC 5321 section 4.2) and the reader that frames them out of
// received bytes. The reader does no I/O and never waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::smtp {

struct Reply {
  int code = 0;                    // 200 to 599
  std::vector<std::string> lines;  // the text of each line, without code, separator or CR LF

  bool positive() const { return code / 100 == 2; }
  bool intermediate() const { return code / 100 == 3; }
  bool transient() const { return code / 100 == 4; }
  bool permanent() const { return code / 100 == 5; }

  // The enhanced status code (RFC 3463) at the start of the first line,
  // such as "5.7.8"; empty when there is none.
  std::string enhanced() const;

  // The lines joined by blanks.
  std::string text() const;
};

class ReplyReader {
 public:
  // Longest line taken (RFC 5321 allows 512 octets; servers exceed it).
  static constexpr size_t max_line = 8192;
  // Most lines one reply may have.
  static constexpr size_t max_lines = 1000;

  // Adds bytes as received.
  void feed(std::string_view bytes);

  // The next complete reply, or nothing when more bytes are needed. Throws
  // `Error` when the bytes are not a reply: "invalid reply line: {line}",
  // "reply code changed within a reply", "reply line too long",
  // "too many reply lines".
  std::optional<Reply> next();

  // Whether bytes of an unfinished reply are waiting.
  bool pending() const { return !buffer_.empty() || !partial_.lines.empty(); }

  // Drops everything received so far (the plain bytes before TLS starts).
  void clear();

 private:
  std::string buffer_;
  size_t scanned_ = 0;
  Reply partial_;
};

}  // namespace corvelline::smtp
