#include "parse/html_fold.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvelline::parse {
namespace {

// Runs shorter than this stay as they are: the placeholder would save the
// parse little and cost a look-up on the way back.
constexpr std::size_t kMinRun = 3;
// Past kFreeRuns, at most one run for kBytesPerRun bytes of input is folded,
// the first ones: the table of runs then takes at most a quarter of the
// input's size, where runs closer together would cost more memory than
// their parse saves.
constexpr std::size_t kFreeRuns = 1 << 16;
constexpr std::size_t kBytesPerRun = 32;

// Placeholders: U+F0000 to U+FFFFD, then U+100000 to U+10FFFD.
constexpr uint32_t kPlane15 = 0xFFFFE - 0xF0000;
constexpr uint32_t kPlaceholders = 2 * kPlane15;

// ASCII characters: 1 may stand in a run, 2 is white space inside a run.
constexpr std::array<uint8_t, 128> kAscii = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = 1;
  for (char c : {'<', '>', '&', '-', '!', ']'}) t[static_cast<unsigned char>(c)] = 0;
  for (char c : {' ', '\t', '\n', '\f'}) t[static_cast<unsigned char>(c)] = 2;
  return t;
}();

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool alnum(char c) { return alpha(c) || (c >= '0' && c <= '9'); }

unsigned byte(std::string_view s, std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; }

// The code point of the well-formed UTF-8 sequence of 2 to 4 bytes at `i`
// and its length, or 0 for anything else.
uint32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned c = byte(s, i);
  auto cont = [&](std::size_t k) { return (byte(s, i + k) & 0xC0) == 0x80; };
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    len = 2;
    cp = ((c & 0x1F) << 6) | (byte(s, i + 1) & 0x3F);
  } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    len = 3;
    cp = ((c & 0x0F) << 12) | ((byte(s, i + 1) & 0x3F) << 6) | (byte(s, i + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0;
  } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    cp = ((c & 0x07) << 18) | ((byte(s, i + 1) & 0x3F) << 12) | ((byte(s, i + 2) & 0x3F) << 6) |
         (byte(s, i + 3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) cp = 0;
  }
  return cp;
}

// Whether a non-ASCII code point may stand in a run: not a C1 control, a
// noncharacter or a placeholder.
bool plain(uint32_t cp) {
  return cp > 0x9F && !(cp >= 0xFDD0 && cp <= 0xFDEF) && (cp & 0xFFFE) != 0xFFFE && cp < 0xF0000;
}

bool starts_ci(std::string_view s, std::size_t i, std::string_view word) {
  if (i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = s[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[k]) return false;
  }
  return true;
}

// Whether `html` may produce a code point of the placeholder range by
// itself, raw or as a numeric character reference (read as the tokenizer
// reads one; values past the range count too, whatever the parser makes of
// them), or holds an isindex tag.
bool unfoldable(std::string_view html) {
  static constexpr std::array<bool, 256> kLook = [] {
    std::array<bool, 256> t{};
    t['<'] = t['&'] = t[0xF3] = t[0xF4] = true;
    return t;
  }();
  for (std::size_t i = 0; i < html.size(); ++i) {
    unsigned c = static_cast<unsigned char>(html[i]);
    if (!kLook[c]) continue;
    if (c == 0xF4 || (c == 0xF3 && byte(html, i + 1) >= 0xB0)) return true;
    if (c == '<' && starts_ci(html, i + 1, "isindex")) return true;
    if (c != '&' || byte(html, i + 1) != '#') continue;
    std::size_t k = i + 2;
    unsigned base = 10;
    if (byte(html, k) == 'x' || byte(html, k) == 'X') base = 16, ++k;
    uint64_t value = 0;
    for (;; ++k) {
      unsigned d = byte(html, k);
      if (d >= '0' && d <= '9') d -= '0';
      else if (base == 16 && d >= 'a' && d <= 'f') d -= 'a' - 10;
      else if (base == 16 && d >= 'A' && d <= 'F') d -= 'A' - 10;
      else break;
      value = value * base + d;
      if (value >= 0xF0000) return true;
    }
  }
  return false;
}

class Folder {
 public:
  Folder(std::string_view s, std::string& out, std::vector<std::pair<uint32_t, uint32_t>>& runs)
      : s_(s), out_(out), runs_(runs), max_runs_(std::min<std::size_t>(kPlaceholders, std::max(kFreeRuns, s.size() / kBytesPerRun))) {
    runs_.reserve(max_runs_);
  }

