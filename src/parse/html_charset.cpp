#include "parse/html_charset.hpp"

#include <optional>
#include <set>

namespace corvelline::parse {

namespace {

constexpr size_t prescan_bytes = 1024;

bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool starts_ci(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

// UTF-16 in a <meta>, or any encoding that does not read ASCII as ASCII,
// means the document could not have been read that far in it: UTF-8;
// x-user-defined is read as windows-1252 there.
const Encoding* for_html(const Encoding* e) {
  if (!e) return nullptr;
  if (e->name == "x-user-defined") return encoding("windows-1252");
  if (e->name == "UTF-16BE" || e->name == "UTF-16LE" || !ascii_compatible(*e)) return encoding("utf-8");
  return e;
}

// The HTML standard's "algorithm for extracting a character encoding from a
// meta element", on a content attribute's value (already lower case).
const Encoding* from_content(std::string_view s) {
  size_t pos = 0;
  for (;;) {
    const size_t found = s.find("charset", pos);
    if (found == std::string_view::npos) return nullptr;
    pos = found + 7;
    while (pos < s.size() && space(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') continue;
    ++pos;
    while (pos < s.size() && space(s[pos])) ++pos;
    if (pos >= s.size()) return nullptr;
    const char c = s[pos];
    if (c == '"' || c == '\'') {
      const size_t end = s.find(c, pos + 1);
      if (end == std::string_view::npos) return nullptr;
      return encoding(s.substr(pos + 1, end - pos - 1));
    }
    size_t end = pos;
    while (end < s.size() && !space(s[end]) && s[end] != ';') ++end;
    return encoding(s.substr(pos, end - pos));
  }
}

// The prescan's steps over `b`; running out of bytes anywhere ends it
// (`out` then becomes true).
class Prescan {
 public:
  explicit Prescan(std::string_view b) : b_(b) {}

  // The encoding a <meta> names; null when none does or the bytes ran out.
  const Encoding* run() {
    if (b_.substr(0, 6) == std::string_view("<\0?\0x\0", 6)) return encoding("utf-16le");
    if (b_.substr(0, 6) == std::string_view("\0<\0?\0x", 6)) return encoding("utf-16be");
    for (; i_ < b_.size(); ++i_) {
      if (b_.compare(i_, 4, "<!--") == 0) {
        // The first "-->" after the "<", whose dashes may be those of "<!--".
        size_t end = i_ + 4;
        while (end < b_.size() && !(b_[end] == '>' && b_[end - 1] == '-' && b_[end - 2] == '-')) ++end;
        if (end >= b_.size()) return nullptr;
        i_ = end;
      } else if (starts_ci(b_, i_, "<meta") && i_ + 5 < b_.size() && (space(b_[i_ + 5]) || b_[i_ + 5] == '/')) {
        i_ += 5;
        const Encoding* found = nullptr;
        if (!meta(found)) return nullptr;
        if (found) return found;
      } else if (b_[i_] == '<' && ((i_ + 1 < b_.size() && letter(b_[i_ + 1])) ||
                                   (i_ + 2 < b_.size() && b_[i_ + 1] == '/' && letter(b_[i_ + 2])))) {
        while (i_ < b_.size() && !space(b_[i_]) && b_[i_] != '>') ++i_;
        if (i_ >= b_.size()) return nullptr;
        Attribute a;
        Got got;
        while ((got = attribute(a)) == Got::one) {
        }
        if (got == Got::out) return nullptr;
      } else if (b_[i_] == '<' && i_ + 1 < b_.size() &&
                 (b_[i_ + 1] == '!' || b_[i_ + 1] == '/' || b_[i_ + 1] == '?')) {
        const size_t end = b_.find('>', i_ + 1);
        if (end == std::string_view::npos) return nullptr;
        i_ = end;
      }
    }
    return nullptr;
  }

 private:
  struct Attribute {
    std::string name, value;
  };
  enum class Got { one, none, out };

  // The attributes of a <meta> from its first blank or slash, and what they
  // name; false when the bytes ran out.
  bool meta(const Encoding*& found) {
    std::set<std::string> seen;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    const Encoding* charset = nullptr;
    Attribute a;
    for (;;) {
      const Got got = attribute(a);
      if (got == Got::out) return false;
      if (got == Got::none) break;
      if (!seen.insert(a.name).second) continue;
      if (a.name == "http-equiv") {
        if (a.value == "content-type") got_pragma = true;
      } else if (a.name == "content") {
        const Encoding* e = from_content(a.value);
        if (e && !need_pragma) {
          charset = e;
          need_pragma = true;
        }
      } else if (a.name == "charset") {
        charset = encoding(a.value);
        need_pragma = false;
      }
    }
    if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return true;
    found = for_html(charset);
    return true;
  }

  // The HTML standard's "get an attribute" at the current byte.
  Got attribute(Attribute& a) {
    while (i_ < b_.size() && (space(b_[i_]) || b_[i_] == '/')) ++i_;
    if (i_ >= b_.size()) return Got::out;
    if (b_[i_] == '>') return Got::none;
    a.name.clear();
    a.value.clear();
    for (;; ++i_) {
      if (i_ >= b_.size()) return Got::out;
      const char c = b_[i_];
      if (c == '=' && !a.name.empty()) {
        ++i_;
        return value(a);
      }
      if (space(c)) break;
      if (c == '/' || c == '>') return Got::one;
      a.name += lower(c);
    }
    while (i_ < b_.size() && space(b_[i_])) ++i_;
    if (i_ >= b_.size()) return Got::out;
    if (b_[i_] != '=') return Got::one;
    ++i_;
    return value(a);
  }

  Got value(Attribute& a) {
    while (i_ < b_.size() && space(b_[i_])) ++i_;
    if (i_ >= b_.size()) return Got::out;
    const char quote = b_[i_];
    if (quote == '"' || quote == '\'') {
      for (++i_;; ++i_) {
        if (i_ >= b_.size()) return Got::out;
        if (b_[i_] == quote) {
          ++i_;
          return Got::one;
        }
        a.value += lower(b_[i_]);
      }
    }
    if (quote == '>') return Got::one;
    for (;; ++i_) {
      if (i_ >= b_.size()) return Got::out;
      if (space(b_[i_]) || b_[i_] == '>') return Got::one;
      a.value += lower(b_[i_]);
    }
  }

  std::string_view b_;
  size_t i_ = 0;
};

// The HTML standard's "get an XML encoding": the encoding of an XML
// declaration at the very start.
const Encoding* xml_encoding(std::string_view b) {
  if (b.substr(0, 5) != "<?xml") return nullptr;
  const size_t end = b.find('>');
  if (end == std::string_view::npos) return nullptr;
  size_t i = b.substr(0, end).find("encoding");
  if (i == std::string_view::npos) return nullptr;
  i += 8;
  auto skip = [&] {
    while (i < b.size() && static_cast<unsigned char>(b[i]) <= 0x20) ++i;
  };
  skip();
  if (i >= b.size() || b[i] != '=') return nullptr;
  ++i;
  skip();
  if (i >= b.size() || (b[i] != '"' && b[i] != '\'')) return nullptr;
  const char quote = b[i++];
  const size_t close = b.find(quote, i);
  if (close == std::string_view::npos) return nullptr;
  const std::string_view name = b.substr(i, close - i);
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 0x20) return nullptr;
  const Encoding* e = encoding(name);
  if (e && (e->name == "UTF-16BE" || e->name == "UTF-16LE")) return encoding("utf-8");
  return e;
}

}  // namespace

const Encoding* prescan(std::string_view bytes) {
  bytes = bytes.substr(0, prescan_bytes);
  if (const Encoding* e = Prescan(bytes).run()) return e;
  return xml_encoding(bytes);
}

std::string html_to_utf8(std::string_view bytes, std::string_view label, const Encoding** used) {
  const Encoding* e = byte_order_mark(bytes);
  if (!e && !label.empty()) e = encoding(label);
  if (!e) e = prescan(bytes);
  if (used) *used = e;
  return e ? decode(bytes, *e) : to_utf8(bytes);
}

}  // namespace corvelline::parse
