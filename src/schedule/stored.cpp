#include "schedule/stored.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/header.hpp"
#include "smtp/header.hpp"

namespace corvelline::schedule {

namespace {

// The text after "<name>:" when `line` begins with it.
std::optional<std::string_view> value_of(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ':') return std::nullopt;
  return line.substr(name.size() + 1);
}

// The index after the line feed that ends the line starting at `at`, or the
// end of `s`.
size_t line_end(std::string_view s, size_t at) {
  const size_t lf = s.find('\n', at);
  return lf == std::string_view::npos ? s.size() : lf + 1;
}

// The first comma of `s` that separates addresses: one outside a quoted
// local part ("doe, john"@example.com), whose quoted pairs are skipped.
size_t separator(std::string_view s) {
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (quoted && s[i] == '\\') ++i;
    else if (s[i] == '"') quoted = !quoted;
    else if (!quoted && s[i] == ',') return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string scheduled_header(int64_t send_at, const std::vector<std::string>& recipients, std::string_view held) {
  std::string joined;
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (i) joined += ", ";
    joined += recipients[i];
  }
  std::string out = smtp::header_line(send_at_header, std::to_string(send_at)) + smtp::header_line(rcpt_header, joined);
  if (!held.empty()) {
    std::string why(held);
    for (char& c : why)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    out += smtp::header_line(held_header, why);
  }
  return out;
}

std::string wrap_scheduled(int64_t send_at, const std::vector<std::string>& recipients, std::string_view message) {
  std::string out = scheduled_header(send_at, recipients);
  out += message;
  return out;
}

Unwrapped unwrap_scheduled(std::string_view stored) {
  Unwrapped out;
  size_t at = 0;
  while (at < stored.size()) {
    size_t end = line_end(stored, at);
    const std::string first = valid_utf8(stored.substr(at, end - at));
    const bool ours =
        value_of(first, send_at_header) || value_of(first, rcpt_header) || value_of(first, held_header);
    // RFC 5322 section 2.2.3: lines that begin with a blank continue ours.
    std::string line = first;
    while (ours && end < stored.size() && (stored[end] == ' ' || stored[end] == '\t')) {
      const size_t next = line_end(stored, end);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      line += valid_utf8(stored.substr(end, next - end));
      end = next;
    }
    if (auto v = value_of(line, send_at_header)) {
      out.send_at = parse::decimal(text::trim(*v)).value_or(0);
    } else if (auto v = value_of(line, rcpt_header)) {
      out.recipients.clear();
      std::string_view rest = *v;
      for (;;) {
        const size_t comma = separator(rest);
        std::string_view piece = text::trim(rest.substr(0, comma));
        if (!piece.empty()) out.recipients.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (auto v = value_of(line, held_header)) {
      out.held = std::string(text::trim(parse::unfolded(*v)));
    } else {
      break;
    }
    at = end;
  }
  out.message = std::string(stored.substr(at));
  return out;
}

}  // namespace corvelline::schedule
