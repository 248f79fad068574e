#include "imap/reader.hpp"

#include <algorithm>
#include <cstring>

#include "base/error.hpp"

namespace corvelline::imap {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

[[noreturn]] void fail(const std::string& what) { throw Error("parse: " + what); }

// Whether the line [from, nl) ends with a literal's size, "{n}" or "{n+}"
// (RFC 7888), before an optional CR; sets `n`.
bool literal_size(const char* data, size_t from, size_t nl, uint64_t& n) {
  size_t i = nl;
  if (i > from && data[i - 1] == '\r') --i;
  if (i == from || data[i - 1] != '}') return false;
  --i;
  if (i > from && data[i - 1] == '+') --i;
  size_t digits_end = i;
  while (i > from && digit(data[i - 1]) && digits_end - i < 20) --i;
  if (i == digits_end || i == from || data[i - 1] != '{') return false;
  if (digits_end - i > 19) return false;
  n = 0;
  for (size_t k = i; k < digits_end; ++k) n = n * 10 + static_cast<uint64_t>(data[k] - '0');
  return true;
}

// One value of a response read whole: a list of values, or a string, number
// or atom (`text`), or NIL (neither).
struct Value {
  bool is_list = false;
  std::vector<Value> list;
  std::optional<std::string> text;
};

// A cursor over one framed response, without its final line break.
class Cursor {
 public:
  Cursor(std::string_view s, const char* kind) : s_(s), kind_(kind) {}

  bool end() const { return i_ >= s_.size(); }
  char peek() const { return end() ? '\0' : s_[i_]; }
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }
  void set_kind(const char* kind) { kind_ = kind; }

  [[noreturn]] void expected(const char* what) const {
    if (end()) fail(std::string("unexpected end of ") + kind_);
    fail(std::string("expected ") + what + " in " + kind_);
  }

