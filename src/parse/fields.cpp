#include "parse/fields.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/controls.hpp"
#include "parse/date.hpp"
#include "parse/header.hpp"
#include "parse/ids.hpp"
#include "parse/mime.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

std::string subject(GMimeMessage* m, const Encoding* declared) {
  auto raw = last_raw_header(GMIME_OBJECT(m), "Subject");
  return subject_text(raw ? header_text(*raw, declared) : std::string());
}

std::string subject_text(std::string decoded) {
  decoded = blank_controls(std::move(decoded));
  if (text::trim(decoded).empty()) return "(no subject)";
  return decoded;
}

int64_t date(GMimeMessage* m) {
  auto raw = last_raw_header(GMIME_OBJECT(m), "Date");
  if (!raw) return 0;
  if (auto t = date_time(*raw)) return *t;
  return gmime_date(g_mime_message_get_date(m), *raw);
}

int64_t gmime_date(GDateTime* read, std::string_view value) {
  if (!read || !writes_time(value, g_date_time_get_hour(read), g_date_time_get_minute(read))) return 0;
  return g_date_time_to_unix(read);
}

std::string message_id(GMimeMessage* m) {
  auto raw = last_raw_header(GMIME_OBJECT(m), "Message-ID");
  if (!raw) return "";
  const std::string id = own_id(*raw);
  return id.empty() ? "" : "<" + valid_utf8(id) + ">";
}

std::string references(GMimeMessage* m) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(m), "References");
  if (!value) return "";
  std::string out;
  for (const std::string& id : message_ids(value)) {
    if (!out.empty()) out += ' ';
    out += "<" + valid_utf8(id) + ">";
  }
  return out;
}

}  // namespace corvelline::parse
