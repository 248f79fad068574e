#include "accounts/reader.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/decode.hpp"
#include "base/error.hpp"

namespace corvelline::accounts {

namespace {

constexpr std::array<std::string_view, 13> kKeys{
    "id",        "name",      "email",         "username",      "protocol",
    "imap_host", "imap_port", "incoming_security", "smtp_host", "smtp_port",
    "smtp_security", "accept_invalid_certs", "signature"};

constexpr bool defaulted(size_t k) { return k == 4 || k == 7 || k == 11 || k == 12; }

constexpr int kMaxDepth = 128;

// A streaming reader over the whole text. Failures found by the grammar are
// thrown as `Error` with their position; failures of a value's meaning are
// thrown as `DecodeError` and get the position where the reader stands once
// the enclosing value has been read.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::vector<Account> list() {
    int c = peek();
    if (c < 0) peek_error("EOF while parsing a value");
    if (c != '[') peek_invalid_type("a sequence");
    enter();
    ++i_;
    std::vector<Account> out;
    bool first = true;
    while (next_element(first)) out.push_back(account());
    end_seq();
    --depth_;
    if (peek() >= 0) peek_error("trailing characters");
    return out;
  }

 private:
  // ---- positions and failures -------------------------------------------

  [[noreturn]] void error_at(size_t at, const std::string& message) const {
    size_t line_start = 0;
    size_t line = 1;
    for (size_t k = 0; k < at; ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    throw Error(message + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start));
  }
  // At the last byte consumed.
  [[noreturn]] void error(const std::string& message) const { error_at(i_, message); }
  // At the next byte, the one the reader is looking at.
  [[noreturn]] void peek_error(const std::string& message) const {
    error_at(std::min(s_.size(), i_ + 1), message);
  }

  void enter() {
    if (++depth_ >= kMaxDepth) peek_error("recursion limit exceeded");
  }

  // ---- grammar ----------------------------------------------------------

