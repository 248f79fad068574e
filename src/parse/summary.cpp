#include "parse/summary.hpp"

#include <glib.h>

#include <iterator>

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/charset.hpp"
#include "parse/header.hpp"
#include "parse/mime.hpp"
#include "parse/parts.hpp"
#include "parse/row_fields.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

Summary summary(uint32_t uid, std::string_view raw, uint32_t size, const std::vector<std::string>& flags,
                std::string_view part_charset) {
  Summary s;
  s.uid = uid;
  s.size = size;
  s.seen = has_flag(flags, "\\Seen");
  s.flagged = has_flag(flags, "\\Flagged");
  s.answered = has_flag(flags, "\\Answered");
  s.snoozed_until = snoozed_until(flags);

  // Only the header block goes to GMime, so that no body part is parsed.
  std::string_view head = raw.substr(0, header_block_size(raw));
  s.held = held(head, flags);
  s.send_at = send_at(head);
  std::optional<RowFields> read = plain_row_fields(head);
  if (!read) read = message_row_fields(head, part_charset);
  if (!read) {
    s.subject = "(no subject)";
    return s;
  }
  RowFields& f = *read;
  s.from = std::move(f.from);
  s.to = std::move(f.to);
  s.subject = std::move(f.subject);
  s.date = f.date;
  return s;
}

bool needs_part_charset(std::string_view raw) {
  const std::string_view head = raw.substr(0, header_block_size(raw));
  if (!needs_charset(head)) return false;
  auto m = read_message(head);
  GMimeObject* root = m ? g_mime_message_get_mime_part(m.get()) : nullptr;
  return root && GMIME_IS_MULTIPART(root) && !declared_charset(root);
}

std::string part_header_charset(std::string_view text, std::string_view html) {
  for (std::string_view label : {text, html})
    if (!label.empty() && header_charset(label)) return std::string(label);
  return "";
}

std::string first_part_charset(std::string_view start) {
  auto m = read_message(start);
  if (!m) return "";
  const Parts parts = designate(m.get());
  std::string labels[2];
  for (int i = 0; i < 2; ++i)
    if (GMimeObject* part = i == 0 ? parts.text : parts.html)
      labels[i] = charset(part).value_or("");
  return part_header_charset(labels[0], labels[1]);
}

int64_t send_at(std::string_view raw) {
  auto value = last_header(raw, "X-Corvelline-Send-At");
  if (!value || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) return 0;
  return decimal(text::trim(*value)).value_or(0);
}

std::string held(std::string_view raw, const std::vector<std::string>& flags) {
  if (auto value = last_header(raw, "X-Corvelline-Held")) {
    std::string why = held_reason(header_text(*value));
    if (!why.empty()) return why;
  }
  if (has_flag(flags, sending_keyword)) return std::string(may_have_been_delivered);
  if (has_flag(flags, held_keyword))
    return std::string(has_flag(flags, std::end(cut_keywords)[-1]) ? cut_off : reason_not_stored);
  return "";
}

std::string held_reason(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A character begins at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == held_reason_limit) return std::string(text.substr(0, i)) + "\u2026";
  }
  return std::string(text);
}

int64_t snoozed_until(const std::vector<std::string>& flags) {
  constexpr std::string_view prefix = "$SnoozedUntil";
  for (const auto& f : flags) {
    if (f.size() <= prefix.size() || std::string_view(f).substr(0, prefix.size()) != prefix) continue;
    if (auto v = decimal(std::string_view(f).substr(prefix.size()))) return *v;
  }
  return 0;
}

bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  for (const auto& f : flags)
    if (f.size() == flag.size() && g_ascii_strncasecmp(f.data(), flag.data(), f.size()) == 0) return true;
  return false;
}

}  // namespace corvelline::parse
