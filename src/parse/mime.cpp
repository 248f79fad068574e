#include "parse/mime.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "parse/charset.hpp"
#include "parse/flowed.hpp"
#include "parse/header.hpp"
#include "parse/html_charset.hpp"

namespace corvelline::parse {

namespace {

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

GMimeParserOptions* message_options() {
  static GMimeParserOptions* options = [] {
    use_gmime();
    GMimeParserOptions* o = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_STRICT);
    return o;
  }();
  return options;
}

namespace {

// A control character in a header: GMime takes a NUL for the end of the
// value and refuses a whole mailbox with any other in its name.
bool header_control(unsigned char c) { return c == 0x7f || (c < 0x20 && c != '\t' && c != '\r' && c != '\n'); }

// The headers GMime's message reads as address lists.
bool address_field(std::string_view name) {
  constexpr std::string_view fields[] = {"From",      "Sender",        "Reply-To",        "To",
                                         "Cc",        "Bcc",           "Resent-From",     "Resent-Sender",
                                         "Resent-To", "Resent-Cc",     "Resent-Bcc",      "Resent-Reply-To"};
  return std::any_of(std::begin(fields), std::end(fields),
                     [&](std::string_view f) { return text::iequals_ascii(f, name); });
}

// The MIME headers whose values RFC 2045 allows comments in, which GMime
// reads as part of a token value ("charset=koi8-r (Cyrillic)", a boundary)
// or as no encoding at all.
bool mime_field(std::string_view name) {
  return text::iequals_ascii(name, "Content-Type") || text::iequals_ascii(name, "Content-Disposition") ||
         text::iequals_ascii(name, "Content-Transfer-Encoding");
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Just past the comment whose "(" is at `i` of `v` (RFC 5322 §3.2.2: nested,
// with quoted pairs), or npos when it is not closed before `end`.
size_t comment_end(std::string_view v, size_t i, size_t end) {
  int depth = 0;
  for (; i < end; ++i) {
    if (v[i] == '\\') {
      ++i;
    } else if (v[i] == '(') {
      ++depth;
    } else if (v[i] == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

using Span = std::pair<size_t, size_t>;  // [begin, end) of `raw`

// Adds the closed comments of the value at [from, to) of `raw` to `out`:
// those outside quoted strings and encoded words.
void comments_in(std::string_view raw, size_t from, size_t to, std::vector<Span>& out) {
  bool quoted = false;
  for (size_t i = from; i < to; ++i) {
    const char c = raw[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '=' && i + 1 < to && raw[i + 1] == '?') {
      size_t end = i + 2;
      while (end + 1 < to && !blank(raw[end]) && raw.compare(end, 2, "?=") != 0) ++end;
      if (end + 1 < to && raw.compare(end, 2, "?=") == 0) i = end + 1;
    } else if (c == '(') {
      const size_t end = comment_end(raw, i, to);
      if (end == std::string_view::npos) return;
      out.push_back({i, end});
      i = end - 1;
    }
  }
}

// The header block of a body part that may begin at `pos` (after a line
// that may be a boundary): header lines and their continuations up to an
// empty line. Adds the comments of its MIME headers to `out` and returns
// where it ends: after the empty line, or at the first line that is neither.
size_t part_block(std::string_view raw, size_t pos, std::vector<Span>& out) {
  std::optional<Span> value;  // of the MIME header being read
  auto close = [&] {
    if (value) comments_in(raw, value->first, value->second, out);
    value.reset();
  };
  while (pos < raw.size()) {
    const size_t nl = raw.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? raw.size() : nl + 1;
    const std::string_view line = raw.substr(pos, end - pos);
    if (line == "\n" || line == "\r\n") {
      close();
      return end;
    }
    if (blank(line.front())) {
      if (value) value->second = end;
    } else {
      const size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos ||
          !std::all_of(line.begin(), line.begin() + colon, [](char c) { return c > ' ' && c < 0x7F; }))
        break;
      close();
      if (mime_field(line.substr(0, colon))) value = Span{pos + colon + 1, end};
    }
    pos = end;
  }
  close();
  return pos;
}

// Where `raw` holds comments in the values of MIME headers: of the message's
// own header block (the first `head` bytes), and of the header blocks that
// follow lines beginning with "--", as body parts' headers follow their
// boundaries. Linear in the size of `raw`.
std::vector<Span> mime_comments(std::string_view raw, size_t head) {
  std::vector<Span> out;
  if (raw.find('(') == std::string_view::npos) return out;
  HeaderReader headers(raw.substr(0, head));
  while (auto h = headers.next()) {
    if (!mime_field(h->name)) continue;
    const size_t from = static_cast<size_t>(h->value.data() - raw.data());
    comments_in(raw, from, from + h->value.size(), out);
  }
  for (size_t pos = head; pos < raw.size();) {
    const size_t dashes = raw.find("\n--", pos == 0 ? 0 : pos - 1);
    if (dashes == std::string_view::npos) break;
    const size_t nl = raw.find('\n', dashes + 1);
    if (nl == std::string_view::npos) break;
    pos = part_block(raw, nl + 1, out);
  }
  return out;
}

// The Subject and the address headers of the message's own header block
// (`head`), where an ESC stays: raw ISO-2022 text is written with it, and
// parse/fields.hpp and parse/address.hpp read those values from their raw
// bytes.
std::vector<Span> escape_headers(std::string_view head, std::vector<size_t>& addresses) {
  std::vector<Span> out;
  HeaderReader headers(head);
  while (auto h = headers.next()) {
    const bool address = address_field(h->name);
    if (address) addresses.push_back(h->start);
    if (address || text::iequals_ascii(h->name, "Subject"))
      out.push_back({h->start, static_cast<size_t>(h->value.data() + h->value.size() - head.data())});
  }
  return out;
}

}  // namespace

namespace {

// A stream that reads `bytes` where they stand. GMime's memory stream copies
// what it is made with, which for a message of megabytes is a copy of the
// whole; this one lends them to it instead (an array that does not own them,
// let go of without them when the stream goes), so `bytes` must stay
// unchanged while the stream or any part read from it lives.
glib::Object<GMimeStream> lent_stream(std::string_view bytes) {
  GByteArray* array = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size());
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  g_object_weak_ref(
      G_OBJECT(stream), [](gpointer lent, GObject*) { g_byte_array_free(static_cast<GByteArray*>(lent), FALSE); },
      array);
  return glib::adopt(stream);
}

}  // namespace

glib::Object<GMimeMessage> read_message(std::string_view raw) {
  GMimeParserOptions* options = message_options();
  // The message's own headers are read with each control character as a
  // blank, so that nothing after it is lost and no sender or recipient is
  // dropped (on the page they showed as nothing anyway); the address headers
  // under names of their own; the comments of MIME headers as blanks. Only
  // the header block is copied for that, or the message up to the end of the
  // last part header with a comment in it (rare); GMime reads the copy, then
  // the rest of `raw` where it stands, as one stream.
  const std::string_view head = raw.substr(0, header_block_size(raw));
  std::vector<size_t> addresses;
  const std::vector<Span> escapes = escape_headers(head, addresses);
  const std::vector<Span> comments = mime_comments(raw, head.size());
  glib::Object<GMimeStream> stream;
  if (!addresses.empty() || !comments.empty() ||
      std::any_of(head.begin(), head.end(), [](char c) { return header_control(static_cast<unsigned char>(c)); })) {
    size_t copied = head.size();
    for (const auto& c : comments) copied = std::max(copied, c.second);
    std::string cleaned(raw.substr(0, copied));
    auto escape = escapes.begin();
    for (size_t i = 0; i < head.size(); ++i) {
      if (!header_control(static_cast<unsigned char>(cleaned[i]))) continue;
      while (escape != escapes.end() && escape->second <= i) ++escape;
      const bool kept = cleaned[i] == '\x1B' && escape != escapes.end() && escape->first <= i;
      if (!kept) cleaned[i] = ' ';
    }
    for (size_t at : addresses) cleaned[at] = hidden_address;
    for (const auto& [from, to] : comments)
      for (size_t i = from; i < to; ++i)
        if (cleaned[i] != '\r' && cleaned[i] != '\n') cleaned[i] = ' ';
    stream = glib::adopt(g_mime_stream_cat_new());
    auto own_head = glib::adopt(g_mime_stream_mem_new_with_buffer(cleaned.data(), cleaned.size()));
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(stream.get()), own_head.get());
    if (raw.size() > copied)
      g_mime_stream_cat_add_source(GMIME_STREAM_CAT(stream.get()), lent_stream(raw.substr(copied)).get());
  } else {
    stream = lent_stream(raw);
  }
  auto parser = glib::adopt(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return glib::adopt(g_mime_parser_construct_message(parser.get(), options));
}

std::optional<std::string> header(GMimeObject* o, const char* name) {
  const char* v = g_mime_object_get_header(o, name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  while (!s.empty() && g_ascii_isspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && g_ascii_isspace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::string_view> last_raw_header(GMimeObject* o, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(o);
  for (int i = list ? g_mime_header_list_get_count(list) : 0; i-- > 0;) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(h), name) != 0) continue;
    const char* raw = g_mime_header_get_raw_value(h);
    return std::string_view(raw ? raw : "");
  }
  return std::nullopt;
}

namespace {

// Advances `i` over a token (RFC 2045 §5.1); false when there is none.
bool skip_token(std::string_view v, size_t& i) {
  const size_t from = i;
  while (i < v.size()) {
    auto c = static_cast<unsigned char>(v[i]);
    constexpr std::string_view specials = "()<>@,;:\\\"/[]?=";
    if (c <= 0x20 || c >= 0x7f || specials.find(static_cast<char>(c)) != std::string_view::npos) break;
    ++i;
  }
  return i > from;
}

}  // namespace

bool default_type(GMimeObject* o) {
  const char* header = g_mime_object_get_header(o, "Content-Type");
  if (!header) return true;
  std::string_view v(header);
  size_t i = 0;
  skip_cfws(v, i);
  if (!skip_token(v, i)) return true;
  skip_cfws(v, i);
  if (i >= v.size() || v[i] != '/') return true;
  ++i;
  skip_cfws(v, i);
  return !skip_token(v, i);
}

std::optional<std::string> charset(GMimeObject* o) {
  if (const char* c = g_mime_object_get_content_type_parameter(o, "charset")) return std::string(c);
  // GMime keeps no parameters of a type it cannot read.
  const char* header = g_mime_object_get_header(o, "Content-Type");
  if (!header || !default_type(o)) return std::nullopt;
  const char* semicolon = std::strchr(header, ';');
  if (!semicolon) return std::nullopt;
  glib::Object<GMimeParamList> params = glib::adopt(g_mime_param_list_parse(message_options(), semicolon + 1));
  GMimeParam* p = params ? g_mime_param_list_get_parameter(params.get(), "charset") : nullptr;
  if (!p || !g_mime_param_get_value(p)) return std::nullopt;
  return std::string(g_mime_param_get_value(p));
}

const Encoding* declared_charset(GMimeObject* part) {
  auto label = part ? charset(part) : std::nullopt;
  return label ? header_charset(*label) : nullptr;
}

std::string content(GMimeObject* part) {
  auto mem = glib::adopt(g_mime_stream_mem_new());
  if (!write_content(part, mem.get())) return {};
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

namespace {

// What a piece of Base64 holds: its symbols, its "=", and whether anything
// but those and line breaks is there.
struct Base64Count {
  uint64_t symbols = 0, pads = 0;
  bool other = false;
};

bool base64_symbol(unsigned char c) { return base64_value(static_cast<char>(c)) >= 0; }

// Counts `bytes` sixteen at a time (GCC's vector types, which the compiler
// maps to the machine's vector instructions), as fast as memory gives them:
// a byte at a time it took as long as decoding.
Base64Count count_base64(const unsigned char* p, size_t n) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Base64Count c;
  size_t i = 0;
  while (n - i >= 16) {
    // Lane counters of one byte each, summed before they can overflow.
    Bytes symbols = {}, pads = {}, other = {};
    for (size_t blocks = std::min<size_t>((n - i) / 16, 255); blocks > 0; --blocks, i += 16) {
      Bytes v;
      std::memcpy(&v, p + i, sizeof v);
      const Bytes symbol = (Bytes)(((v | 0x20) - 'a') < 26) | (Bytes)((v - '0') < 10) | (Bytes)(v == '+') |
                           (Bytes)(v == '/');
      const Bytes pad = (Bytes)(v == '=');
      other |= ~(symbol | pad | (Bytes)(v == '\r') | (Bytes)(v == '\n'));
      symbols -= symbol;  // a lane that matched is all ones, -1
      pads -= pad;
    }
    for (int lane = 0; lane < 16; ++lane) {
      c.symbols += symbols[lane];
      c.pads += pads[lane];
      c.other |= other[lane] != 0;
    }
  }
  for (; i < n; ++i) {
    c.symbols += base64_symbol(p[i]);
    c.pads += p[i] == '=';
    c.other |= !base64_symbol(p[i]) && p[i] != '=' && p[i] != '\r' && p[i] != '\n';
  }
  return c;
}

// The encoded text of a Base64 leaf part, read from its start; null for
// any other part.
GMimeStream* base64_text(GMimeObject* part) {
  if (!GMIME_IS_PART(part)) return nullptr;
  GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part));
  if (!w || g_mime_data_wrapper_get_encoding(w) != GMIME_CONTENT_ENCODING_BASE64) return nullptr;
  GMimeStream* encoded = g_mime_data_wrapper_get_stream(w);
  if (!encoded || g_mime_stream_reset(encoded) != 0) return nullptr;
  return encoded;
}

// What the encoded text of a Base64 leaf part holds when it is plain: lines
// of the Base64 alphabet, at most two "=" at the very end, a multiple of
// four symbols in all, where every decoder gives three bytes for each four
// symbols less one for each "=". Counting them costs a fraction of decoding
// a large attachment. None for any other part.
struct PlainBase64 {
  uint64_t symbols = 0, pads = 0;
  char last = 0;  // the last symbol
};

std::optional<PlainBase64> plain_base64(GMimeObject* part) {
  GMimeStream* encoded = base64_text(part);
  if (!encoded) return std::nullopt;
  PlainBase64 all;
  bool plain = true;
  unsigned char buf[65536];
  ssize_t n = 0;
  while (plain && (n = g_mime_stream_read(encoded, reinterpret_cast<char*>(buf), sizeof buf)) > 0) {
    const Base64Count piece = count_base64(buf, size_t(n));
    // Nothing but padding and line breaks may follow a "=".
    plain = !piece.other && (all.pads == 0 || piece.symbols == 0);
    if (plain && all.pads == 0 && piece.pads > 0)
      plain = std::none_of(std::find(buf, buf + n, '='), buf + n, base64_symbol);
    all.symbols += piece.symbols;
    all.pads += piece.pads;
    plain = plain && all.pads <= 2;
    for (ssize_t k = n; k-- > 0;)
      if (base64_symbol(buf[k])) {
        all.last = static_cast<char>(buf[k]);
        break;
      }
  }
  g_mime_stream_reset(encoded);
  if (n < 0 || !plain || (all.symbols + all.pads) % 4 != 0) return std::nullopt;
  return all;
}

// The decoded size of a plain Base64 part; none for any other part, whose
// size decoding gives.
std::optional<uint64_t> plain_base64_size(GMimeObject* part) {
  const auto plain = plain_base64(part);
  if (!plain) return std::nullopt;
  return (plain->symbols + plain->pads) / 4 * 3 - plain->pads;
}

}  // namespace

std::optional<uint64_t> standard_base64_size(GMimeObject* part) {
  const auto plain = plain_base64(part);
  // The bits of the last symbol that the "=" leave unused are all zero, as
  // encoding writes them.
  if (!plain || (plain->pads > 0 && (base64_value(plain->last) & (plain->pads == 1 ? 0x03 : 0x0f)) != 0))
    return std::nullopt;
  return plain->symbols + plain->pads;
}

void append_base64_text(GMimeObject* part, std::string& out) {
  GMimeStream* encoded = base64_text(part);
  if (!encoded) return;
  char buf[65536];
  for (ssize_t n; (n = g_mime_stream_read(encoded, buf, sizeof buf)) > 0;) {
    // Each run between the breaks, found a line (and then its CR) at a time.
    const char* end = buf + n;
    for (const char* from = buf; from < end;) {
      const char* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
      if (!lf) lf = end;
      for (const char* cr; (cr = static_cast<const char*>(std::memchr(from, '\r', size_t(lf - from)))); from = cr + 1)
        out.append(from, cr);
      out.append(from, lf);
      from = lf + 1;
    }
  }
  g_mime_stream_reset(encoded);
}

uint64_t content_size(GMimeObject* part) {
  if (auto size = plain_base64_size(part)) return *size;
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

std::string label(GMimeObject* part) { return parse::charset(part).value_or(std::string()); }

// Whether the Content-Type of `part` is text/plain with the parameter
// `name` set to `value` (ASCII case ignored throughout).
bool plain_with(GMimeObject* part, const char* name, const char* value) {
  auto is = [](const char* a, const char* b) { return a && g_ascii_strcasecmp(a, b) == 0; };
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  return ct && !default_type(part) && is(g_mime_content_type_get_media_type(ct), "text") &&
         is(g_mime_content_type_get_media_subtype(ct), "plain") &&
         is(g_mime_object_get_content_type_parameter(part, name), value);
}

}  // namespace

std::string text(GMimeObject* part) {
  std::string out = unix_lines(part_text(content(part), label(part)));
  if (plain_with(part, "format", "flowed")) return unflowed(out, plain_with(part, "delsp", "yes"));
  return out;
}

std::string html(GMimeObject* part, bool* visual_order) {
  const Encoding* used = nullptr;
  std::string out = html_to_utf8(content(part), label(part), &used);
  if (visual_order) *visual_order = used && visual(*used);
  return out;
}

}  // namespace corvelline::parse
