#include "parse/text_html.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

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

// The words of `text` and the separators between them, as they were.
void add_words(std::string& out, std::string_view text) {
  while (!text.empty()) {
    size_t n = 0;
    while (n < text.size() && !separator(text[n])) ++n;
    add_word(out, text.substr(0, n));
    if (n < text.size()) out += text[n++];
    text.remove_prefix(n);
  }
}

enum class Direction { none, ltr, rtl };

// One paragraph of the text: up to and with the separator that ends it.
struct Paragraph {
  size_t end;
  Direction direction;
};

// The text cut into paragraphs where the Unicode bidirectional algorithm
// cuts it (at characters of class B: line feed, carriage return, a CR LF
// pair counting as one, U+001C to U+001E, U+0085, U+2029), each with the
// direction of its first strong character (rules P2 and P3): a letter of
// class L makes it left to right, one of class R or AL (Hebrew, Arabic, the
// marks U+200F and U+061C) right to left, and U+200E counts as L. What an
// isolate holds, up to its PDI or the paragraph's end, is passed over.
std::vector<Paragraph> paragraphs(std::string_view text) {
  std::vector<Paragraph> out;
  Direction direction = Direction::none;
  int isolates = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) continue;
    UCharDirection type;
    // Most mail is ASCII: its letters are L, its controls and signs neutral.
    if (c < 0x80) {
      type = (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? U_LEFT_TO_RIGHT
             : c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E) ? U_BLOCK_SEPARATOR
                                                                   : U_OTHER_NEUTRAL;
    } else {
      type = u_charDirection(c);
    }
    switch (type) {
      case U_BLOCK_SEPARATOR:
        if (c == '\r' && i < n && s[i] == '\n') ++i;
        out.push_back({static_cast<size_t>(i), direction});
        direction = Direction::none;
        isolates = 0;
        break;
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        ++isolates;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        if (isolates > 0) --isolates;
        break;
      case U_LEFT_TO_RIGHT:
        if (isolates == 0 && direction == Direction::none) direction = Direction::ltr;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (isolates == 0 && direction == Direction::none) direction = Direction::rtl;
        break;
      default:
        break;
    }
  }
  if (out.empty() || out.back().end < text.size()) out.push_back({text.size(), direction});
  return out;
}

const char* attribute(Direction d) {
  switch (d) {
    case Direction::ltr: return " dir=\"ltr\"";
    case Direction::rtl: return " dir=\"rtl\"";
    default: return "";
  }
}

}  // namespace

std::string text_to_html(std::string_view text) {
  std::vector<Paragraph> parts = paragraphs(text);
  // A paragraph without a strong character (digits, signs, an empty line)
  // takes the direction of the one before it, else of the one after it, as
  // a text viewer lays such a line out among its neighbours.
  Direction last = Direction::none;
  for (auto& p : parts) last = p.direction = p.direction == Direction::none ? last : p.direction;
  last = Direction::none;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    last = it->direction = it->direction == Direction::none ? last : it->direction;
  // Paragraphs of one direction in a row go into one block.
  std::vector<Paragraph> runs;
  for (const auto& p : parts) {
    if (!runs.empty() && runs.back().direction == p.direction) runs.back().end = p.end;
    else runs.push_back(p);
  }

  std::string out = "<div style=\"white-space:pre-wrap;word-break:break-word;font-family:inherit\"";
  out.reserve(out.size() + text.size() + text.size() / 8 + 32 * runs.size() + 8);
  if (runs.size() == 1) {
    out += attribute(runs[0].direction);
    out += '>';
    add_words(out, text);
  } else {
    out += '>';
    size_t from = 0;
    for (const auto& run : runs) {
      out += "<div";
      out += attribute(run.direction);
      out += '>';
      add_words(out, text.substr(from, run.end - from));
      out += "</div>";
      from = run.end;
    }
  }
  out += "</div>";
  return out;
}

}  // namespace corvelline::parse
