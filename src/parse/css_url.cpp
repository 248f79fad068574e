#include "parse/css_url.hpp"

#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "parse/html_url.hpp"

namespace corvelline::parse {
namespace {

bool newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool blank(char c) { return newline(c) || c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hex(char c) {
  if (digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool name_start(char c) { return alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool name_char(char c) { return name_start(c) || digit(c) || c == '-'; }
// Non-printable code points end a url token as a bad one (CSS Syntax §4.2).
bool non_printable(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

// CSS Syntax Level 3 §4.3, read for the tokens that can carry an address.
class Tokens {
 public:
  explicit Tokens(std::string_view css) : s_(css) {}

  bool remote() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '/' && at(i_ + 1) == '*') {
        std::size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
        continue;  // a comment is no token
      }
      if (c == '"' || c == '\'') {
        std::string value;
        if (string(c, value) && string_counts() && url_remote(value)) return true;
      } else if (digit(c) || ((c == '+' || c == '-' || c == '.') && number_starts(i_))) {
        number();
      } else if (ident_starts(i_)) {
        std::string name;
        this->name(name);
        if (at(i_) != '(') {
          last_ident_ = std::move(name);
          continue;
        }
        ++i_;
        if (text::iequals_ascii(name, "url")) {
          std::size_t k = i_;
          while (k < s_.size() && blank(s_[k])) ++k;
          if (k < s_.size() && (s_[k] == '"' || s_[k] == '\'')) {
            open(true);
          } else {
            i_ = k;
            std::string value;
            if (url(value) && at_rule_ != AtRule::kNamespace && url_remote(value)) return true;
          }
        } else {
          open(true);
        }
      } else if (c == '@' && ident_starts(i_ + 1)) {
        ++i_;
        std::string name;
        this->name(name);
        at_rule_ = text::iequals_ascii(name, "import") ? AtRule::kImport
                   : text::iequals_ascii(name, "namespace") ? AtRule::kNamespace
                                                 : AtRule::kOther;
      } else if (c == '#' && (name_char(at(i_ + 1)) || escape_at(i_ + 1))) {
        ++i_;
        std::string name;
        this->name(name);
      } else {
        ++i_;
        switch (c) {
          case '(': open(false); break;
          case ')': close(); break;
          case ':':
            custom_property_ = last_ident_.starts_with("--");
            break;
          case ';': case '{': case '}':
            at_rule_ = AtRule::kNone;
            custom_property_ = false;
            break;
          default: break;
        }
      }
      if (!blank(c)) last_ident_.clear();
    }
    return false;
  }

 private:
  enum class AtRule { kNone, kImport, kNamespace, kOther };

  std::string_view s_;
  std::size_t i_ = 0;
  // Open parentheses, and how many of them a function opened. An unclosed
  // one stays open to the end: that counts more strings, never fewer.
  std::string kinds_;
  std::size_t functions_ = 0;
  AtRule at_rule_ = AtRule::kNone;
  bool custom_property_ = false;
  std::string last_ident_;

  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void open(bool function) {
    kinds_ += function ? 'f' : '(';
    if (function) ++functions_;
  }
  void close() {
    if (kinds_.empty()) return;
    if (kinds_.back() == 'f') --functions_;
    kinds_.pop_back();
  }

  bool string_counts() const {
    if (at_rule_ == AtRule::kNamespace) return false;
    return functions_ > 0 || at_rule_ == AtRule::kImport || custom_property_;
  }

  // §4.3.8: a backslash that starts an escape (end of input included).
  bool escape_at(std::size_t k) const { return k < s_.size() && s_[k] == '\\' && !newline(at(k + 1)); }

  // §4.3.9
  bool ident_starts(std::size_t k) const {
    if (k >= s_.size()) return false;
    char c = s_[k];
    if (c == '-') return name_start(at(k + 1)) || at(k + 1) == '-' || escape_at(k + 1);
    if (c == '\\') return escape_at(k);
    return name_start(c);
  }

  // §4.3.10
  bool number_starts(std::size_t k) const {
    char c = at(k);
    if (c == '+' || c == '-') {
      if (digit(at(k + 1))) return true;
      return at(k + 1) == '.' && digit(at(k + 2));
    }
    if (c == '.') return digit(at(k + 1));
    return digit(c);
  }

  // §4.3.7, with the backslash behind `i_`.
  void escape(std::string& out) {
    if (i_ >= s_.size()) {
      text::append_utf8(out, 0xFFFD);
      return;
    }
    if (hex(s_[i_]) < 0) {
      out += s_[i_++];
      return;
    }
    uint32_t cp = 0;
    for (int n = 0; n < 6 && i_ < s_.size() && hex(s_[i_]) >= 0; ++n) cp = cp * 16 + hex(s_[i_++]);
    if (i_ < s_.size() && blank(s_[i_])) {
      if (s_[i_] == '\r' && at(i_ + 1) == '\n') ++i_;
      ++i_;
    }
    text::append_utf8(out, cp);
  }

  // §4.3.11
  void name(std::string& out) {
    while (i_ < s_.size()) {
      if (name_char(s_[i_])) {
        out += s_[i_++];
      } else if (escape_at(i_)) {
        ++i_;
        escape(out);
      } else {
        break;
      }
    }
  }

  // §4.3.3, the numeric token, read to its end (a dimension's unit is no
  // function name: "1url(" opens a plain parenthesis).
  void number() {
    if (s_[i_] == '+' || s_[i_] == '-') ++i_;
    while (digit(at(i_))) ++i_;
    if (at(i_) == '.' && digit(at(i_ + 1)))
      for (++i_; digit(at(i_));) ++i_;
    char e = at(i_);
    if ((e == 'e' || e == 'E') &&
        (digit(at(i_ + 1)) || ((at(i_ + 1) == '+' || at(i_ + 1) == '-') && digit(at(i_ + 2)))))
      for (i_ += 2; digit(at(i_));) ++i_;
    if (ident_starts(i_)) {
      std::string unit;
      name(unit);
    } else if (at(i_) == '%') {
      ++i_;
    }
  }

  // §4.3.5, from the opening quote; false for a bad string.
  bool string(char quote, std::string& out) {
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == quote) {
        ++i_;
        return true;
      }
      if (newline(c)) return false;  // the newline is left for the next token
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) break;
        if (newline(s_[i_])) {
          if (s_[i_] == '\r' && at(i_ + 1) == '\n') ++i_;
          ++i_;
          continue;
        }
        escape(out);
        continue;
      }
      out += c;
      ++i_;
    }
    return true;
  }

  // §4.3.6, after "url(" and any white space; false for a bad url.
  bool url(std::string& out) {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ')') {
        ++i_;
        return true;
      }
      if (blank(c)) {
        while (i_ < s_.size() && blank(s_[i_])) ++i_;
        if (i_ >= s_.size()) return true;
        if (s_[i_] == ')') {
          ++i_;
          return true;
        }
        return bad_url();
      }
      if (c == '"' || c == '\'' || c == '(' || non_printable(c)) return bad_url();
      if (c == '\\') {
        if (!escape_at(i_)) return bad_url();
        ++i_;
        escape(out);
        continue;
      }
      out += c;
      ++i_;
    }
    return true;
  }

  // §4.3.14
  bool bad_url() {
    while (i_ < s_.size()) {
      if (s_[i_] == ')') {
        ++i_;
        break;
      }
      if (escape_at(i_)) {
        i_ += 2;
        continue;
      }
      ++i_;
    }
    return false;
  }
};

}  // namespace

bool css_remote(std::string_view css) { return Tokens(css).remote(); }

}  // namespace corvelline::parse
