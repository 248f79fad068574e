#include "parse/fields.hpp"

#include <memory>

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/controls.hpp"
#include "parse/date.hpp"
#include "parse/header.hpp"
#include "parse/mime.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

namespace {
struct FreeReferences {
  void operator()(GMimeReferences* r) const { g_mime_references_free(r); }
};
}  // namespace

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
  const char* id = g_mime_message_get_message_id(m);
  if (!id || !*id) return "";
  return "<" + valid_utf8(id) + ">";
}

std::string references(GMimeMessage* m) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(m), "References");
  if (!value) return "";
  std::unique_ptr<GMimeReferences, FreeReferences> refs(g_mime_references_parse(nullptr, value));
  if (!refs) return "";
  std::string out;
  int n = g_mime_references_length(refs.get());
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += "<" + valid_utf8(g_mime_references_get_message_id(refs.get(), i)) + ">";
  }
  return out;
}

}  // namespace corvelline::parse
