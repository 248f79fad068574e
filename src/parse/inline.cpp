#include "parse/inline.hpp"

#include <string.h>

#include <array>

namespace corvelline::parse {

namespace {

// The characters a Content-ID can hold (RFC 5322 atext, "." and "@", and
// any non-ASCII byte), less the quote and the ampersand that can end an
// attribute value or begin a character reference.
bool id_char(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%*+-/=?^_`{|}~.@").find(ch) != std::string_view::npos;
}

// The first `needle` in `hay` at or after `from` (glibc's memmem, much faster
// than a first-byte scan on HTML, where "c", "s" and "u" are everywhere).
size_t find(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

std::string base64(std::string_view in) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = byte(i) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The first whole reference `ref` ("cid:" and an id) at or after `from`.
size_t find_ref(std::string_view html, std::string_view ref, size_t from) {
  for (size_t at = find(html, ref, from); at != std::string_view::npos; at = find(html, ref, at + 1)) {
    size_t after = at + ref.size();
    if (after == html.size() || !id_char(html[after])) return at;
  }
  return std::string_view::npos;
}

std::string cid_ref(std::string_view id) {
  std::string ref = "cid:";
  ref += id;
  return ref;
}

}  // namespace

size_t find_cid(std::string_view html, std::string_view id, size_t from) {
  if (id.empty()) return std::string_view::npos;
  return find_ref(html, cid_ref(id), from);
}

bool fold_cid(std::string& html, std::string_view id, std::string_view mime, std::string_view content,
              size_t from) {
  if (id.empty()) return false;
  const std::string ref = cid_ref(id);
  size_t at = find_ref(html, ref, from);
  if (at == std::string::npos) return false;
  std::string data = "data:";
  data += mime;
  data += ";base64,";
  data += base64(content);
  std::string out;
  out.reserve(html.size() + data.size());
  from = 0;
  for (; at != std::string::npos; at = find_ref(html, ref, from)) {
    out.append(html, from, at - from);
    out += data;
    from = at + ref.size();
  }
  out.append(html, from);
  html = std::move(out);
  return true;
}

bool remote_images(std::string_view html) {
  if (find(html, "src=\"http", 0) != std::string_view::npos) return true;
  static constexpr std::array<std::string_view, 6> quotes = {"\"", "'", "&quot;", "&#39;", "&#x27;", "&apos;"};
  for (size_t at = find(html, "url(", 0); at != std::string_view::npos; at = find(html, "url(", at + 1)) {
    std::string_view rest = html.substr(at + 4);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\f'))
      rest.remove_prefix(1);
    for (auto q : quotes)
      if (rest.starts_with(q)) {
        rest.remove_prefix(q.size());
        break;
      }
    if (rest.starts_with("http")) return true;
  }
  return false;
}

}  // namespace corvelline::parse
