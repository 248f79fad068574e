#include "parse/parameters.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.hpp"
#include "parse/charset.hpp"
#include "parse/header.hpp"

namespace corvelline::parse {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Parameter {
  std::string_view attribute;
  std::string value;  // quoted strings unquoted
};

// The parameters after the first ";" of `header`, each "attribute=value"
// with a token or a quoted string (RFC 2045 §5.1) as value.
std::vector<Parameter> parameters(std::string_view header) {
  std::vector<Parameter> out;
  size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;  // past ";"
    const size_t equals = header.find_first_of("=;", i);
    if (equals == std::string_view::npos) break;
    if (header[equals] == ';') {
      i = equals;
      continue;
    }
    Parameter p{trim_blanks(header.substr(i, equals - i)), {}};
    i = equals + 1;
    while (i < header.size() && blank(header[i])) ++i;
    if (i < header.size() && header[i] == '"') {
      for (++i; i < header.size() && header[i] != '"'; ++i) {
        if (header[i] == '\\' && ++i == header.size()) break;
        p.value += header[i];
      }
      i = header.find(';', i);
    } else {
      const size_t end = header.find(';', i);
      p.value = trim_blanks(header.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end;
    }
    out.push_back(std::move(p));
  }
  return out;
}

struct Piece {
  uint32_t number = 0;
  bool encoded = false;
  std::string_view value;
};

}  // namespace

std::optional<std::string> extended_parameter(std::string_view header, std::string_view name,
                                              const Encoding* declared) {
  const std::string flat = unfolded(header);
  const std::vector<Parameter> all = parameters(flat);
  std::vector<Piece> pieces;
  for (const Parameter& p : all) {
    std::string_view a = p.attribute;
    if (a.size() <= name.size() || !text::iequals_ascii(a.substr(0, name.size()), name) || a[name.size()] != '*')
      continue;
    a.remove_prefix(name.size() + 1);
    if (a.empty()) {  // name*: the whole value, encoded
      pieces.assign(1, {0, true, p.value});
      break;
    }
    const bool encoded = a.back() == '*';
    if (encoded) a.remove_suffix(1);
    if (a.empty() || a.size() > 3 || !std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    pieces.push_back({static_cast<uint32_t>(std::stoul(std::string(a))), encoded, p.value});
  }
  if (pieces.empty()) return std::nullopt;
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.number < y.number; });

  std::string charset;
  std::string bytes;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string_view v = pieces[k].value;
    if (!pieces[k].encoded) {
      bytes += v;
      continue;
    }
    // The first piece begins with charset'language'.
    if (k == 0) {
      const size_t first = v.find('\'');
      const size_t second = first == std::string_view::npos ? first : v.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charset = v.substr(0, first);
        v.remove_prefix(second + 1);
      }
    }
    bytes += text::percent_decoded(v);
  }
  return charset.empty() ? header_bytes(bytes, declared) : to_utf8(bytes, charset);
}

bool has_extended(std::string_view header) {
  for (size_t star = header.find('*'); star != std::string_view::npos; star = header.find('*', star + 1)) {
    size_t i = star + 1;
    skip_cfws(header, i);
    if (i < header.size() && header[i] == '=') return true;
  }
  return false;
}

}  // namespace corvelline::parse
