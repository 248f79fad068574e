#include "parse/flowed.hpp"

namespace corvelline::parse {

namespace {

struct Line {
  size_t depth = 0;       // the ">" before it
  std::string_view text;  // after them and the space-stuffing
};

Line read(std::string_view line) {
  Line l;
  while (l.depth < line.size() && line[l.depth] == '>') ++l.depth;
  l.text = line.substr(l.depth);
  if (!l.text.empty() && l.text.front() == ' ') l.text.remove_prefix(1);
  return l;
}

bool signature(std::string_view text) { return text == "-- "; }

bool flowed(const Line& l) { return !l.text.empty() && l.text.back() == ' ' && !signature(l.text); }

}  // namespace

std::string unflowed(std::string_view text, bool delsp) {
  const bool ends_line = !text.empty() && text.back() == '\n';
  if (ends_line) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() + 1);
  bool open = false;  // the paragraph goes on into the next line
  size_t depth = 0;   // how deep it is quoted
  for (size_t pos = 0; pos <= text.size();) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const Line l = read(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (open && (l.depth != depth || signature(l.text))) {
      out += '\n';  // flowed, but nothing it may join follows
      open = false;
    }
    if (!open) {
      out.append(l.depth, '>');
      if (l.depth > 0 && !l.text.empty()) out += ' ';
      depth = l.depth;
    }
    open = flowed(l);
    out += open && delsp ? l.text.substr(0, l.text.size() - 1) : l.text;
    if (!open) out += '\n';
  }
  if (open) out += '\n';
  out.pop_back();
  if (ends_line) out += '\n';
  return out;
}

}  // namespace corvelline::parse
