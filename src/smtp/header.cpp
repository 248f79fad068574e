#include "smtp/header.hpp"

#include <vector>

#include "smtp/base64.hpp"

namespace corvelline::smtp {

namespace {

constexpr size_t max_word = 75;   // RFC 2047 section 2
constexpr size_t max_line = 78;   // RFC 5322 section 2.1.1
constexpr std::string_view word_open = "=?UTF-8?B?";
constexpr std::string_view word_close = "?=";

bool blank(char c) { return c == ' ' || c == '\t'; }

bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

bool atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool tspecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos; }

bool token_char(char c) { return c > 0x20 && c < 0x7f && !tspecial(c); }

size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

// `text` as Base64 encoded words joined by blanks, each word holding whole
// UTF-8 sequences.
std::string encoded_words(std::string_view text) {
  constexpr size_t max_bytes = (max_word - word_open.size() - word_close.size()) / 4 * 3;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size()) {
      size_t n = utf8_length(static_cast<unsigned char>(text[end]));
      if (end + n > text.size()) n = text.size() - end;
      if (end + n - i > max_bytes) break;
      end += n;
    }
    if (end == i) end = i + 1;
    if (!out.empty()) out += ' ';
    out += word_open;
    out += base64(text.substr(i, end - i));
    out += word_close;
    i = end;
  }
  return out;
}

bool needs_encoding(std::string_view word) {
  for (char c : word)
    if (!printable(c)) return true;
  return word.find("=?") != std::string_view::npos;
}

bool ascii_printable(std::string_view s) {
  for (char c : s)
    if (!printable(c)) return false;
  return true;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A quoted string starting at `s[i]`; returns the index after it, or npos.
size_t skip_quoted(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (++i >= s.size()) return std::string_view::npos;
      if (!printable(s[i]) && s[i] != '\t') return std::string_view::npos;
    } else if (s[i] == '"') {
      return i + 1;
    } else if (!printable(s[i]) && s[i] != '\t') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string encode_text(std::string_view text) {
  // Tokens: runs of blanks and words, alternating.
  std::vector<std::string_view> tokens;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    bool b = blank(text[i]);
    while (j < text.size() && blank(text[j]) == b) ++j;
    tokens.push_back(text.substr(i, j - i));
    i = j;
  }
  std::string out;
  for (size_t k = 0; k < tokens.size();) {
    std::string_view t = tokens[k];
    if (blank(t.front()) || !needs_encoding(t)) {
      out += t;
      ++k;
      continue;
    }
    // The longest run of words needing encoding, with the blanks between
    // them, goes into one sequence of encoded words.
    size_t last = k;
    for (size_t m = k + 2; m < tokens.size() && needs_encoding(tokens[m]); m += 2) last = m;
    const char* begin = tokens[k].data();
    const char* end = tokens[last].data() + tokens[last].size();
    out += encoded_words(std::string_view(begin, static_cast<size_t>(end - begin)));
    k = last + 1;
  }
  return out;
}

std::string encode_phrase(std::string_view name) {
  if (!ascii_printable(name)) return encoded_words(name);
  bool atoms = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
               name.find("  ") == std::string_view::npos && name.find("=?") == std::string_view::npos;
  for (char c : name)
    if (!(atext(c) || c == ' ')) atoms = false;
  return atoms ? std::string(name) : quoted(name);
}

std::string mailbox_text(const Mailbox& m) {
  if (m.name.empty()) return m.address;
  return encode_phrase(m.name) + " <" + m.address + ">";
}

std::string attachment_disposition(std::string_view filename) {
  constexpr size_t max_quoted = 900;
  bool plain = filename.size() <= max_quoted && ascii_printable(filename) &&
               filename.find_first_of("\"\\") == std::string_view::npos;
  if (plain) return "attachment; filename=\"" + std::string(filename) + "\"";

  // RFC 2231 sections 3 and 4: percent-encoded UTF-8, in sections of at
  // most 60 characters that never split an escape.
  constexpr size_t section = 60;
  constexpr char hex[] = "0123456789ABCDEF";
  std::vector<std::string> parts(1);
  for (char c : filename) {
    std::string piece;
    if (token_char(c) && c != '*' && c != '\'' && c != '%') {
      piece = c;
    } else {
      auto u = static_cast<unsigned char>(c);
      piece = {'%', hex[u >> 4], hex[u & 15]};
    }
    if (parts.back().size() + piece.size() > section) parts.emplace_back();
    parts.back() += piece;
  }
  if (parts.size() == 1) return "attachment; filename*=UTF-8''" + parts[0];
  std::string out = "attachment";
  for (size_t i = 0; i < parts.size(); ++i) {
    out += "; filename*" + std::to_string(i) + "*=";
    if (i == 0) out += "UTF-8''";
    out += parts[i];
  }
  return out;
}

std::optional<std::string> media_type(std::string_view text) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && blank(text[i])) ++i;
  };
  auto token = [&]() -> std::string_view {
    size_t start = i;
    while (i < text.size() && token_char(text[i])) ++i;
    return text.substr(start, i - start);
  };
  skip_blanks();
  std::string_view type = token();
  if (type.empty() || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  std::string_view subtype = token();
  if (subtype.empty()) return std::nullopt;
  std::string out = std::string(type) + "/" + std::string(subtype);
  while (true) {
    skip_blanks();
    if (i == text.size()) return out;
    if (text[i] != ';') return std::nullopt;
    ++i;
    skip_blanks();
    if (i == text.size()) return out;
    if (text[i] == ';') continue;
    std::string_view attribute = token();
    skip_blanks();
    if (attribute.empty() || i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    skip_blanks();
    std::string_view value;
    if (i < text.size() && text[i] == '"') {
      size_t end = skip_quoted(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      value = text.substr(i, end - i);
      i = end;
    } else {
      value = token();
      if (value.empty()) return std::nullopt;
    }
    out += "; ";
    out += attribute;
    out += '=';
    out += value;
  }
}

std::string header_line(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + ": " + std::string(value);
  // Places where the line may break: a blank that follows a non-blank,
  // outside quoted strings, with something other than blanks after it.
  std::vector<size_t> breaks;
  size_t last_visible = line.find_last_not_of(" \t");
  bool in_quotes = false;
  for (size_t i = name.size() + 2; i < line.size(); ++i) {
    char c = line[i];
    if (in_quotes && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && blank(c) && !blank(line[i - 1]) && i < last_visible) {
      breaks.push_back(i);
    }
  }
  std::string out;
  size_t start = 0;
  size_t k = 0;
  while (line.size() - start > max_line) {
    while (k < breaks.size() && breaks[k] <= start) ++k;
    if (k == breaks.size()) break;
    size_t cut = breaks[k];
    while (k + 1 < breaks.size() && breaks[k + 1] - start <= max_line) cut = breaks[++k];
    out.append(line, start, cut - start);
    out += "\r\n";
    start = cut;
  }
  out.append(line, start);
  out += "\r\n";
  return out;
}

}  // namespace corvelline::smtp
