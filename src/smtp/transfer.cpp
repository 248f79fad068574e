#include "smtp/transfer.hpp"

#include "smtp/base64.hpp"

namespace corvelline::smtp {

namespace {

constexpr size_t max_7bit_line = 75;
// The longest line of 7bit and 8bit data, without its CR LF (RFC 2045
// section 2.7).
constexpr size_t max_line = 998;
constexpr size_t max_qp_line = 76;

bool mostly_unprintable(std::string_view s) {
  size_t odd = 0;
  for (char c : s)
    if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) ++odd;
  return odd * 3 > s.size();
}

// Lines are measured from the line feed that ends the previous line, that
// line feed included; the first from the start.
bool short_lines(std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      if (i - from > max_7bit_line) return false;
      from = i;
    }
  }
  return s.size() - from <= max_7bit_line;
}

bool ascii_without_nul(std::string_view s) {
  for (char c : s)
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// What decides an attachment's encoding, gathered over its bytes in pieces.
class FileScan {
 public:
  void feed(std::string_view piece) {
    for (char c : piece) {
      if (static_cast<unsigned char>(c) >= 0x80) ascii_ = false;
      if (c == '\0') nul_ = true;
      if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) ++odd_;
      if ((prev_ == '\r') != (c == '\n')) paired_ = false;
      if (c == '\n') {
        if (size_ - from_ > max_7bit_line) short_ = false;
        from_ = size_;
      }
      prev_ = c;
      ++size_;
    }
  }

  // Whether any byte outside ASCII was seen: nothing later changes the
  // choice then.
  bool settled() const { return !ascii_; }

  Cte choice() const {
    if (!ascii_) return Cte::base64;
    bool paired = paired_ && prev_ != '\r';
    bool short_lines = short_ && size_ - from_ <= max_7bit_line;
    if (!nul_ && paired && short_lines) return Cte::seven_bit;
    return odd_ * 3 > size_ ? Cte::base64 : Cte::quoted_printable;
  }

 private:
  bool ascii_ = true;
  bool nul_ = false;
  bool paired_ = true;
  bool short_ = true;
  size_t odd_ = 0;
  size_t size_ = 0;
  size_t from_ = 0;
  char prev_ = 0;
};

std::string crlf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

Body encode(Cte cte, std::string_view bytes) {
  switch (cte) {
    case Cte::seven_bit:
    case Cte::eight_bit:
      return {cte, std::string(bytes)};
    case Cte::quoted_printable:
      return {cte, quoted_printable(bytes)};
    case Cte::base64:
      break;
  }
  return {Cte::base64, base64(bytes)};
}

}  // namespace

std::string_view cte_name(Cte cte) {
  switch (cte) {
    case Cte::seven_bit:
      return "7bit";
    case Cte::eight_bit:
      return "8bit";
    case Cte::quoted_printable:
      return "quoted-printable";
    case Cte::base64:
      break;
  }
  return "base64";
}

Body text_body(std::string_view text) {
  bool lone_cr = false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) lone_cr = true;
  Cte cte = Cte::seven_bit;
  if (!ascii_without_nul(text) || lone_cr || !short_lines(text))
    cte = mostly_unprintable(text) ? Cte::base64 : Cte::quoted_printable;
  return encode(cte, crlf(text));
}

Body file_body(std::string_view bytes) {
  FileScan scan;
  scan.feed(bytes);
  return encode(scan.choice(), bytes);
}

Body file_body_base64(std::string&& text) {
  base64_check(text);
  // The bytes are looked at in pieces and not kept; 4096 symbols make whole
  // groups.
  constexpr size_t piece = 4096;
  FileScan scan;
  std::string bytes;
  for (size_t i = 0; i < text.size() && !scan.settled(); i += piece) {
    bytes.clear();
    base64_decode_checked(std::string_view(text).substr(i, piece), bytes);
    scan.feed(bytes);
  }
  if (scan.choice() == Cte::base64) return {Cte::base64, std::move(text)};
  bytes.clear();
  base64_decode_checked(text, bytes);
  std::string().swap(text);
  return encode(scan.choice(), bytes);
}

std::optional<Cte> unencoded(std::string_view bytes, bool eight_bit) {
  bool ascii = true;
  size_t line = 0;  // bytes of the line so far
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') return std::nullopt;
    if (c == '\r') {
      if (i + 1 == bytes.size() || bytes[i + 1] != '\n') return std::nullopt;
      ++i;
      line = 0;
      continue;
    }
    if (c == '\n' || ++line > max_line) return std::nullopt;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (!ascii && !eight_bit) return std::nullopt;
  return ascii ? Cte::seven_bit : Cte::eight_bit;
}

std::string quoted_printable(std::string_view bytes) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  size_t column = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      i += 2;
      continue;
    }
    auto c = static_cast<unsigned char>(bytes[i]);
    bool line_end = i + 1 == bytes.size() || (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n');
    bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !line_end);
    std::string piece = literal ? std::string(1, static_cast<char>(c)) : std::string{'=', hex[c >> 4], hex[c & 15]};
    // A soft break ("=" CR LF) keeps each line within 76 characters, the
    // "=" included; the last piece of a line may use the 76th column.
    size_t limit = line_end ? max_qp_line : max_qp_line - 1;
    if (column + piece.size() > limit) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
    ++i;
  }
  return out;
}

}  // namespace corvelline::smtp