  void run() {
    std::size_t i = 0;
    while (i < s_.size()) {
      char c = s_[i];
      if (c == '<') {
        i = markup_end(i);
      } else if (c == '&') {
        // A character reference: its name or number is not a run.
        ++i;
        while (i < s_.size() && (alnum(s_[i]) || s_[i] == '#' || s_[i] == ';')) ++i;
      } else {
        std::size_t len = 1;
        std::size_t end = run_end(i, len);
        if (end == i) {
          i += len;
          continue;
        }
        if (end - i >= kMinRun && runs_.size() < max_runs_) {
          out_.append(s_, copied_, i - copied_);
          put(static_cast<uint32_t>(runs_.size()));
          runs_.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(end - i));
          copied_ = end;
        }
        i = end;
      }
    }
    out_.append(s_, copied_, std::string_view::npos);
  }

 private:
  std::string_view s_;
  std::string& out_;
  std::vector<std::pair<uint32_t, uint32_t>>& runs_;
  std::size_t max_runs_;
  std::size_t copied_ = 0;

  // The class of the character at `i` (0 none, 1 in a run, 2 white space in
  // a run) and its length.
  unsigned kind(std::size_t i, std::size_t& len) const {
    auto c = static_cast<unsigned char>(s_[i]);
    if (c < 0x80) {
      len = 1;
      return kAscii[c];
    }
    len = 1;
    uint32_t cp = decode(s_, i, len);
    return cp != 0 && plain(cp) ? 1 : 0;
  }

  // The end of the run that starts at `i`: past its last character that is
  // not white space; `i` itself when none starts there (`len` is then the
  // length of the character at `i`).
  std::size_t run_end(std::size_t i, std::size_t& len) const {
    if (kind(i, len) != 1) return i;
    std::size_t end = i + len, k = end;
    while (k < s_.size()) {
      std::size_t n = 1;
      unsigned t = kind(k, n);
      if (t == 0) break;
      k += n;
      if (t == 1) end = k;
    }
    return end;
  }

  void put(uint32_t index) {
    uint32_t cp = index < kPlane15 ? 0xF0000 + index : 0x100000 + (index - kPlane15);
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out_.append(b, 4);
  }

  std::size_t find_past(std::string_view what, std::size_t from) const {
    std::size_t e = s_.find(what, from);
    return e == std::string_view::npos ? s_.size() : e + what.size();
  }

  // Just past the markup that starts with the "<" at `i`, as the tokenizer
  // reads it in the data state; `i + 1` when that "<" is text.
  std::size_t markup_end(std::size_t i) const {
    char c = i + 1 < s_.size() ? s_[i + 1] : '\0';
    if (alpha(c)) return tag_end(i + 1);
    if (c == '/') {
      char d = i + 2 < s_.size() ? s_[i + 2] : '\0';
      if (alpha(d)) return tag_end(i + 2);
      if (d == '>') return i + 3;
      return find_past(">", i + 2);
    }
    // "<!-->" and "<!--->" end at the first "-->" counted from the "!".
    if (c == '!') return s_.compare(i + 2, 2, "--") == 0 ? find_past("-->", i + 2) : find_past(">", i + 2);
    if (c == '?') return find_past(">", i + 2);
    return i + 1;
  }

  // Just past the ">" of the tag whose name starts at `k`: the tag name,
  // attribute name, attribute value and self-closing states.
  std::size_t tag_end(std::size_t k) const {
    const std::size_t n = s_.size();
    while (k < n && !space(s_[k]) && s_[k] != '/' && s_[k] != '>') ++k;
    for (;;) {
      while (k < n && space(s_[k])) ++k;
      if (k >= n) return n;
      if (s_[k] == '>') return k + 1;
      if (s_[k] == '/') {
        ++k;
        continue;
      }
      ++k;  // an attribute name, whose first character may be "="
      while (k < n && !space(s_[k]) && s_[k] != '/' && s_[k] != '>' && s_[k] != '=') ++k;
      while (k < n && space(s_[k])) ++k;
      if (k >= n || s_[k] != '=') continue;
      ++k;
      while (k < n && space(s_[k])) ++k;
      if (k < n && (s_[k] == '"' || s_[k] == '\'')) {
        std::size_t e = s_.find(s_[k], k + 1);
        if (e == std::string_view::npos) return n;
        k = e + 1;
      } else {
        while (k < n && !space(s_[k]) && s_[k] != '>') ++k;
      }
    }
  }
};

}  // namespace

std::optional<FoldedHtml> FoldedHtml::fold(std::string_view html) {
  if (html.size() >= UINT32_MAX || unfoldable(html)) return std::nullopt;
  FoldedHtml f;
  f.source_ = html;
  f.html_.reserve(html.size());
  Folder(html, f.html_, f.runs_).run();
  if (f.runs_.empty()) return std::nullopt;
  f.seen_.assign(f.runs_.size(), false);
  return f;
}

bool FoldedHtml::placeholder(std::string_view s, uint32_t& index) {
  std::size_t len = 0;
  uint32_t cp = decode(s, 0, len);
  if (cp >= 0xF0000 && cp < 0xFFFFE) {
    index = cp - 0xF0000;
    return true;
  }
  if (cp >= 0x100000 && cp < 0x10FFFE) {
    index = kPlane15 + (cp - 0x100000);
    return true;
  }
  return false;
}

std::string_view FoldedHtml::run(uint32_t index) {
  if (seen_[index]) repeated_ = true;
  seen_[index] = true;
  ++expanded_;
  return source_.substr(runs_[index].first, runs_[index].second);
}

}  // namespace corvelline::parse
