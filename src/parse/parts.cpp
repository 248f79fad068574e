#include "parse/parts.hpp"

#include <algorithm>
#include <string_view>

#include "base/json.hpp"
#include "parse/charset.hpp"
#include "parse/mime.hpp"
#include "parse/parameters.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

namespace {

bool equal_fold(const char* a, const char* b) { return a && b && g_ascii_strcasecmp(a, b) == 0; }

bool has_content_type(GMimeObject* part) { return g_mime_object_get_header(part, "Content-Type") != nullptr; }

bool is_type(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  return ct && equal_fold(g_mime_content_type_get_media_type(ct), type) &&
         equal_fold(g_mime_content_type_get_media_subtype(ct), subtype);
}

bool body_candidate(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return false;
  if (equal_fold(g_mime_object_get_disposition(part), "attachment")) return false;
  if (default_type(part)) return true;
  return is_type(part, "text", "plain") || is_type(part, "text", "html");
}

enum class Mode {
  mixed,        // the first body candidate becomes the body
  alternative,  // each kind of body fills its own place
  resource,     // everything is an attachment
};

class Walker {
 public:
  explicit Walker(Parts& out) : out_(out) {}

  void walk(GMimeObject* o, Mode mode, int depth) {
    if (GMIME_IS_MULTIPART(o)) {
      if (depth >= max_depth) {
        out_.attachments.push_back(o);  // the whole subtree, as one
        return;
      }
      multipart(GMIME_MULTIPART(o), mode, depth + 1);
    } else if (GMIME_IS_PART(o)) {
      leaf(o, mode);
    } else if (o) {
      out_.attachments.push_back(o);  // message/rfc822 and anything else GMime makes
    }
  }

 private:
  void multipart(GMimeMultipart* mp, Mode mode, int depth) {
    GMimeObject* o = GMIME_OBJECT(mp);
    int n = g_mime_multipart_get_count(mp);
    if (is_type(o, "multipart", "alternative") && mode != Mode::resource) {
      Mode inner = mode == Mode::mixed && body_done_ ? Mode::resource : Mode::alternative;
      for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), inner, depth);
      if (mode == Mode::mixed && (out_.text || out_.html)) body_done_ = true;
      return;
    }
    if (is_type(o, "multipart", "related")) {
      int root = root_of(mp);
      for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), i == root ? mode : Mode::resource, depth);
      return;
    }
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), mode, depth);
  }

  // The index of the part named by the `start` parameter (RFC 2387 §3.2), else 0.
  static int root_of(GMimeMultipart* mp) {
    const char* start = g_mime_object_get_content_type_parameter(GMIME_OBJECT(mp), "start");
    if (!start) return 0;
    std::string_view want(start);
    while (!want.empty() && (want.front() == '<' || want.front() == ' ')) want.remove_prefix(1);
    while (!want.empty() && (want.back() == '>' || want.back() == ' ')) want.remove_suffix(1);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) {
      auto id = content_id(g_mime_multipart_get_part(mp, i));
      if (id && !id->empty() && *id == want) return i;
    }
    return 0;
  }

  void leaf(GMimeObject* part, Mode mode) {
    if (mode == Mode::mixed && !body_done_ && body_candidate(part)) {
      out_.text = out_.html = part;
      body_done_ = true;
      return;
    }
    if (mode == Mode::alternative && body_candidate(part)) {
      GMimeObject*& place = is_html(part) ? out_.html : out_.text;
      if (!place) {
        place = part;
        return;
      }
    }
    out_.attachments.push_back(part);
  }

  Parts& out_;
  bool body_done_ = false;
};

}  // namespace

Parts designate(GMimeMessage* m) {
  Parts out;
  GMimeObject* root = g_mime_message_get_mime_part(m);
  if (root) Walker(out).walk(root, Mode::mixed, 0);
  if (!out.text) out.text = out.html;
  if (!out.html) out.html = out.text;
  return out;
}

const Encoding* declared_charset(GMimeMessage* m, const Parts& parts) {
  for (GMimeObject* part : {g_mime_message_get_mime_part(m), parts.text, parts.html})
    if (const Encoding* e = declared_charset(part)) return e;
  return nullptr;
}