  void take(char c, const char* what) {
    if (peek() != c || end()) expected(what);
    ++i_;
  }
  bool accept(char c) {
    if (end() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  void space() { take(' ', "a space"); }
  void spaces() {
    while (!end() && s_[i_] == ' ') ++i_;
  }

  // An atom-like word: up to a space, a bracket, a parenthesis, a quote, a
  // brace or a control character.
  std::string_view word() {
    size_t from = i_;
    while (!end()) {
      char c = s_[i_];
      if (c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '"' || c == '{' || control(c)) break;
      ++i_;
    }
    return s_.substr(from, i_ - from);
  }

  // A flag or attribute: "\Word", "\*", or a keyword, as sent.
  std::string flag() {
    size_t from = i_;
    while (!end()) {
      char c = s_[i_];
      if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{' || c == '[' || c == ']' || control(c)) break;
      ++i_;
    }
    if (i_ == from) expected("a flag");
    return std::string(s_.substr(from, i_ - from));
  }

  std::vector<std::string> flag_list() {
    std::vector<std::string> flags;
    take('(', "'('");
    spaces();
    while (!accept(')')) {
      flags.push_back(flag());
      spaces();
    }
    return flags;
  }

  uint64_t number(uint64_t max) {
    if (!digit(peek())) expected("a number");
    uint64_t n = 0;
    while (digit(peek())) {
      n = n * 10 + static_cast<uint64_t>(s_[i_] - '0');
      if (n > max) fail(std::string("number out of range in ") + kind_);
      ++i_;
    }
    return n;
  }
  uint32_t number32() { return static_cast<uint32_t>(number(UINT32_MAX)); }

  std::string quoted() {
    take('"', "'\"'");
    std::string out;
    for (;;) {
      if (end()) expected("'\"'");
      char c = s_[i_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (end()) expected("'\"'");
        c = s_[i_++];
      }
      if (c == '\r' || c == '\n') fail(std::string("line break in a quoted string in ") + kind_);
      out.push_back(c);
    }
  }

  std::string literal() {
    accept('~');  // literal8 (RFC 3516)
    take('{', "'{'");
    uint64_t n = number(UINT64_MAX / 16);
    accept('+');
    take('}', "'}'");
    accept('\r');
    take('\n', "a line break after a literal's size");
    if (n > s_.size() - i_) fail(std::string("literal beyond the end of ") + kind_);
    std::string out(s_.substr(i_, static_cast<size_t>(n)));
    i_ += static_cast<size_t>(n);
    return out;
  }

  std::optional<std::string> nstring() {
    char c = peek();
    if (c == '"') return quoted();
    if (c == '{' || c == '~') return literal();
    std::string_view w = word();
    if (!same(w, "NIL")) expected("a string or NIL");
    return std::nullopt;
  }

  std::string astring() {
    char c = peek();
    if (c == '"') return quoted();
    if (c == '{') return literal();
    size_t from = i_;
    while (!end()) {
      char d = s_[i_];
      if (d == ' ' || d == '(' || d == ')' || d == '"' || control(d)) break;
      ++i_;
    }
    if (i_ == from) expected("a string");
    return std::string(s_.substr(from, i_ - from));
  }

  // The text between [ and the matching ], which may hold parentheses and
  // quoted strings (BODY[HEADER.FIELDS (FROM "X-A]")]).
  std::string_view bracketed() {
    take('[', "'['");
    size_t from = i_;
    int depth = 0;
    for (;;) {
      if (end()) expected("']'");
      char c = s_[i_];
      if (c == '"') {
        quoted();
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ']' && depth <= 0) break;
      if (control(c)) expected("']'");
      ++i_;
    }
    std::string_view inside = s_.substr(from, i_ - from);
    ++i_;
    return inside;
  }

  // One value of any kind read whole: a list, a string, a literal, NIL, a
  // number or an atom.
  Value value(int depth = 0) {
    if (depth > 64) fail(std::string("lists nested too deeply in ") + kind_);
    Value v;
    const char c = peek();
    if (c == '(') {
      ++i_;
      v.is_list = true;
      spaces();
      while (!accept(')')) {
        if (end()) expected("')'");
        v.list.push_back(value(depth + 1));
        spaces();
      }
    } else if (c == '"') {
      v.text = quoted();
    } else if (c == '{' || (c == '~' && i_ + 1 < s_.size() && s_[i_ + 1] == '{')) {
      v.text = literal();
    } else {
      const std::string_view w = atom();
      if (!same(w, "NIL")) v.text = std::string(w);
    }
    return v;
  }

  // Skips one value of any kind: a list, a string, a literal, NIL, a number
  // or an atom (which may carry a [section] and an <origin>).
  void skip_value(int depth = 0) {
    if (depth > 64) fail(std::string("lists nested too deeply in ") + kind_);
    char c = peek();
    if (c == '(') {
      ++i_;
      spaces();
      while (!accept(')')) {
        if (end()) expected("')'");
        skip_value(depth + 1);
        spaces();
      }
      return;
    }
    if (c == '"') {
      quoted();
      return;
    }
    if (c == '{' || (c == '~' && i_ + 1 < s_.size() && s_[i_ + 1] == '{')) {
      literal();
      return;
    }
    atom();
  }

  // A number, NIL or another atom, which may carry a [section] and an
  // <origin>.
  std::string_view atom() {
    size_t from = i_;
    while (!end()) {
      char d = s_[i_];
      if (d == '[') {
        bracketed();
        continue;
      }
      if (d == ' ' || d == '(' || d == ')' || d == '"' || d == '{' || control(d)) break;
      ++i_;
    }
    if (i_ == from) expected("a value");
    return s_.substr(from, i_ - from);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  const char* kind_;
};

std::string normal_mailbox(std::string name) {
  if (same(name, "INBOX")) return "INBOX";
  return name;
}

Condition condition(std::string tag, std::string_view word, Cursor& c) {
  Condition r;
  r.tag = std::move(tag);
  if (same(word, "OK")) {
    r.status = Condition::Status::ok;
  } else if (same(word, "NO")) {
    r.status = Condition::Status::no;
  } else if (same(word, "BAD")) {
    r.status = Condition::Status::bad;
  } else if (same(word, "PREAUTH")) {
    r.status = Condition::Status::preauth;
  } else if (same(word, "BYE")) {
    r.status = Condition::Status::bye;
  } else {
    fail("unknown status \"" + std::string(word.substr(0, 32)) + "\" in a tagged response");
  }
  c.accept(' ');
  if (c.peek() == '[') {
    r.code = std::string(c.bracketed());
    c.accept(' ');
  }
  r.text = std::string(c.rest());
  return r;
}

// The charsets of the first text/plain and the first text/html part of a
// body structure that are not attachments.
struct TextParts {
  bool plain_seen = false, html_seen = false;
  std::string plain, html;
};

bool word_is(const Value& v, std::string_view word) { return v.text && same(*v.text, word); }

// Adds what `body`, a BODYSTRUCTURE value (§7.4.2), holds to `out`: a
// multipart's parts in order; a text part's charset parameter when it is the
// first of its subtype and its disposition (its tenth field) is not
// "attachment". An attached message and what is not a body add nothing.
void text_parts(const Value& body, TextParts& out) {
  const std::vector<Value>& f = body.list;
  if (f.empty()) return;
  if (f[0].is_list) {
    for (const Value& part : f) {
      if (!part.is_list) break;
      text_parts(part, out);
    }
    return;
  }
  if (f.size() < 3 || !word_is(f[0], "TEXT")) return;
  const bool plain = word_is(f[1], "PLAIN"), html = word_is(f[1], "HTML");
  if ((!plain || out.plain_seen) && (!html || out.html_seen)) return;
  if (f.size() > 9 && !f[9].list.empty() && word_is(f[9].list[0], "ATTACHMENT")) return;
  std::string charset;
  const std::vector<Value>& params = f[2].list;
  for (size_t i = 0; i + 1 < params.size(); i += 2)
    if (word_is(params[i], "CHARSET") && params[i + 1].text) {
      charset = *params[i + 1].text;
      break;
    }
  (plain ? out.plain_seen : out.html_seen) = true;
  (plain ? out.plain : out.html) = std::move(charset);
}

Fetch fetch(uint32_t seq, Cursor& c) {
  c.set_kind("a FETCH response");
  Fetch f;
  f.seq = seq;
  c.take('(', "'('");
  c.spaces();
  while (!c.accept(')')) {
    if (c.end()) c.expected("')'");
    std::string_view name = c.word();
    if (name.empty()) c.expected("a FETCH item");
    std::optional<std::string_view> section;
    std::optional<uint32_t> origin;
    if (c.peek() == '[') {
      section = c.bracketed();
      if (c.accept('<')) {
        origin = c.number32();
        c.take('>', "'>'");
      }
    }
    c.space();
    if (section && (same(name, "BODY") || same(name, "BODY.PEEK"))) {
      f.sections.push_back(Section{std::string(*section), origin, c.nstring()});
    } else if (section) {
      c.skip_value();  // BINARY[...] and other sectioned items
    } else if (same(name, "UID")) {
      f.uid = c.number32();
    } else if (same(name, "FLAGS")) {
      f.flags = c.flag_list();
    } else if (same(name, "RFC822.SIZE")) {
      f.size = c.number32();
    } else if (same(name, "MODSEQ")) {
      c.take('(', "'('");
      f.modseq = c.number(UINT64_MAX / 16);
      c.take(')', "')'");
    } else if (same(name, "RFC822")) {
      f.sections.push_back(Section{"", std::nullopt, c.nstring()});
    } else if (same(name, "RFC822.HEADER")) {
      f.sections.push_back(Section{"HEADER", std::nullopt, c.nstring()});
    } else if (same(name, "RFC822.TEXT")) {
      f.sections.push_back(Section{"TEXT", std::nullopt, c.nstring()});
    } else if (same(name, "BODYSTRUCTURE")) {
      TextParts parts;
      text_parts(c.value(), parts);
      f.text_charset = !parts.plain.empty() ? parts.plain : parts.html;
      f.html_charset = parts.html;
    } else {
      c.skip_value();
    }
    c.spaces();
  }
  return f;
}

List list(Cursor& c) {
  c.set_kind("a LIST response");
  List l;
  c.space();
  l.attributes = c.flag_list();
  c.space();
  if (c.peek() == '"') {
    l.delimiter = c.quoted();
  } else if (!same(c.word(), "NIL")) {
    c.expected("a delimiter or NIL");
  }
  c.space();
  l.name = normal_mailbox(c.astring());
  return l;
}

Status status(Cursor& c) {
  c.set_kind("a STATUS response");
  Status s;
  c.space();
  s.mailbox = normal_mailbox(c.astring());
  c.spaces();
  c.take('(', "'('");
  c.spaces();
  while (!c.accept(')')) {
    std::string item(c.word());
    if (item.empty()) c.expected("a status item");
    for (char& ch : item) ch = upper(ch);
    c.space();
    s.items.emplace_back(std::move(item), c.number(UINT64_MAX / 16));
    c.spaces();
  }
  return s;
}

Search search(Cursor& c) {
  c.set_kind("a SEARCH response");
  Search s;
  for (;;) {
    c.spaces();
    if (c.end()) break;
    if (c.peek() == '(') {
      c.skip_value();  // (MODSEQ n), RFC 7162
      continue;
    }
    s.numbers.push_back(c.number32());
  }
  return s;
}

// One group of a NAMESPACE response: NIL, or a list of
// ("prefix" "delimiter" extension...) (RFC 2342 §5).
std::vector<Namespace> namespace_group(Cursor& c) {
  std::vector<Namespace> out;
  c.spaces();
  if (c.peek() != '(') {
    if (!same(c.word(), "NIL")) c.expected("a namespace list or NIL");
    return out;
  }
  c.take('(', "'('");
  c.spaces();
  while (!c.accept(')')) {
    c.take('(', "'('");
    c.spaces();
    Namespace n;
    n.prefix = c.nstring().value_or("");
    c.space();
    n.delimiter = c.nstring().value_or("");
    c.spaces();
    while (!c.accept(')')) {  // extensions: a name and a list of values
      if (c.end()) c.expected("')'");
      c.skip_value();
      c.spaces();
    }
    out.push_back(std::move(n));
    c.spaces();
  }
  return out;
}

Namespaces namespaces(Cursor& c) {
  c.set_kind("a NAMESPACE response");
  Namespaces n;
  n.personal = namespace_group(c);
  n.others = namespace_group(c);
  n.shared = namespace_group(c);
  return n;
}

Response untagged(Cursor& c, std::string_view first_line) {
  if (digit(c.peek())) {
    uint32_t n = c.number32();
    c.space();
    std::string_view word = c.word();
    if (same(word, "EXISTS")) return Exists{n};
    if (same(word, "FETCH")) {
      c.space();
      return fetch(n, c);
    }
    return Other{std::string(first_line)};
  }
  std::string_view word = c.word();
  if (same(word, "OK") || same(word, "NO") || same(word, "BAD") || same(word, "PREAUTH") || same(word, "BYE")) {
    return condition("", word, c);
  }
  if (same(word, "CAPABILITY")) {
    Capability cap;
    for (;;) {
      c.spaces();
      if (c.end()) break;
      std::string_view name = c.word();
      if (name.empty()) break;
      cap.names.emplace_back(name);
    }
    return cap;
  }
  if (same(word, "FLAGS")) {
    c.set_kind("a FLAGS response");
    c.space();
    return Flags{c.flag_list()};
  }
  if (same(word, "LIST")) return list(c);
  if (same(word, "STATUS")) return status(c);
  if (same(word, "SEARCH")) return search(c);
  if (same(word, "NAMESPACE")) return namespaces(c);
  return Other{std::string(first_line)};
}

}  // namespace

std::string Condition::describe() const { return code.empty() ? text : "[" + code + "] " + text; }

std::optional<uint64_t> Status::get(std::string_view item) const {
  for (const auto& [name, value] : items)
    if (same(name, item)) return value;
  return std::nullopt;
}

bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return same(item, name); });
}

