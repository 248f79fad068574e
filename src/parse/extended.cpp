#include "parse/extended.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "parse/charset.hpp"
#include "parse/header.hpp"

namespace corvelline::parse {

namespace {

struct Param {
  size_t begin = 0, end = 0;  // from the ";" before it to the end of its value
  std::string_view name;      // as written, up to the first "*"
  std::optional<int> section;
  bool extended = false;  // the value is charset'language'percent-encoded, or percent-encoded
  bool piece = false;     // the name has a "*": a value of RFC 2231
  std::string value;      // quotes and quoted pairs undone
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token character (RFC 2045 §5.1).
bool token(char c) {
  return c > 0x20 && c < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name of a parameter as RFC 2231 §3 and §4 write it: name, name*,
// name*N or name*N*.
void read_name(std::string_view written, Param& p) {
  const size_t star = written.find('*');
  p.name = written.substr(0, star);
  if (star == std::string_view::npos) return;
  std::string_view rest = written.substr(star + 1);
  if (rest.empty() || rest.back() == '*') {
    p.extended = true;
    if (!rest.empty()) rest.remove_suffix(1);
  }
  if (!rest.empty()) {
    if (rest.size() > 3 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;  // not a piece: stays as it is
    p.section = std::stoi(std::string(rest));
  }
  p.piece = true;
}

// The parameters after the first ";", or nothing when they cannot be read.
std::optional<std::vector<Param>> read(std::string_view h) {
  std::vector<Param> out;
  size_t i = h.find(';');
  while (i < h.size()) {
    Param p;
    p.begin = i++;
    skip_cfws(h, i);
    if (i < h.size() && h[i] == ';') continue;
    if (i == h.size()) break;
    const size_t name = i;
    while (i < h.size() && token(h[i])) ++i;
    if (i == name) return std::nullopt;
    read_name(h.substr(name, i - name), p);
    skip_cfws(h, i);
    if (i >= h.size() || h[i] != '=') return std::nullopt;
    ++i;
    skip_cfws(h, i);
    if (i < h.size() && h[i] == '"') {
      for (++i;; ++i) {
        if (i >= h.size()) return std::nullopt;
        if (h[i] == '"') break;
        if (h[i] == '\\' && i + 1 < h.size()) ++i;
        p.value += h[i];
      }
      ++i;
    } else {
      while (i < h.size() && h[i] != ';' && h[i] != '(' && !blank(h[i])) p.value += h[i++];
    }
    p.end = i;
    skip_cfws(h, i);
    if (i < h.size() && h[i] != ';') return std::nullopt;
    out.push_back(std::move(p));
  }
  return out;
}

std::string percent_decoded(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) << 4 | hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string percent_encoded(std::string_view v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(v.size() * 3);
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || c == '-' || c == '.' ||
        c == '_') {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// The text of one parameter's pieces, in the order of their numbers.
std::string text(const std::vector<Param>& params, std::vector<size_t> pieces) {
  std::stable_sort(pieces.begin(), pieces.end(),
                   [&](size_t a, size_t b) { return params[a].section.value_or(0) < params[b].section.value_or(0); });
  std::string charset, bytes;
  for (size_t k : pieces) {
    const Param& p = params[k];
    std::string_view v = p.value;
    if (p.extended && p.section.value_or(0) == 0) {
      // charset'language'text; a value without the two quotes is all text.
      const size_t first = v.find('\''), second = first == std::string_view::npos ? first : v.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charset = std::string(v.substr(0, first));
        v = v.substr(second + 1);
      }
    }
    bytes += p.extended ? percent_decoded(v) : std::string(v);
  }
  return to_utf8(bytes, charset);
}

}  // namespace

std::string utf8_extended(std::string_view header) {
  if (header.find('*') == std::string_view::npos) return std::string(header);
  const auto params = read(header);
  if (!params) return std::string(header);
  // The pieces of each name that has a piece with a charset.
  std::map<std::string, std::vector<size_t>> names;
  for (size_t k = 0; k < params->size(); ++k)
    if ((*params)[k].piece) names[lower((*params)[k].name)].push_back(k);
  std::vector<std::string> written(params->size());
  std::vector<bool> dropped(params->size(), false);
  bool any = false;
  for (const auto& [name, pieces] : names) {
    if (std::none_of(pieces.begin(), pieces.end(), [&](size_t k) { return (*params)[k].extended; })) continue;
    any = true;
    const size_t first = pieces.front();
    written[first] = "; " + std::string((*params)[first].name) + "*=utf-8''" + percent_encoded(text(*params, pieces));
    for (size_t k : pieces)
      if (k != first) dropped[k] = true;
  }
  if (!any) return std::string(header);
  std::string out;
  size_t from = 0;
  for (size_t k = 0; k < params->size(); ++k) {
    const Param& p = (*params)[k];
    if (written[k].empty() && !dropped[k]) continue;
    out += header.substr(from, p.begin - from);
    out += written[k];
    from = p.end;
  }
  out += header.substr(from);
  return out;
}

}  // namespace corvelline::parse