bool is_html(GMimeObject* part) { return has_content_type(part) && is_type(part, "text", "html"); }

std::string mime_type(GMimeObject* part) {
  const char* header = g_mime_object_get_header(part, "Content-Type");
  if (!header) return "application/octet-stream";
  // GMime reads a type without subtype as application/octet-stream; keep the type.
  std::string_view value(header);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && g_ascii_isspace(value.front())) value.remove_prefix(1);
  while (!value.empty() && g_ascii_isspace(value.back())) value.remove_suffix(1);
  // Only a token (RFC 2045 §5.1) is kept: the type ends up inside HTML
  // attribute values as part of a data URL.
  auto token = [](char c) {
    return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
  };
  if (!value.empty() && std::all_of(value.begin(), value.end(), token)) return std::string(value) + "/octet-stream";
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  const char* type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
  const char* subtype = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
  if (!type || !*type) return "application/octet-stream";
  return valid_utf8(type) + "/" + valid_utf8(subtype && *subtype ? subtype : "octet-stream");
}

namespace {

// The parameter `name` of the Content-Disposition of `part` (of its
// Content-Type when `disposition` is false) as GMime reads it, with its
// encoded words read by the rule of parse/words.hpp, a value with a charset
// of its own (RFC 2231) by parse/parameters.hpp, and raw bytes as
// `header_bytes` reads them under `declared`; nothing when there is no such
// parameter.
std::optional<std::string> parameter(GMimeObject* part, bool disposition, const char* name,
                                     const Encoding* declared) {
  const char* value = disposition ? g_mime_object_get_content_disposition_parameter(part, name)
                                  : g_mime_object_get_content_type_parameter(part, name);
  if (!value) return std::nullopt;
  auto raw = last_raw_header(part, disposition ? "Content-Disposition" : "Content-Type");
  if (!raw) return valid_utf8(value);
  // GMime reads a value with a charset of its own in its own converters, and
  // its value ends at a NUL that %00 stands for.
  if (has_extended(*raw) || raw->find("%00") != std::string_view::npos)
    if (auto whole = extended_parameter(*raw, name, declared)) return whole;
  if (raw->find("=?") == std::string_view::npos && !in_declared(*raw, declared) &&
      g_utf8_validate(raw->data(), static_cast<gssize>(raw->size()), nullptr))
    return valid_utf8(value);
  // Read the header again, as GMime's parameter parser alone reads it.
  auto read = [&](const std::string& header) -> std::optional<std::string> {
    const char* v = nullptr;
    glib::Object<GMimeContentDisposition> d;
    glib::Object<GMimeContentType> t;
    if (disposition) {
      d = glib::adopt(g_mime_content_disposition_parse(nullptr, header.c_str()));
      v = d ? g_mime_content_disposition_get_parameter(d.get(), name) : nullptr;
    } else {
      t = glib::adopt(g_mime_content_type_parse(nullptr, header.c_str()));
      v = t ? g_mime_content_type_get_parameter(t.get(), name) : nullptr;
    }
    if (!v) return std::nullopt;
    return std::string(v);
  };
  glib::CharsPtr flat(g_mime_utils_header_unfold(std::string(*raw).c_str()));
  const std::string header = header_bytes(flat.get(), declared);
  // A value continued over several parameters (RFC 2231 §3) comes joined,
  // with the words of its pieces as written: decode them together.
  if (auto joined = read(quiet_unclosed(header, Field::parameter)); joined && has_word(*joined))
    return header_text(*joined, nullptr, Field::parameter);
  // Otherwise the parser decodes the words itself: hand it each run of
  // them as one word.
  auto whole = read(whole_words(header, Field::parameter));
  return valid_utf8(whole ? *whole : value);
}

}  // namespace

std::string file_name(GMimeObject* part, const Encoding* declared) {
  if (auto name = parameter(part, true, "filename", declared)) return std::move(*name);
  if (auto name = parameter(part, false, "name", declared)) return std::move(*name);
  return "attachment";
}

std::optional<std::string> content_id(GMimeObject* part) {
  auto value = header(part, "Content-ID");
  if (!value) return std::nullopt;
  std::string_view id(*value);
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  return std::string(id);
}

}  // namespace corvelline::parse