std::optional<std::string_view> code_arguments(std::string_view code, std::string_view name) {
  if (code.size() < name.size() || !same(code.substr(0, name.size()), name)) return std::nullopt;
  if (code.size() == name.size()) return code.substr(code.size());
  if (code[name.size()] != ' ') return std::nullopt;
  return code.substr(name.size() + 1);
}

const std::string* Fetch::section(std::string_view name) const {
  for (const Section& s : sections)
    if (same(s.name, name)) return s.data ? &*s.data : nullptr;
  return nullptr;
}

Response parse(std::string_view framed) {
  if (!framed.empty() && framed.back() == '\n') framed.remove_suffix(1);
  if (!framed.empty() && framed.back() == '\r') framed.remove_suffix(1);
  std::string_view first_line = framed.substr(0, framed.find('\n'));
  if (!first_line.empty() && first_line.back() == '\r') first_line.remove_suffix(1);

  Cursor c(framed, "a response");
  if (c.accept('+')) {
    c.accept(' ');
    return Continuation{std::string(c.rest())};
  }
  if (c.accept('*')) {
    c.space();
    return untagged(c, first_line);
  }
  std::string_view tag = c.word();
  if (tag.empty()) c.expected("a tag");
  c.space();
  std::string_view word = c.word();
  return condition(std::string(tag), word, c);
}

