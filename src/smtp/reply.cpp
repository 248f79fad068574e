#include "smtp/reply.hpp"

#include "base/error.hpp"

namespace corvelline::smtp {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Printable for an error text: control bytes become '?' and long lines are cut.
std::string shown(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

}  // namespace

std::string Reply::enhanced() const {
  if (lines.empty()) return "";
  std::string_view t = lines.front();
  // class "." subject "." detail: one digit, then one to three digits twice.
  if (t.size() < 5 || !digit(t[0]) || t[0] != static_cast<char>('0' + code / 100) || t[1] != '.') return "";
  size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    size_t start = i;
    while (i < t.size() && digit(t[i]) && i - start < 3) ++i;
    if (i == start) return "";
    if (part == 0) {
      if (i >= t.size() || t[i] != '.') return "";
      ++i;
    }
  }
  if (i < t.size() && t[i] != ' ') return "";
  return std::string(t.substr(0, i));
}

std::string Reply::text() const {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += ' ';
    out += l;
  }
  return out;
}

void ReplyReader::feed(std::string_view bytes) { buffer_.append(bytes); }

void ReplyReader::clear() {
  buffer_.clear();
  scanned_ = 0;
  partial_ = Reply{};
}

std::optional<Reply> ReplyReader::next() {
  while (true) {
    size_t lf = buffer_.find('\n', scanned_);
    if (lf == std::string::npos) {
      scanned_ = buffer_.size();
      if (buffer_.size() > max_line) throw Error("reply line too long");
      return std::nullopt;
    }
    if (lf > max_line) throw Error("reply line too long");
    std::string line = buffer_.substr(0, lf);
    buffer_.erase(0, lf + 1);
    scanned_ = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    // Reply-line: three digits, then "-" before more lines or " " (or
    // nothing) on the last.
    bool ok = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && digit(line[1]) && digit(line[2]) &&
              (line.size() == 3 || line[3] == ' ' || line[3] == '-');
    if (!ok) throw Error("invalid reply line: " + shown(line));
    int code = std::stoi(line.substr(0, 3));
    if (!partial_.lines.empty() && code != partial_.code) throw Error("reply code changed within a reply");
    if (partial_.lines.size() >= max_lines) throw Error("too many reply lines");
    partial_.code = code;
    partial_.lines.push_back(line.size() > 4 ? line.substr(4) : "");
    if (line.size() == 3 || line[3] == ' ') {
      Reply done = std::move(partial_);
      partial_ = Reply{};
      return done;
    }
  }
}

}  // namespace corvelline::smtp
