#include "schedule/stored.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/header.hpp"
#include "parse/summary.hpp"
#include "smtp/header.hpp"

namespace corvelline::schedule {

namespace {

// Whether `name` is one of the header names of ours (ASCII case ignored,
// as in every header name).
bool ours(std::string_view name) {
  for (std::string_view n : {send_at_header, rcpt_header, held_header})
    if (text::iequals_ascii(name, n)) return true;
  return false;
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
    std::string why = valid_utf8(held);
    for (char& c : why)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // Whatever a server answered: its words too long for a line, and any
    // that are not ASCII, go out as encoded words.
    out += smtp::text_line(held_header, parse::held_reason(text::trim(why)));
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
  // The values as the list row reads them, so that the pass and the row
  // never judge a message differently.
  out.send_at = parse::send_at(stored);
  out.held = parse::held(stored, {});
  size_t kept = 0;
  parse::HeaderReader headers(stored);
  while (auto h = headers.next()) {
    if (!ours(h->name)) continue;
    if (text::iequals_ascii(h->name, rcpt_header)) {
      out.recipients.clear();
      const std::string value = valid_utf8(parse::unfolded(h->value));
      std::string_view rest = value;
      for (;;) {
        const size_t comma = separator(rest);
        std::string_view piece = text::trim(rest.substr(0, comma));
        if (!piece.empty()) out.recipients.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    // The header leaves the message, its continuation lines with it.
    out.message += stored.substr(kept, h->start - kept);
    kept = static_cast<size_t>(h->value.data() + h->value.size() - stored.data());
  }
  out.message += stored.substr(kept);
  return out;
}

}  // namespace corvelline::schedule