Reader::Reader(size_t cap) : cap_(cap) {}

void Reader::compact() {
  if (start_ == 0) return;
  std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
  end_ -= start_;
  line_start_ -= start_;
  scan_ -= start_;
  start_ = 0;
}

char* Reader::space(size_t n) {
  if (size_ - end_ < n) {
    compact();
    if (size_ - end_ < n) {
      size_t want = std::max(end_ + n, size_ * 2);
      if (scan_ > end_) want = std::max(want, scan_ + 256);  // the rest of a literal, in one go
      auto bigger = std::make_unique_for_overwrite<char[]>(want);
      if (end_) std::memcpy(bigger.get(), buf_.get(), end_);
      buf_ = std::move(bigger);
      size_ = want;
    }
  }
  return buf_.get() + end_;
}

void Reader::commit(size_t n) { end_ += std::min(n, size_ - end_); }

void Reader::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(space(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

void Reader::clear() { start_ = line_start_ = scan_ = end_ = 0; }

std::optional<Response> Reader::next() {
  constexpr size_t keep = 1 << 20;
  auto too_big = [this] { fail("a response larger than " + std::to_string(cap_) + " bytes"); };
  for (;;) {
    if (scan_ > end_) return std::nullopt;  // inside a literal
    const char* data = buf_.get();
    const void* found = scan_ < end_ ? std::memchr(data + scan_, '\n', end_ - scan_) : nullptr;
    if (!found) {
      scan_ = end_;
      if (end_ - start_ > cap_) too_big();
      return std::nullopt;
    }
    const size_t nl = static_cast<size_t>(static_cast<const char*>(found) - data);
    uint64_t n = 0;
    if (literal_size(data, line_start_, nl, n)) {
      if (n > cap_ || nl + 1 - start_ > cap_ - n) too_big();
      scan_ = line_start_ = nl + 1 + static_cast<size_t>(n);
      continue;
    }
    std::string_view framed(data + start_, nl + 1 - start_);
    start_ = line_start_ = scan_ = nl + 1;
    if (start_ != end_) return parse(framed);
    // Everything is handed out: start the buffer afresh, and give back the
    // memory a large response took.
    start_ = line_start_ = scan_ = end_ = 0;
    if (size_ <= keep) return parse(framed);
    auto held = std::move(buf_);
    size_ = 0;
    return parse(framed);
  }
}

}  // namespace corvelline::imap
