#include "parse/words.hpp"

#include <gmime/gmime.h>

#include <optional>
#include <vector>

#include "base/glib.hpp"
#include "base/json.hpp"
#include "parse/base64.hpp"
#include "parse/mime.hpp"

namespace corvelline::parse {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `s` unfolded (RFC 5322 §2.2.3): a raw address value keeps its line breaks.
std::string unfolded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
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
  size_t begin = 0, end = 0;         // "=?" up to past "?="
  std::string_view charset;          // the language cut off
  std::optional<std::string> bytes;  // nothing when the text does not decode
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
    std::string_view t = v_.substr(text, close - text);
    return Word{at, close + 2, charset, b ? unbase64_word(t) : std::optional<std::string>(unq(t))};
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

bool same_charset(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The text of a run of neighbouring words.
std::string run_text(std::string_view v, const std::vector<Word>& run) {
  std::string out;
  std::optional<std::string_view> charset;  // of the bytes not yet converted
  std::string bytes;
  auto convert = [&] {
    if (charset) out += to_utf8(std::move(bytes), std::string(*charset).c_str());
    charset.reset();
    bytes.clear();
  };
  for (size_t k = 0; k < run.size(); ++k) {
    const Word& w = run[k];
    const bool after_plain = k > 0 && !run[k - 1].bytes;
    if (w.bytes) {
      if (after_plain) out += unfolded(v.substr(run[k - 1].end, w.begin - run[k - 1].end));
      if (!charset || !same_charset(*charset, w.charset)) {
        convert();
        charset = w.charset;
      }
      bytes += *w.bytes;
    } else {
      convert();
      if (k > 0) out += unfolded(v.substr(run[k - 1].end, w.begin - run[k - 1].end));
      out += unfolded(v.substr(w.begin, w.end - w.begin));
    }
  }
  convert();
  // GMime's decoder ends its text at a NUL.
  std::string clean;
  clean.reserve(out.size());
  for (char c : out) {
    if (c == '\0')
      clean += "\xEF\xBF\xBD";
    else
      clean += c;
  }
  return clean;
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

}  // namespace

std::string whole_words(std::string_view v, Field field) {
  if (v.find("=?") == std::string_view::npos) return std::string(v);
  std::string out;
  out.reserve(v.size());
  Words words(v);
  Context where;
  size_t i = 0;
  while (i < v.size()) {
    std::optional<Word> w = v[i] == '=' ? words.at(i) : std::nullopt;
    if (!w) {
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
    if (address)
      out += v.substr(begin, end - begin);
    else
      out += "=?UTF-8?B?" + base64(run_text(v, run)) + "?=";
    i = end;
  }
  return out;
}

bool has_word(std::string_view v) {
  Words words(v);
  for (size_t at = v.find("=?"); at != std::string_view::npos; at = v.find("=?", at + 1))
    if (words.at(at)) return true;
  return false;
}

std::string header_text(std::string_view raw) {
  use_gmime();
  glib::CharsPtr flat(g_mime_utils_header_unfold(std::string(raw).c_str()));
  const std::string whole = whole_words(flat.get());
  glib::CharsPtr decoded(g_mime_utils_header_decode_text(nullptr, whole.c_str()));
  return valid_utf8(decoded ? decoded.get() : "");
}

}  // namespace corvelline::parse
