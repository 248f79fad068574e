#include "parse/text_html.hpp"

namespace corvelline::parse {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool trailing(char c) { return c == ',' || c == '.' || c == ')' || c == ':' || c == ';'; }

// Whether `word` (escaped) ends in one of the escapes `text_to_html` writes,
// so that its ";" is not punctuation of the text.
bool ends_in_escape(std::string_view word) {
  return word.ends_with("&amp;") || word.ends_with("&lt;") || word.ends_with("&gt;");
}

void add_word(std::string& out, std::string_view word) {
  // The punctuation that ends a link is that of the text as written: a ";"
  // closing an escape is part of the character before it.
  size_t end = word.size();
  while (end > 0 && trailing(word[end - 1]) && !(word[end - 1] == ';' && ends_in_escape(word.substr(0, end)))) --end;
  std::string_view core = word.substr(0, end), rest = word.substr(end);
  bool link = (core.starts_with("https://") || core.starts_with("http://")) &&
              core.find('"') == std::string_view::npos;
  if (!link) {
    out += word;
    return;
  }
  out += "<a href=\"";
  out += core;
  out += "\">";
  out += core;
  out += "</a>";
  out += rest;
}

}  // namespace

std::string text_to_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }

  std::string out = "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\">";
  out.reserve(out.size() + escaped.size() + 6);
  std::string_view rest(escaped);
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
