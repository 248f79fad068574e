#include "parse/words.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "parse/base64.hpp"
#include "parse/charset.hpp"
#include "parse/header.hpp"

namespace corvelline::parse {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The Q encoding (RFC 2047 §4.2): "_" is a blank, "=" and two hex digits a
// byte; an "=" without them stands for itself.
std::string unq(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      continue;
    } else if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) << 4 | hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

struct Word {
  size_t begin = 0, end = 0;  // "=?" up to past "?="
  std::string_view charset;   // the language cut off
  bool b = false;             // B-encoded, else Q-encoded
  std::string_view text;      // the encoded text

  // The bytes the text stands for; nothing when it does not decode.
  std::optional<std::string> bytes() const { return b ? unbase64_word(text) : std::optional<std::string>(unq(text)); }
};

// Finds the words of one value, from left to right. The first "?=" after a
// point is searched for once for all the words before it, so that a value
// full of unclosed "=?" costs one pass, not one per "=?".
class Words {
 public:
  explicit Words(std::string_view v) : v_(v) {}

  // The word that begins at `at`, if one does.
  std::optional<Word> at(size_t at) {
    if (v_.compare(at, 2, "=?") != 0) return std::nullopt;
    const size_t mark = v_.find('?', at + 2);
    if (mark == std::string_view::npos || mark + 2 >= v_.size() || v_[mark + 2] != '?') return std::nullopt;
    std::string_view charset = v_.substr(at + 2, mark - at - 2);
    for (char c : charset)
      if (static_cast<unsigned char>(c) <= ' ' || c == 127) return std::nullopt;
    charset = charset.substr(0, charset.find('*'));
    if (charset.empty()) return std::nullopt;
    const char encoding = v_[mark + 1];
    const bool b = encoding == 'B' || encoding == 'b';
    if (!b && encoding != 'Q' && encoding != 'q') return std::nullopt;
    const size_t text = mark + 3;
    const size_t close = close_after(text);
    if (close == std::string_view::npos) return std::nullopt;
    return Word{at, close + 2, charset, b, v_.substr(text, close - text)};
  }

 private:
  size_t close_after(size_t from) {
    if (searched_ && from >= from_ && from <= close_) return close_;
    searched_ = true;
    from_ = from;
    close_ = v_.find("?=", from);
    return close_;
  }

  std::string_view v_;
  bool searched_ = false;
  size_t from_ = 0, close_ = 0;  // the first "?=" at or after from_ is at close_
};

// The text of a run of neighbouring words; with `stored_order`, text in a
// visual charset held in the order it is stored.
std::string run_text(std::string_view v, const std::vector<Word>& run, bool stored_order) {
  std::string out;
  std::optional<std::string_view> charset;  // of the bytes not yet converted
  std::string bytes;
  auto convert = [&] {
    if (charset) {
      const Encoding* e = encoding(*charset);
      if (!e)
        out += to_utf8(bytes);
      else if (stored_order && visual(*e))
        out += in_stored_order(decode(bytes, *e));
      else
        out += decode(bytes, *e);
    }
    charset.reset();
    bytes.clear();
  };
  std::optional<std::string> before;  // the bytes of the word before
  for (size_t k = 0; k < run.size(); ++k) {
    const Word& w = run[k];
    const bool after_plain = k > 0 && !before;
    before = w.bytes();
    if (before) {
      if (after_plain) out += unfolded(v.substr(run[k - 1].end, w.begin - run[k - 1].end));
      if (!charset || !text::iequals_ascii(*charset, w.charset)) {
        convert();
        charset = w.charset;
      }
      bytes += *before;
    } else {
      convert();
      if (k > 0) out += unfolded(v.substr(run[k - 1].end, w.begin - run[k - 1].end));
      out += unfolded(v.substr(w.begin, w.end - w.begin));
    }
  }
  convert();
  // GMime's decoder ends its text at a NUL. SUBSTITUTE stands for it: a
  // control character as well, which shown text and file names treat alike
  // (parse/controls.hpp, and the file-name rule of save_attachment).
  std::replace(out.begin(), out.end(), '\0', '\x1A');
  return out;
}

// Where a character of an address list stands: quoted strings (RFC 5322
// §3.2.4), comments (§3.2.2) and angle brackets, each with its quoted pairs.
class Context {
 public:
  void step(char c) {
    if (escaped_) {
      escaped_ = false;
    } else if ((quoted_ || comment_ > 0) && c == '\\') {
      escaped_ = true;
    } else if (quoted_) {
      quoted_ = c != '"';
    } else if (c == '(') {
      ++comment_;
    } else if (comment_ > 0) {
      if (c == ')') --comment_;
    } else if (c == '"') {
      quoted_ = true;
    } else if (c == '<') {
      angle_ = true;
    } else if (c == '>') {
      angle_ = false;
    }
  }
  bool in_address() const { return angle_ && !quoted_ && comment_ == 0; }

 private:
  bool escaped_ = false, quoted_ = false, angle_ = false;
  int comment_ = 0;
};

bool address_mark(char c) { return c == '@' || c == '.'; }

