#include "parse/mime.hpp"

#include <mutex>

#include "base/json.hpp"

namespace corvelline::parse {

namespace {

bool is_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

bool same_charset(const char* a, const char* b) { return g_ascii_strcasecmp(a, b) == 0; }

// Writes the content of `part` to `out`; false when it has none.
bool write_content(GMimeObject* part, GMimeStream* out) {
  if (GMIME_IS_PART(part)) {
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part));
    if (!w) return false;
    return g_mime_data_wrapper_write_to_stream(w, out) >= 0;
  }
  if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (!m) return false;
    return g_mime_object_write_to_stream(GMIME_OBJECT(m), nullptr, out) >= 0;
  }
  return false;
}

}  // namespace

void use_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

glib::Object<GMimeMessage> read_message(std::string_view raw) {
  use_gmime();
  auto stream = glib::adopt(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  auto parser = glib::adopt(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return glib::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
}

std::optional<std::string> header(GMimeObject* o, const char* name) {
  const char* v = g_mime_object_get_header(o, name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  while (!s.empty() && g_ascii_isspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && g_ascii_isspace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string content(GMimeObject* part) {
  auto mem = glib::adopt(g_mime_stream_mem_new());
  if (!write_content(part, mem.get())) return {};
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

uint64_t content_size(GMimeObject* part) {
  auto null = glib::adopt(g_mime_stream_null_new());
  if (!write_content(part, null.get())) return 0;
  return GMIME_STREAM_NULL(null.get())->written;
}

namespace {

// Text with CR LF line breaks as LF.
std::string unix_lines(std::string s) {
  size_t cr = s.find("\r\n");
  if (cr == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (; cr != std::string::npos; cr = s.find("\r\n", from)) {
    out.append(s, from, cr - from);
    from = cr + 1;
  }
  out.append(s, from);
  return out;
}

std::string decoded_text(GMimeObject* part) {
  std::string bytes = content(part);
  const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
  if (charset && (same_charset(charset, "utf-8") || same_charset(charset, "utf8")))
    return is_utf8(bytes) ? bytes : valid_utf8(bytes);
  if (charset && !same_charset(charset, "us-ascii") && !same_charset(charset, "ascii")) {
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      glib::CharsPtr out(g_mime_iconv_strndup(cd, bytes.data(), bytes.size()));
      g_mime_iconv_close(cd);
      if (out) return valid_utf8(out.get());
    }
  }
  if (is_utf8(bytes)) return bytes;
  return from_cp1252(bytes);
}

}  // namespace

std::string text(GMimeObject* part) { return unix_lines(decoded_text(part)); }

std::string html(GMimeObject* part) { return decoded_text(part); }

std::string from_cp1252(std::string_view bytes) {
  // U+0080..U+009F as Windows-1252 has them; 0 where it leaves a byte undefined.
  static const char16_t high[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0 && high[b - 0x80]) c = high[b - 0x80];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace corvelline::parse
