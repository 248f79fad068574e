#include "schedule/stored.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/header.hpp"

namespace corvelline::schedule {

namespace {

// The text after "<name>:" when `line` begins with it.
std::optional<std::string_view> value_of(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ':') return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

std::string wrap_scheduled(int64_t send_at, const std::vector<std::string>& recipients, std::string_view message) {
  std::string out;
  out += send_at_header;
  out += ": " + std::to_string(send_at) + "\r\n";
  out += rcpt_header;
  out += ": ";
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (i) out += ", ";
    out += recipients[i];
  }
  out += "\r\n";
  out += message;
  return out;
}

Unwrapped unwrap_scheduled(std::string_view stored) {
  Unwrapped out;
  size_t at = 0;
  while (at < stored.size()) {
    const size_t lf = stored.find('\n', at);
    const size_t end = lf == std::string_view::npos ? stored.size() : lf + 1;
    const std::string line = valid_utf8(stored.substr(at, end - at));
    if (auto v = value_of(line, send_at_header)) {
      out.send_at = parse::decimal(text::trim(*v)).value_or(0);
    } else if (auto v = value_of(line, rcpt_header)) {
      out.recipients.clear();
      std::string_view rest = *v;
      for (;;) {
        const size_t comma = rest.find(',');
        std::string_view piece = text::trim(rest.substr(0, comma));
        if (!piece.empty()) out.recipients.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else {
      break;
    }
    at = end;
  }
  out.message = std::string(stored.substr(at));
  return out;
}

}  // namespace corvelline::schedule
