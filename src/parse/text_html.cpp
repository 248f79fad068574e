#include "parse/text_html.hpp"

namespace corvelline::parse {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool trailing(char c) { return c == ',' || c == '.' || c == ')' || c == ':' || c == ';'; }

// `text` with "&", "<" and ">" escaped; quotes stay.
void add_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// One word as written: a link when, without its trailing punctuation, it is
// an address of the web.
void add_word(std::string& out, std::string_view word) {
  size_t end = word.size();
  while (end > 0 && trailing(word[end - 1])) --end;
  std::string_view core = word.substr(0, end), rest = word.substr(end);
  bool link = (core.starts_with("https://") || core.starts_with("http://")) &&
              core.find('"') == std::string_view::npos;
  if (!link) {
    add_escaped(out, word);
    return;
  }
  out += "<a href=\"";
  add_escaped(out, core);
  out += "\">";
  add_escaped(out, core);
  out += "</a>";
  out += rest;
}

}  // namespace

std::string text_to_html(std::string_view text) {
  std::string out = "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\">";
  out.reserve(out.size() + text.size() + text.size() / 8 + 6);
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t n = 0;
    while (n < rest.size() && !separator(rest[n])) ++n;
    add_word(out, rest.substr(0, n));
    if (n < rest.size()) out += rest[n++];
    rest.remove_prefix(n);
  }
  out += "</div>";
  return out;
}

}  // namespace corvelline::parse
