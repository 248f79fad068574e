#include "parse/html_text.hpp"
#include "base/text.hpp"
#include "parse/charset.hpp"
#include "parse/sanitise.hpp"

#include <array>
#include <charconv>
#include <string>

namespace corvelline::parse {

namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Tag {
  char buf[16];
  size_t len = 0;
  bool closing = false;
  size_t end = 0;  // just past the closing ">", or the end of the input

  // The name in lower case, cut at 16 characters; "" when `<` starts no tag.
  std::string_view name() const { return {buf, len}; }
};

// The tag starting at the `<` at `pos`.
Tag tag_at(std::string_view html, size_t pos) {
  Tag t;
  size_t i = pos + 1;
  if (i < html.size() && html[i] == '/') {
    t.closing = true;
    ++i;
  }
  if (i >= html.size() || !((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= 'A' && html[i] <= 'Z'))) return t;
  while (i < html.size() && alnum(html[i]) && t.len < sizeof t.buf) t.buf[t.len++] = lower(html[i++]);
  while (i < html.size() && alnum(html[i])) ++i;
  char quote = 0;
  for (; i < html.size(); ++i) {
    char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      if (space(html[i - 1]) || html[i - 1] == '=') quote = c;
    } else if (c == '>') {
      break;
    }
  }
  t.end = i < html.size() ? i + 1 : html.size();
  return t;
}

// Just past the end tag `</name ...>` at or after `pos`; the end of the input when there is none.
size_t past_end_tag(std::string_view html, size_t pos, std::string_view name) {
  for (size_t i = html.find("</", pos); i != std::string_view::npos; i = html.find("</", i + 2)) {
    size_t k = 0;
    while (k < name.size() && i + 2 + k < html.size() && lower(html[i + 2 + k]) == name[k]) ++k;
    if (k < name.size()) continue;
    size_t after = i + 2 + k;
    if (after < html.size() && !space(html[after]) && html[after] != '/' && html[after] != '>') continue;
    size_t close = html.find('>', after);
    return close == std::string_view::npos ? html.size() : close + 1;
  }
  return html.size();
}

bool block(std::string_view n) {
  static const std::array<const char*, 22> names = {
      "p", "div", "tr", "li", "ul", "ol", "table", "blockquote", "pre", "hr", "dd",
      "dt", "dl", "h1", "h2", "h3", "h4", "h5", "h6", "section", "article", "header"};
  for (const char* b : names)
    if (n == b) return true;
  return false;
}

// The character reference at the `&` at `pos`: its character and length, or length 0.
std::pair<char32_t, size_t> reference_at(std::string_view html, size_t pos) {
  size_t semi = html.find(';', pos);
  if (semi == std::string_view::npos || semi - pos > 12) return {0, 0};
  std::string_view body = html.substr(pos + 1, semi - pos - 1);
  size_t len = semi - pos + 1;
  if (body.size() > 1 && body[0] == '#') {
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return {0xFFFD, len};
    return {static_cast<char32_t>(v), len};
  }
  static const std::array<std::pair<const char*, char32_t>, 18> named = {{
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
      {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"euro", 0x20AC}, {"hellip", 0x2026},
      {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
      {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"zwnj", 0x200C}}};
  for (const auto& [name, c] : named)
    if (body == name) return {c, len};
  return {0, 0};
}

class TextOut {
 public:
  void text(std::string_view s) {
    if (gap_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
    gap_ = false;
    out_ += s;
  }
  void gap() { gap_ = true; }
  // A line break, unless the text already ends in one.
  void block() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    gap_ = false;
  }
  // A line break; two in a row leave an empty line, more add nothing.
  void line() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (!out_.empty() && !out_.ends_with("\n\n")) out_ += '\n';
    gap_ = false;
  }
  std::string done() {
    while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
    return std::move(out_);
  }

 private:
  std::string out_;
  bool gap_ = false;
};

}  // namespace

std::string html_to_text(std::string_view html) { return sanitised_text(sanitise(html)); }

std::string sanitised_text(std::string_view html) {
  TextOut out;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      Tag t = tag_at(html, i);
      if (t.name().empty()) {
        out.text("<");
        ++i;
        continue;
      }
      i = t.end;
      if (t.closing) {
        if (block(t.name())) out.block();
      } else if (t.name() == "style") {
        i = past_end_tag(html, i, t.name());
      } else if (t.name() == "br") {
        out.line();
      } else if (block(t.name())) {
        out.block();
      } else if (t.name() == "td" || t.name() == "th") {
        out.gap();
      }
    } else if (c == '&') {
      auto [ch, len] = reference_at(html, i);
      if (!len) {
        out.text("&");
        ++i;
        continue;
      }
      std::string s;
      text::append_utf8(s, ch);
      out.text(s);
      i += len;
    } else if (space(c)) {
      out.gap();
      ++i;
    } else {
      size_t n = i;
      while (n < html.size() && html[n] != '<' && html[n] != '&' && !space(html[n])) ++n;
      out.text(html.substr(i, n - i));
      i = n;
    }
  }
  return out.done();
}

std::string in_stored_order_html(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      Tag t = tag_at(html, i);
      size_t end = t.name().empty() ? i + 1 : t.end;
      if (!t.closing && t.name() == "style") end = past_end_tag(html, end, t.name());
      out += html.substr(i, end - i);
      i = end;
      continue;
    }
    const size_t n = std::min(html.find('<', i), html.size());
    out += in_stored_order(html.substr(i, n - i));
    i = n;
  }
  return out;
}

}  // namespace corvelline::parse