// What ends a run of text written as one word by `Unclosed`: white space and
// the specials of RFC 5322 §3.2.3 but ".", so that no structure of an address
// list or a parameter goes into it.
bool token_end(char c) { return blank(c) || std::string_view("()<>[]:;@\\,\"").find(c) != std::string_view::npos; }

// The "=?" of a value that no "?=" follows. None of them can begin a word,
// here or for GMime, but GMime's loose decoders look for the end of a word
// from each to the end of what they read, which costs them quadratic time in
// a value full of them. Past `unclosed_budget` bytes of such looking, each of
// them is handed over as the text it stands for, written as one word.
class Unclosed {
 public:
  explicit Unclosed(std::string_view v) : v_(v) {
    const size_t close = v.rfind("?=");
    from_ = close == std::string_view::npos || close == 0 ? 0 : close - 1;
    size_t cost = 0;
    for (size_t at = v.find("=?", from_); at != std::string_view::npos; at = v.find("=?", at + 2))
      cost += v.size() - at;
    on_ = cost > unclosed_budget;
  }

  // The end of the text to write as one word from `i` (white space before an
  // unclosed "=?" after text, or the "=?" itself, then up to a `token_end`),
  // or 0 when `i` begins none.
  size_t at(size_t i) const {
    if (!on_ || i < from_) return 0;
    size_t k = i;
    if (blank(v_[i])) {
      if (i == 0 || blank(v_[i - 1]) || token_end(v_[i - 1])) return 0;
      while (k < v_.size() && blank(v_[k])) ++k;
    }
    if (v_.compare(k, 2, "=?") != 0) return 0;
    k += 2;
    while (k < v_.size() && !token_end(v_[k])) ++k;
    return k;
  }

 private:
  std::string_view v_;
  size_t from_ = 0;
  bool on_ = false;
};

// `text`, unfolded and read as a body text without a charset, as one
// Q-encoded word: GMime joins the encoded text of neighbouring B-encoded words
// before decoding it (see the top of parse/words.hpp), but decodes Q-encoded
// ones after a B-encoded run right, and joins Q-encoded ones as bytes.
std::string as_word(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "=?UTF-8?Q?";
  for (char c : to_utf8(unfolded(text))) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += c;
    } else {
      out += '=';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out + "?=";
}

enum class Write {
  words,     // `whole_words`
  unclosed,  // `quiet_unclosed`
  text,      // each run as its text
};

std::string rewrite(std::string_view v, Field field, Write write) {
  if (v.find("=?") == std::string_view::npos) return std::string(v);
  std::string out;
  out.reserve(v.size());
  Words words(v);
  // GMime reads nothing of what is written as text.
  const Unclosed unclosed(write == Write::text ? std::string_view() : v);
  Context where;
  size_t i = 0;
  while (i < v.size()) {
    std::optional<Word> w = v[i] == '=' ? words.at(i) : std::nullopt;
    if (!w) {
      // In an address list, only what is not part of an address.
      const size_t end = unclosed.at(i);
      if (end && (field != Field::addresses || (!where.in_address() && (end == v.size() || v[end] != '@') &&
                                           (i == 0 || !address_mark(v[i - 1]))))) {
        out += as_word(v.substr(i, end - i));
        i = end;
        continue;
      }
      if (field == Field::addresses) where.step(v[i]);
      out += v[i++];
      continue;
    }
    std::vector<Word> run{std::move(*w)};
    for (;;) {
      size_t next = run.back().end;
      while (next < v.size() && blank(v[next])) ++next;
      std::optional<Word> more = words.at(next);
      if (!more) break;
      run.push_back(std::move(*more));
    }
    const size_t begin = run.front().begin, end = run.back().end;
    const bool address = field == Field::addresses &&
                         (where.in_address() || (begin > 0 && address_mark(v[begin - 1])) ||
                          (end < v.size() && address_mark(v[end])));
    const bool stored_order = field != Field::parameter;
    if (address || write == Write::unclosed)
      out += v.substr(begin, end - begin);
    else if (write == Write::text)
      out += run_text(v, run, stored_order);
    else
      out += "=?UTF-8?B?" + base64(run_text(v, run, stored_order)) + "?=";
    i = end;
  }
  return out;
}

}  // namespace

std::string whole_words(std::string_view v, Field field) { return rewrite(v, field, Write::words); }

std::string quiet_unclosed(std::string_view v, Field field) { return rewrite(v, field, Write::unclosed); }

bool has_word(std::string_view v) {
  Words words(v);
  for (size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at + 1))
    if (words.at(at)) return true;
  return false;
}

std::string header_text(std::string_view raw, const Encoding* declared, Field field) {
  // Unfolded as GMime unfolds a value: line breaks dropped, white space
  // around the whole trimmed.
  const std::string flat = unfolded(trim_blanks(raw));
  std::string text = rewrite(header_bytes(flat, declared), field, Write::text);
  if (field != Field::parameter && in_declared(flat, declared) && visual(*declared)) return in_stored_order(text);
  return text;
}

}  // namespace corvelline::parse
