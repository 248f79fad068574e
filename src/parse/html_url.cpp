#include "parse/html_url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvelline::parse {
namespace {

constexpr std::array<std::string_view, 27> kSchemes = {
    "bitcoin", "cid",  "data", "ftp",  "ftps",  "geo",    "http",        "https", "im",
    "irc",     "ircs", "magnet", "mailto", "mms", "mx",   "news",        "nntp",  "openpgp4fpr",
    "sip",     "sms",  "smsto", "ssh",  "tel",   "url",    "webcal",      "wtai",  "xmpp"};

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
int hex(char c) {
  if (digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// URL standard, "IPv6 parser": only whether it succeeds.
bool ipv6(std::string_view s) {
  std::size_t p = 0, piece = 0;
  bool compressed = false;
  auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compressed = true;
  }
  while (p < s.size()) {
    if (piece == 8) return false;
    if (s[p] == ':') {
      if (compressed) return false;
      ++p;
      ++piece;
      compressed = true;
      continue;
    }
    std::size_t len = 0;
    while (len < 4 && p < s.size() && hex(s[p]) >= 0) ++p, ++len;
    if (at(p) == '.') {
      if (len == 0 || piece > 6) return false;
      p -= len;
      int seen = 0;
      while (p < s.size()) {
        if (seen > 0) {
          if (s[p] != '.' || seen >= 4) return false;
          ++p;
        }
        if (!digit(at(p))) return false;
        int value = -1;
        while (p < s.size() && digit(s[p])) {
          if (value == 0) return false;
          value = (value < 0 ? 0 : value * 10) + (s[p] - '0');
          if (value > 255) return false;
          ++p;
        }
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p == s.size()) return false;
    } else if (p < s.size()) {
      return false;
    }
    ++piece;
  }
  return compressed || piece == 8;
}

// URL standard, "IPv4 number parser": the value, or nothing.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : s) {
    int d = hex(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = std::min<uint64_t>(v * radix + d, uint64_t{1} << 40);
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '.') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// URL standard, "ends in a number checker" followed by the IPv4 parser.
// Returns true when the host is not an IPv4 form or is a valid one.
bool ipv4_ok(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return true;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool number = !last.empty() && std::all_of(last.begin(), last.end(), digit);
  if (!number && !ipv4_number(last)) return true;  // a domain, not an address
  if (parts.size() > 4) return false;
  std::vector<uint64_t> values;
  for (auto part : parts) {
    auto v = ipv4_number(part);
    if (!v) return false;
    values.push_back(*v);
  }
  for (std::size_t i = 0; i + 1 < values.size(); ++i)
    if (values[i] > 255) return false;
  return values.back() < (uint64_t{1} << (8 * (5 - values.size())));
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool forbidden_host(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// URL standard, "host parser", for a special (http, https, ftp) URL.
bool special_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.size() >= 2 && host.back() == ']' && ipv6(host.substr(1, host.size() - 2));
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && hex(host[i + 1]) >= 0 && hex(host[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(host[i + 1]) * 16 + hex(host[i + 2]));
      i += 2;
    } else {
      decoded += lower(host[i]);
    }
  }
  if (!valid_utf8(decoded)) return false;
  for (char c : decoded) {
    auto u = static_cast<unsigned char>(c);
    if (forbidden_host(c) || u < 0x20 || c == '%' || u == 0x7F) return false;
  }
  return ipv4_ok(decoded);
}

bool opaque_host(std::string_view host) {
  if (!host.empty() && host.front() == '[')
    return host.size() >= 2 && host.back() == ']' && ipv6(host.substr(1, host.size() - 2));
  return std::none_of(host.begin(), host.end(), [](char c) { return c != '%' && forbidden_host(c); });
}

// The authority after "scheme://" (or after "scheme:" for special schemes,
// where any run of slashes and backslashes is skipped).
bool authority(std::string_view rest, bool special) {
  std::size_t end = 0;
  while (end < rest.size()) {
    char c = rest[end];
    if (c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    ++end;
  }
  std::string_view auth = rest.substr(0, end);
  std::size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    auth.remove_prefix(at + 1);
    if (auth.empty()) return false;
  }
  // Host, then an optional port; a colon inside brackets belongs to the host.
  std::size_t colon = std::string_view::npos;
  bool brackets = false;
  for (std::size_t i = 0; i < auth.size(); ++i) {
    if (auth[i] == '[') brackets = true;
    if (auth[i] == ']') brackets = false;
    if (auth[i] == ':' && !brackets) {
      colon = i;
      break;
    }
  }
  std::string_view host = auth.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host.empty()) return false;
    std::string_view port = auth.substr(colon + 1);
    uint64_t value = 0;
    for (char c : port) {
      if (!digit(c)) return false;
      value = std::min<uint64_t>(value * 10 + (c - '0'), 1000000);
    }
    if (value > 65535) return false;
  }
  return special ? special_host(host) : opaque_host(host);
}

// Strips C0 controls and spaces at both ends, then drops every tab, CR and LF.
std::string stripped(std::string_view value) {
  auto edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!value.empty() && edge(value.front())) value.remove_prefix(1);
  while (!value.empty() && edge(value.back())) value.remove_suffix(1);
  std::string url;
  url.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  return url;
}

// The length of the scheme of a stripped URL, or 0 when it has none.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !alpha(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && (alpha(url[i]) || digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
  return i < url.size() && url[i] == ':' ? i : 0;
}

std::string lower_scheme(std::string_view url, std::size_t length) {
  std::string scheme;
  for (std::size_t k = 0; k < length; ++k) scheme += lower(url[k]);
  return scheme;
}

}  // namespace

bool url_remote(std::string_view value) {
  // Only the beginning of the stripped URL counts: two slashes, or a scheme
  // and the character after it (a picture's data URL may be megabytes long).
  std::string_view start = value;
  while (!start.empty() && static_cast<unsigned char>(start.front()) <= 0x20) start.remove_prefix(1);
  std::string head;
  for (char c : start) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    head += c;
    if (head.size() >= 2 && !(alpha(c) || digit(c) || c == '+' || c == '-' || c == '.')) break;
  }
  const std::string url = stripped(head);
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (url.size() >= 2 && slash(url[0]) && slash(url[1])) return true;
  std::size_t i = scheme_length(url);
  if (i == 0) return false;
  std::string scheme = lower_scheme(url, i);
  return scheme != "data" && scheme != "cid";
}

bool url_allowed(std::string_view value) {
  const std::string url = stripped(value);
  std::size_t i = scheme_length(url);
  if (i == 0) return true;  // no scheme: a relative reference
  std::string scheme = lower_scheme(url, i);
  if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return false;

  std::string_view rest = std::string_view(url).substr(i + 1);
  bool special = scheme == "http" || scheme == "https" || scheme == "ftp";
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    return authority(rest, true);
  }
  if (rest.starts_with("//")) return authority(rest.substr(2), false);
  return true;
}

}  // namespace corvelline::parse
