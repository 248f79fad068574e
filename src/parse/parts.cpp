#include "parse/parts.hpp"

#include <algorithm>
#include <optional>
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

// Whether `part` names a file: a `filename` parameter on its
// Content-Disposition or a `name` on its Content-Type.
bool named(GMimeObject* part) {
  return g_mime_object_get_content_disposition_parameter(part, "filename") ||
         g_mime_object_get_content_type_parameter(part, "name");
}

// Whether `part`, coming after a body, is text the sender wrote inline: a
// body candidate without a file name, shown inline or without any
// disposition.
bool inline_piece(GMimeObject* part) {
  const char* disposition = g_mime_object_get_disposition(part);
  return body_candidate(part) && (!disposition || equal_fold(disposition, "inline")) && !named(part);
}

// Whether `part` is inline text the reader cannot show: of a text type
// other than plain and HTML, without a file name or an "attachment"
// disposition.
bool unshown_text(GMimeObject* part) {
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  return GMIME_IS_PART(part) && !default_type(part) && ct &&
         equal_fold(g_mime_content_type_get_media_type(ct), "text") && !body_candidate(part) &&
         !equal_fold(g_mime_object_get_disposition(part), "attachment") && !named(part);
}

// The index of the part named by the `start` parameter (RFC 2387 §3.2), else 0.
int root_of(GMimeMultipart* mp) {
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

// What a part of the tree gives the bodies: its pieces of text and HTML in
// order, and whether it holds nothing the reader cannot show.
struct Body {
  std::vector<GMimeObject*> text, html;
  bool whole = true;

  bool empty() const { return text.empty() && html.empty(); }
  void add(Body&& b) {
    text.insert(text.end(), b.text.begin(), b.text.end());
    html.insert(html.end(), b.html.begin(), b.html.end());
    whole = whole && b.whole;
  }
};

// The bodies of the subtree at `o`, at nesting `depth`. `later` tells that
// a body piece came before it, so that only inline pieces join.
Body body(GMimeObject* o, int depth, bool later) {
  Body out;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    const int n = g_mime_multipart_get_count(mp);
    if (depth >= max_depth) {
      out.whole = false;
    } else if (is_type(o, "multipart", "alternative")) {
      // One alternative for each body: for the text, the first that is
      // plain text alone; for the HTML, the first that holds HTML, unless it
      // holds what cannot be shown and a plain one is there; else the first
      // that gives anything.
      std::optional<Body> text, html, other;
      for (int i = 0; i < n; ++i) {
        Body b = body(g_mime_multipart_get_part(mp, i), depth + 1, later);
        const bool plain = !b.text.empty() && std::none_of(b.text.begin(), b.text.end(), is_html);
        if (!text && plain) text = b;
        if (!html && std::any_of(b.html.begin(), b.html.end(), is_html)) html = b;
        if (!other && !b.empty()) other = std::move(b);
      }
      if (html && (html->whole || !text)) {
        out.html = html->html;
        out.whole = html->whole;
      } else if (const auto& shown = text ? text : other) {
        out.html = shown->html;
        out.whole = shown->whole;
      }
      if (const auto& read = text ? text : html ? html : other) out.text = read->text;
    } else if (is_type(o, "multipart", "related")) {
      out = body(g_mime_multipart_get_part(mp, root_of(mp)), depth + 1, later);
    } else {
      for (int i = 0; i < n; ++i) out.add(body(g_mime_multipart_get_part(mp, i), depth + 1, later || !out.empty()));
    }
  } else if (later ? inline_piece(o) : body_candidate(o)) {
    out.text = out.html = {o};
  } else if (unshown_text(o)) {
    out.whole = false;
  }
  return out;
}

// Adds every part of the subtree at `o` that is not a multipart walked
// through to `out`, in order: leaves, attached messages, and multiparts
// nested past the bound as one.
void leaves(GMimeObject* o, int depth, std::vector<GMimeObject*>& out) {
  if (!GMIME_IS_MULTIPART(o) || depth >= max_depth) {
    if (o) out.push_back(o);
    return;
  }
  GMimeMultipart* mp = GMIME_MULTIPART(o);
  const int n = g_mime_multipart_get_count(mp);
  for (int i = 0; i < n; ++i) leaves(g_mime_multipart_get_part(mp, i), depth + 1, out);
}

}  // namespace

Parts designate(GMimeMessage* m) {
  Parts out;
  GMimeObject* root = g_mime_message_get_mime_part(m);
  if (!root) return out;
  Body b = body(root, 0, false);
  out.text_body = b.text.empty() ? b.html : std::move(b.text);
  out.html_body = b.html.empty() ? out.text_body : std::move(b.html);
  if (!out.text_body.empty()) out.text = out.text_body.front();
  if (!out.html_body.empty()) out.html = out.html_body.front();
  leaves(root, 0, out.attachments);
  std::erase_if(out.attachments, [&](GMimeObject* o) { return o == out.text || o == out.html; });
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
