#include "parse/inline.hpp"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "parse/base64.hpp"
#include "parse/css_url.hpp"
#include "parse/html_url.hpp"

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

// The first whole reference `ref` ("cid:" and an id) at or after `from`.
size_t find_ref(std::string_view html, std::string_view ref, size_t from) {
  for (size_t at = find(html, ref, from); at != std::string_view::npos; at = find(html, ref, at + 1)) {
    size_t after = at + ref.size();
    if (after == html.size() || !id_char(html[after])) return at;
  }
  return std::string_view::npos;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The first `needle` in `hay` at or after `from`, ASCII letter case aside.
size_t find_ci(std::string_view hay, std::string_view needle, size_t from) {
  for (size_t at = hay.find('<', from); at != std::string_view::npos; at = hay.find('<', at + 1))
    if (at + needle.size() <= hay.size() && text::iequals_ascii(hay.substr(at, needle.size()), needle)) return at;
  return std::string_view::npos;
}

// An attribute value as written by the sanitiser, with its character
// references decoded: numeric ones and the named ones it writes.
std::string attribute_value(std::string_view raw) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    std::string_view rest = raw.substr(i + 1);
    bool done = false;
    for (const auto& [name, c] : kNamed)
      if (rest.starts_with(name)) {
        out += c;
        i += name.size();
        done = true;
        break;
      }
    if (done) continue;
    if (rest.starts_with('#')) {
      bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      size_t k = hex ? 2 : 1;
      uint32_t cp = 0;
      size_t digits = 0;
      for (; k < rest.size(); ++k, ++digits) {
        char d = rest[k];
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        if (v < 0) break;
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + v, 0x110000);
      }
      if (digits > 0) {
        text::append_utf8(out, cp);
        i += k + (k < rest.size() && rest[k] == ';' ? 1 : 0);
        continue;
      }
    }
    out += '&';
  }
  return out;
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
  for (std::size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt)) {
    std::size_t i = lt + 1;
    if (i < html.size() && html[i] == '/') {  // an end tag
      lt = i;
      continue;
    }
    std::size_t name_end = i;
    while (name_end < html.size() && tag_name_char(html[name_end])) ++name_end;
    if (name_end == i) {
      lt = i;
      continue;
    }
    const std::string tag = lower(html.substr(i, name_end - i));
    i = name_end;
    // Attributes up to the end of the start tag.
    while (i < html.size() && html[i] != '>') {
      if (blank(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      std::size_t name_start = i;
      while (i < html.size() && !blank(html[i]) && html[i] != '>' && html[i] != '/' && html[i] != '=') ++i;
      const std::string name = lower(html.substr(name_start, i - name_start));
      while (i < html.size() && blank(html[i])) ++i;
      if (i >= html.size() || html[i] != '=') continue;
      ++i;
      while (i < html.size() && blank(html[i])) ++i;
      std::string_view raw;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        std::size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) close = html.size();
        raw = html.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        std::size_t start = i;
        while (i < html.size() && !blank(html[i]) && html[i] != '>') ++i;
        raw = html.substr(start, i - start);
      }
      if (name == "src" && url_remote(attribute_value(raw))) return true;
      if (name == "style" && css_remote(attribute_value(raw))) return true;
    }
    lt = i;
    if (tag == "style") {
      std::size_t end = find_ci(html, "</style", i);
      if (end == std::string_view::npos) end = html.size();
      if (css_remote(html.substr(std::min(i + 1, end), end - std::min(i + 1, end)))) return true;
      lt = end;
    }
  }
  return false;
}

}  // namespace corvelline::parse
