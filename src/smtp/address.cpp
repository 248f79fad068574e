#include "smtp/address.hpp"

#include <cstdint>

#include "base/domain.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace corvelline::smtp {

namespace {

// The code point starting at `s[i]` and its length; a malformed sequence
// gives 0xfffd for one byte.
std::pair<uint32_t, size_t> code_point(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xfffd, 1};
  uint32_t c = b & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    auto x = static_cast<unsigned char>(s[i + k]);
    if ((x & 0xc0) != 0x80) return {0xfffd, 1};
    c = (c << 6) | (x & 0x3f);
  }
  return {c, n};
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    auto [c, n] = code_point(s, i);
    if (b >= 0x80) {
      bool overlong = (n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
      if (n == 1 || overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    }
    i += n;
  }
  return true;
}

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// With `utf8`, the bytes of UTF-8 text stand where letters may (RFC 6531).
bool dot_atom(std::string_view s, bool utf8 = false) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!is_atext(s[i]) && !(utf8 && non_ascii(s[i]))) {
      return false;
    }
  }
  return true;
}

// A quoted string as both RFC 5322 and RFC 5321 (section 4.1.2) read it,
// so that it also stands in the envelope: printable ASCII and blanks (and,
// with `utf8`, UTF-8 text), with quote and backslash only as quoted pairs.
// Tabs, which RFC 5321 has no room for, are refused.
bool quoted_local(std::string_view s, bool utf8 = false) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 2 >= s.size()) return false;
      char n = s[++i];
      if (n < 0x20 || n > 0x7e) return false;
    } else if (c == '"' || ((c < 0x20 || c > 0x7e) && !(utf8 && non_ascii(c)))) {
      return false;
    }
  }
  return true;
}

bool valid_local(std::string_view s) { return s.size() <= 64 && (dot_atom(s) || quoted_local(s)); }

// A host name of letters, digits and hyphens (RFC 5321 section 4.1.2), or an
// address literal in square brackets; at most 253 characters either way.
bool valid_domain(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    for (char c : s.substr(1, s.size() - 2))
      if (!((c >= 33 && c <= 90) || (c >= 94 && c <= 126))) return false;
    return s.size() > 2;
  }
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

enum class Verdict { ok, missing, user, domain };

// Judges a bare address; when it is good, `sent` becomes the address as it
// is sent: the local part as written, the domain in ASCII.
Verdict judge(std::string_view address, std::string& sent) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return Verdict::missing;
  std::string_view local = address.substr(0, at);
  if (!valid_local(local)) return Verdict::user;
  auto domain = domain::ascii(address.substr(at + 1));
  if (!domain || !valid_domain(*domain)) return Verdict::domain;
  sent = std::string(local) + "@" + *domain;
  return Verdict::ok;
}

// The content of `s` when the whole of it is one quoted string, its quoted
// pairs resolved.
std::optional<std::string> whole_quoted(std::string_view s) {
  if (s.size() < 2 || s.front() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      if (i + 1 != s.size()) return std::nullopt;
      return out;
    }
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return std::nullopt;
}

// The display name as the user wrote it before the angle brackets: a name
// that is one quoted string stands for its content (as an address line
// quotes a name with specials in it); any other text is the name itself,
// quotes, parentheses and all, with each run of blanks read as one. The
// header writer quotes and escapes it again as it must. Control characters
// and text that is not UTF-8 are refused.
std::optional<std::string> display_name(std::string_view s) {
  if (!valid_utf8(s)) return std::nullopt;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return std::nullopt;
  }
  s = text::trim(s);
  if (auto content = whole_quoted(s)) return content;
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<Mailbox> mailbox(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string sent;
  if (text.back() != '>') {
    if (judge(text, sent) != Verdict::ok) return std::nullopt;
    return Mailbox{"", std::move(sent)};
  }
  size_t lt = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (quoted && text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && text[i] == '<') {
      lt = i;
      break;
    }
  }
  if (lt == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(lt + 1, text.size() - lt - 2);
  if (judge(address, sent) != Verdict::ok) return std::nullopt;
  auto name = display_name(text.substr(0, lt));
  if (!name) return std::nullopt;
  return Mailbox{std::move(*name), std::move(sent)};
}

std::string parse_address(std::string_view address) {
  std::string sent;
  switch (judge(address, sent)) {
    case Verdict::ok:
      break;
    case Verdict::missing:
      throw Error("Missing domain or user");
    case Verdict::user:
      throw Error("Invalid email user");
    case Verdict::domain:
      throw Error("Invalid email domain");
  }
  return sent;
}

std::string sender_address(std::string_view email) {
  return with_context("not a valid sender address: " + std::string(email), [&] { return parse_address(email); });
}

bool envelope_address(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  // RFC 6531 lets UTF-8 stand where RFC 5321 has letters; the rest is
  // RFC 5321's Mailbox, so that the address cannot end the command line or
  // the path early.
  if (!dot_atom(local, true) && !quoted_local(local, true)) return false;
  if (domain.front() == '[') return valid_domain(domain);
  for (char c : domain)
    if (!(c == '.' || c == '-' || non_ascii(c) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
          (c >= 'A' && c <= 'Z')))
      return false;
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

}  // namespace corvelline::smtp