  // The next byte after white space, without taking it; -1 at the end.
  int peek() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1;
  }

  int next_byte() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }

  bool digit_next() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  // Whether another element of the array follows; stands on it when so.
  bool next_element(bool& first) {
    int c = peek();
    if (c == ']') return false;
    if (c == ',' && !first) {
      ++i_;
      c = peek();
    } else if (c < 0) {
      peek_error("EOF while parsing a list");
    } else if (!first) {
      peek_error("expected `,` or `]`");
    }
    first = false;
    if (c == ']') peek_error("trailing comma");
    if (c < 0) peek_error("EOF while parsing a value");
    return true;
  }

  // Whether another key of the object follows; reads it when so.
  bool next_key(bool& first, std::string& key) {
    int c = peek();
    if (c == '}') return false;
    if (c == ',' && !first) {
      ++i_;
      c = peek();
    } else if (c < 0) {
      peek_error("EOF while parsing an object");
    } else if (!first) {
      peek_error("expected `,` or `}`");
    }
    first = false;
    if (c == '"') {
      key = string();
      return true;
    }
    if (c == '}') peek_error("trailing comma");
    if (c < 0) peek_error("EOF while parsing a value");
    peek_error("key must be a string");
  }

  void colon() {
    int c = peek();
    if (c == ':') {
      ++i_;
      return;
    }
    if (c < 0) peek_error("EOF while parsing an object");
    peek_error("expected `:`");
  }

  void end_seq() {
    int c = peek();
    if (c == ']') {
      ++i_;
      return;
    }
    if (c == ',') {
      ++i_;
      if (peek() == ']') peek_error("trailing comma");
      peek_error("trailing characters");
    }
    if (c < 0) peek_error("EOF while parsing a list");
    peek_error("trailing characters");
  }

  void end_map() {
    int c = peek();
    if (c == '}') {
      ++i_;
      return;
    }
    if (c == ',') peek_error("trailing comma");
    if (c < 0) peek_error("EOF while parsing an object");
    peek_error("trailing characters");
  }

  // Closes an array or object after a failure inside it, so that the
  // failure is reported past the closing bracket.
  void close_after_failure(char close) {
    int c = peek();
    if (c == close) {
      ++i_;
    } else if (c == ',' && close == ']') {
      ++i_;
      peek();
    }
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      int c = next_byte();
      if (c < 0) error("EOF while parsing a string");
      if (c == '"') return out;
      if (c < 0x20) error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      c = next_byte();
      switch (c) {
        case -1:
          error("EOF while parsing a string");
        case '"':
        case '\\':
        case '/':
          out.push_back(static_cast<char>(c));
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          append_utf8(out, code_point());
          break;
        default:
          error("invalid escape");
      }
    }
  }

  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      int c = next_byte();
      if (c < 0) error("EOF while parsing a string");
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) error("invalid escape");
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  }

  // The code point of a \u escape whose "\u" has been read (RFC 8259
  // section 7: a surrogate pair is two escapes).
  char32_t code_point() {
    unsigned hi = hex4();
    if (hi >= 0xDC00 && hi <= 0xDFFF) error("lone leading surrogate in hex escape");
    if (hi < 0xD800 || hi > 0xDBFF) return hi;
    if (next_byte() != '\\' || next_byte() != 'u') error("unexpected end of hex escape");
    unsigned lo = hex4();
    if (lo < 0xDC00 || lo > 0xDFFF) error("lone leading surrogate in hex escape");
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }

  static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  Json number() {
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    int c = next_byte();
    if (c < 0) error("EOF while parsing a value");
    if (c == '0') {
      if (digit_next()) peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (digit_next()) ++i_;
    } else {
      error("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) peek_error("EOF while parsing a value");
      if (!digit_next()) peek_error("invalid number");
      while (digit_next()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) peek_error("EOF while parsing a value");
      if (!digit_next()) peek_error("invalid number");
      while (digit_next()) ++i_;
    }
    try {
      return Json::parse(s_.substr(start, i_ - start));
    } catch (const Json::exception&) {
      error("number out of range");
    }
  }

  void ident(std::string_view rest) {
    for (char want : rest) {
      int c = next_byte();
      if (c < 0) error("EOF while parsing a value");
      if (c != want) error("expected ident");
    }
  }

  // A value that is not an array or object, standing on its first byte.
  Json scalar() {
    int c = peek();
    switch (c) {
      case -1:
        peek_error("EOF while parsing a value");
      case 'n':
        ++i_;
        ident("ull");
        return nullptr;
      case 't':
        ++i_;
        ident("rue");
        return true;
      case 'f':
        ++i_;
        ident("alse");
        return false;
      case '"':
        return string();
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        peek_error("expected value");
    }
  }

  // Reads past any value, checking its grammar only.
  void skip() {
    int c = peek();
    if (c == '[') {
      enter();
      ++i_;
      bool first = true;
      while (next_element(first)) skip();
      end_seq();
      --depth_;
    } else if (c == '{') {
      enter();
      ++i_;
      bool first = true;
      std::string key;
      while (next_key(first, key)) {
        colon();
        skip();
      }
      end_map();
      --depth_;
    } else {
      scalar();
    }
  }

  // "invalid type" for the value the reader stands on, read past it unless
  // it is an array or object.
  [[noreturn]] void peek_invalid_type(std::string_view expected) {
    int c = peek();
    if (c == '[') peek_error("invalid type: sequence, expected " + std::string(expected));
    if (c == '{') peek_error("invalid type: map, expected " + std::string(expected));
    Json found = scalar();
    peek_error("invalid type: " + describe(found) + ", expected " + std::string(expected));
  }

  // One typed value. An array or object is refused where it starts; a
  // scalar of the wrong kind is refused after it.
  template <class T>
  T field() {
    int c = peek();
    if (c == '[' || c == '{') {
      try {
        return Decode<T>::from(c == '[' ? Json::array() : Json::object());
      } catch (const DecodeError& e) {
        peek_error(e.what());
      }
    }
    Json v = scalar();
    try {
      return Decode<T>::from(v);
    } catch (const DecodeError& e) {
      peek_error(e.what());
    }
  }

  void read_field(Account& a, size_t k) {
    switch (k) {
      case 0: a.id = field<std::string>(); break;
      case 1: a.name = field<std::string>(); break;
      case 2: a.email = field<std::string>(); break;
      case 3: a.username = field<std::string>(); break;
      case 4: a.protocol = field<Protocol>(); break;
      case 5: a.imap_host = field<std::string>(); break;
      case 6: a.imap_port = field<uint16_t>(); break;
      case 7: a.incoming_security = field<Security>(); break;
      case 8: a.smtp_host = field<std::string>(); break;
      case 9: a.smtp_port = field<uint16_t>(); break;
      case 10: a.smtp_security = field<Security>(); break;
      case 11: a.accept_invalid_certs = field<bool>(); break;
      case 12: a.signature = field<std::string>(); break;
    }
  }

  Account account_map() {
    Account a;
    std::array<bool, kKeys.size()> seen{};
    bool first = true;
    std::string key;
    while (next_key(first, key)) {
      auto it = std::find(kKeys.begin(), kKeys.end(), key);
      if (it == kKeys.end()) {
        colon();
        skip();
        continue;
      }
      size_t k = static_cast<size_t>(it - kKeys.begin());
      if (seen[k]) throw DecodeError("duplicate field `" + key + "`");
      seen[k] = true;
      colon();
      read_field(a, k);
    }
    for (size_t k = 0; k < kKeys.size(); ++k)
      if (!seen[k] && !defaulted(k)) missing_field(kKeys[k]);
    return a;
  }

  Account account_seq() {
    Account a;
    bool first = true;
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (next_element(first)) {
        read_field(a, k);
      } else if (!defaulted(k)) {
        invalid_length(k, "struct Account with 13 elements");
      }
    }
    return a;
  }

  Account account() {
    int c = peek();
    if (c != '{' && c != '[') peek_invalid_type("struct Account");
    const bool map = c == '{';
    enter();
    ++i_;
    Account a;
    try {
      a = map ? account_map() : account_seq();
    } catch (const DecodeError& e) {
      close_after_failure(map ? '}' : ']');
      peek_error(e.what());
    }
    map ? end_map() : end_seq();
    --depth_;
    return a;
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

std::vector<Account> read_accounts(std::string_view text) { return Reader(text).list(); }

}  // namespace corvelline::accounts
