#include "parse/header.hpp"

#include <charconv>

namespace corvelline::parse {

namespace {

bool wsp(char c) { return c == ' ' || c == '\t'; }

bool blank(char c) { return wsp(c) || c == '\r' || c == '\n'; }

bool ascii_equal_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The line starting at `pos` with its line break; empty at the end.
std::string_view line_at(std::string_view raw, size_t pos) {
  size_t nl = raw.find('\n', pos);
  return raw.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - pos);
}

bool is_empty_line(std::string_view line) { return line == "\n" || line == "\r\n"; }

}  // namespace

size_t header_block_size(std::string_view raw) {
  size_t pos = 0;
  while (pos < raw.size()) {
    std::string_view line = line_at(raw, pos);
    pos += line.size();
    if (is_empty_line(line)) return pos;
  }
  return raw.size();
}

std::optional<Header> HeaderReader::next() {
  while (pos_ < raw_.size()) {
    std::string_view line = line_at(raw_, pos_);
    if (is_empty_line(line)) break;
    const size_t start = pos_;
    pos_ += line.size();
    if (wsp(line.front())) continue;  // a continuation of a header passed over
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && wsp(name.back())) name.remove_suffix(1);
    // The value runs on over every following line that starts with a blank or a tab.
    while (pos_ < raw_.size() && wsp(raw_[pos_])) pos_ += line_at(raw_, pos_).size();
    return Header{name, start, raw_.substr(start + colon + 1, pos_ - start - colon - 1)};
  }
  pos_ = raw_.size();
  return std::nullopt;
}

std::optional<std::string_view> last_header(std::string_view raw, std::string_view name) {
  std::optional<std::string_view> found;
  HeaderReader headers(raw);
  while (auto h = headers.next())
    if (ascii_equal_fold(h->name, name)) found = h->value;
  return found;
}

std::string unfolded(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

void skip_cfws(std::string_view v, size_t& i) {
  int depth = 0;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (depth > 0 && c == '\\') {
      if (++i == v.size()) return;  // a pair cut off by the end of the value
    } else if (c == '(') {
      ++depth;
    } else if (depth > 0 && c == ')') {
      --depth;
    } else if (depth == 0 && !blank(c)) {
      return;
    }
  }
}

std::optional<int64_t> decimal(std::string_view s) {
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  // from_chars takes a "-" but not a "+".
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace corvelline::parse
