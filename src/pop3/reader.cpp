#include "pop3/reader.hpp"

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace corvelline::pop3 {

std::optional<std::string> Reader::line() {
  size_t lf = buf_.find('\n', pos_);
  if (lf == std::string::npos) {
    if (pos_ > 0 && pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    return std::nullopt;
  }
  std::string out = buf_.substr(pos_, lf + 1 - pos_);
  pos_ = lf + 1;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return out;
}

std::optional<std::string> Reader::body() {
  for (;;) {
    size_t lf = buf_.find('\n', pos_);
    if (lf == std::string::npos) {
      buf_.erase(0, pos_);
      pos_ = 0;
      return std::nullopt;
    }
    std::string_view l(buf_.data() + pos_, lf + 1 - pos_);
    pos_ = lf + 1;
    if (l == ".\r\n" || l == ".\n") {
      std::string out = std::move(body_);
      body_.clear();
      buf_.erase(0, pos_);
      pos_ = 0;
      return out;
    }
    if (l.size() >= 2 && l[0] == '.' && l[1] == '.') l.remove_prefix(1);
    body_.append(l);
  }
}

std::string Reader::take_rest() {
  std::string out = buf_.substr(pos_);
  buf_.clear();
  pos_ = 0;
  return out;
}

std::string decode_line(std::string_view raw) { return std::string(text::trim_end(valid_utf8(raw))); }

std::string status(std::string_view line) {
  if (line.size() >= 3 && line.substr(0, 3) == "+OK") return std::string(text::trim(line.substr(3)));
  if (line.size() >= 4 && line.substr(0, 4) == "-ERR") throw Error(std::string(text::trim(line.substr(4))));
  throw Error(std::string(text::trim(line)));
}

std::optional<uint32_t> parse_u32(std::string_view w) {
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

namespace {

// Splits a listing body into lines (at LF, a CR before it dropped; a last
// line without LF counts) and hands each line's words to `f`.
template <class F>
void each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view l = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    f(l);
  }
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The words of a line split at ASCII white space, bytes as they are.
std::vector<std::string_view> byte_words(std::string_view l) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < l.size()) {
    while (i < l.size() && ascii_space(l[i])) ++i;
    size_t start = i;
    while (i < l.size() && !ascii_space(l[i])) ++i;
    if (i > start) out.push_back(l.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::pair<uint32_t, std::string>> parse_uidl_line(std::string_view l) {
  auto w = byte_words(l);
  if (w.size() < 2) return std::nullopt;
  auto n = parse_u32(w[0]);
  if (!n) return std::nullopt;
  return std::pair(*n, std::string(w[1]));
}

std::optional<std::pair<uint32_t, uint32_t>> parse_size_line(std::string_view l) {
  const std::string text = valid_utf8(l);
  auto w = text::words(text);
  if (w.size() < 2) return std::nullopt;
  auto n = parse_u32(w[0]);
  auto s = parse_u32(w[1]);
  if (!n || !s) return std::nullopt;
  return std::pair(*n, *s);
}

std::vector<std::pair<uint32_t, std::string>> parse_uidl(std::string_view body) {
  std::vector<std::pair<uint32_t, std::string>> out;
  each_line(body, [&](std::string_view l) {
    if (auto entry = parse_uidl_line(l)) out.push_back(std::move(*entry));
  });
  return out;
}

Sizes parse_sizes(std::string_view body) {
  Sizes out;
  each_line(body, [&](std::string_view l) {
    if (auto entry = parse_size_line(l)) out[entry->first] = entry->second;
  });
  return out;
}

}  // namespace corvelline::pop3
