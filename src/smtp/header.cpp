#include "smtp/header.hpp"

#include <algorithm>
#include <vector>

#include "base/text.hpp"
#include "smtp/base64.hpp"

namespace corvelline::smtp {

namespace {

constexpr size_t max_word = 75;          // RFC 2047 section 2
constexpr size_t max_encoded_line = 76;  // RFC 2047 section 2
constexpr size_t max_line = 78;          // RFC 5322 section 2.1.1
constexpr size_t max_syntax_line = 998;  // RFC 5322 section 2.1.1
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

// The length of the encoded word for `n` bytes.
size_t encoded_size(size_t n) { return word_open.size() + (n + 2) / 3 * 4 + word_close.size(); }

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

bool atom_phrase(std::string_view name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos ||
      name.find("=?") != std::string_view::npos)
    return false;
  for (char c : name)
    if (!(atext(c) || c == ' ')) return false;
  return true;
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
  return atom_phrase(name) ? std::string(name) : quoted(name);
}

std::string mailbox_text(const Mailbox& m) {
  if (m.name.empty()) return m.address;
  return encode_phrase(m.name) + " <" + m.address + ">";
}

FieldWriter::FieldWriter(std::string_view name) {
  out_ = name;
  out_ += ": ";
}

void FieldWriter::place(std::string_view gap, size_t size, bool encoded) {
  if (line_used_ && !gap.empty() && column() + gap.size() + size > limit(encoded)) fold();
  out_ += gap;
  line_used_ = true;
  line_encoded_ = line_encoded_ || encoded;
}

void FieldWriter::fold() {
  out_ += "\r\n";
  line_start_ = out_.size();
  line_encoded_ = false;
}

void FieldWriter::token(std::string_view gap, std::string_view token) {
  place(gap, token.size(), false);
  out_ += token;
}

bool FieldWriter::fits(std::string_view gap, std::string_view token) const {
  if (column() + gap.size() + token.size() <= limit(false)) return true;
  return line_used_ && !gap.empty() && gap.size() + token.size() <= max_line;
}

void FieldWriter::encoded(std::string_view gap, std::string_view text) {
  auto char_end = [&](size_t i) { return std::min(text.size(), i + utf8_length(static_cast<unsigned char>(text[i]))); };
  // The room for one word after `gap` on the current line.
  auto room = [&](std::string_view g) {
    size_t used = column() + g.size();
    return used >= max_encoded_line ? 0 : std::min(max_word, max_encoded_line - used);
  };
  std::string_view g = gap;
  for (size_t i = 0; i < text.size();) {
    // Break first when this line would take only a sliver of the text.
    size_t want = i;
    while (want < text.size() && want - i < 6) want = char_end(want);
    if (line_used_ && !g.empty() && encoded_size(want - i) > room(g)) fold();
    // The most whole characters that fit, preferring a multiple of three
    // bytes before the last word: then no word but the last has padding,
    // which readers that join the words before decoding need.
    size_t r = room(g);
    size_t end = char_end(i);
    size_t whole_groups = (end - i) % 3 == 0 ? end : 0;
    for (size_t next = end; next < text.size(); next = char_end(next)) {
      size_t after = char_end(next);
      if (encoded_size(after - i) > r) break;
      end = after;
      if ((end - i) % 3 == 0) whole_groups = end;
    }
    if (end < text.size() && whole_groups > i) end = whole_groups;
    out_ += g;
    out_ += word_open;
    out_ += base64(text.substr(i, end - i));
    out_ += word_close;
    line_used_ = true;
    line_encoded_ = true;
    i = end;
    g = " ";
  }
}

std::string FieldWriter::finish(std::string_view trailing) && {
  out_ += trailing;
  out_ += "\r\n";
  return std::move(out_);
}

namespace {

struct Word {
  std::string_view gap;   // the blanks before it
  std::string_view word;  // no blanks
};

// Splits `text` at runs of blanks; the blanks after the last word are left
// in `trailing`.
std::vector<Word> words(std::string_view text, std::string_view& trailing) {
  std::vector<Word> out;
  size_t i = 0;
  auto skip = [&](size_t j) {
    while (j < text.size() && blank(text[j])) ++j;
    return j;
  };
  size_t start = skip(0);
  std::string_view gap = text.substr(0, start);
  i = start;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    out.push_back({gap, text.substr(i, end - i)});
    size_t next = skip(end);
    gap = text.substr(end, next - end);
    i = next;
  }
  trailing = gap;
  return out;
}

// Unstructured text laid out word by word; runs of words for which
// `needs(writer, word, continuing)` holds go out as encoded words.
template <class Needs>
std::string unstructured(std::string_view name, std::string_view text, Needs needs) {
  FieldWriter f(name);
  std::string_view trailing;
  std::vector<Word> ws = words(text, trailing);
  for (size_t k = 0; k < ws.size();) {
    if (!needs(f, ws[k], false)) {
      f.token(ws[k].gap, ws[k].word);
      ++k;
      continue;
    }
    size_t last = k;
    while (last + 1 < ws.size() && needs(f, ws[last + 1], true)) ++last;
    const char* begin = ws[k].word.data();
    const char* end = ws[last].word.data() + ws[last].word.size();
    f.encoded(ws[k].gap, std::string_view(begin, static_cast<size_t>(end - begin)));
    k = last + 1;
  }
  return std::move(f).finish(trailing);
}

// A display name: atoms or a quoted string when they fit on a line, encoded
// words otherwise.
void phrase(FieldWriter& f, std::string_view gap, std::string_view name) {
  if (ascii_printable(name) && atom_phrase(name)) {
    std::string_view trailing;
    std::vector<Word> atoms = words(name, trailing);
    bool fit = true;
    for (size_t k = 0; k < atoms.size() && fit; ++k)
      fit = k == 0 ? f.fits(gap, atoms[k].word) : atoms[k].word.size() + 1 <= max_line;
    if (fit) {
      for (size_t k = 0; k < atoms.size(); ++k) f.token(k == 0 ? gap : atoms[k].gap, atoms[k].word);
      return;
    }
  } else if (ascii_printable(name)) {
    std::string q = quoted(name);
    if (f.fits(gap, q)) {
      f.token(gap, q);
      return;
    }
  }
  f.encoded(gap, name);
}

constexpr char hex[] = "0123456789ABCDEF";

// RFC 2231 sections 3 and 4: `attribute` with `value` percent-encoded as
// UTF-8, in one piece or numbered sections that each fit on a line of
// their own (with the ";" after them); a character is never split.
std::vector<std::string> rfc2231(std::string_view attribute, std::string_view value) {
  // One piece per character, so that no section splits one.
  std::vector<std::string> escaped;
  size_t total = 0;
  for (size_t i = 0; i < value.size();) {
    size_t end = std::min(value.size(), i + utf8_length(static_cast<unsigned char>(value[i])));
    std::string piece;
    for (; i < end; ++i) {
      char c = value[i];
      if (token_char(c) && c != '*' && c != '\'' && c != '%') {
        piece += c;
      } else {
        auto u = static_cast<unsigned char>(c);
        piece += {'%', hex[u >> 4], hex[u & 15]};
      }
    }
    total += piece.size();
    escaped.push_back(std::move(piece));
  }
  std::string single = std::string(attribute) + "*=UTF-8''";
  if (1 + single.size() + total + 1 <= max_line) {
    for (const auto& e : escaped) single += e;
    return {single};
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < escaped.size();) {
    std::string section = std::string(attribute) + "*" + std::to_string(out.size()) + "*=";
    if (out.empty()) section += "UTF-8''";
    size_t budget = max_line - 2;
    do {
      section += escaped[i++];
    } while (i < escaped.size() && section.size() + escaped[i].size() <= budget);
    out.push_back(std::move(section));
  }
  return out;
}

std::string join_parameters(std::string out, const std::vector<std::string>& pieces) {
  for (const auto& p : pieces) {
    out += "; ";
    out += p;
  }
  return out;
}

// A quoted string's content, escapes resolved.
std::string unquoted(std::string_view q) {
  std::string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '\\') ++i;
    out += q[i];
  }
  return out;
}

}  // namespace

std::string text_line(std::string_view name, std::string_view text) {
  return unstructured(name, text, [](const FieldWriter& f, const Word& w, bool continuing) {
    if (needs_encoding(w.word)) return true;
    return continuing ? w.gap.size() + w.word.size() > max_line : !f.fits(w.gap, w.word);
  });
}

std::string ids_line(std::string_view name, std::string_view value) {
  const bool ascii = text::is_ascii(value);
  return unstructured(name, value, [&](const FieldWriter&, const Word& w, bool) {
    if (!ascii && needs_encoding(w.word)) return true;
    return name.size() + 2 + w.gap.size() + w.word.size() > max_syntax_line;
  });
}

std::string mailboxes_line(std::string_view name, const std::vector<Mailbox>& mailboxes) {
  FieldWriter f(name);
  for (size_t i = 0; i < mailboxes.size(); ++i) {
    const Mailbox& m = mailboxes[i];
    std::string_view gap = i == 0 ? "" : " ";
    std::string_view comma = i + 1 < mailboxes.size() ? "," : "";
    if (m.name.empty()) {
      f.token(gap, m.address + std::string(comma));
    } else {
      phrase(f, gap, m.name);
      f.token(" ", "<" + m.address + ">" + std::string(comma));
    }
  }
  return std::move(f).finish();
}

std::string attachment_disposition(std::string_view filename) {
  // " filename=\"...\"" on a line of its own.
  bool plain = filename.size() + 12 <= max_line && ascii_printable(filename) &&
               filename.find_first_of("\"\\") == std::string_view::npos;
  if (plain) return "attachment; filename=\"" + std::string(filename) + "\"";
  return join_parameters("attachment", rfc2231("filename", filename));
}

std::optional<std::string> media_type(std::string_view text) {
  constexpr size_t max_name = 127;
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
  if (type.empty() || type.size() > max_name || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  std::string_view subtype = token();
  if (subtype.empty() || subtype.size() > max_name) return std::nullopt;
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
    if (attribute.empty() || attribute.size() > max_name || i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    skip_blanks();
    std::string_view value;
    bool is_quoted = i < text.size() && text[i] == '"';
    if (is_quoted) {
      size_t end = skip_quoted(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      value = text.substr(i, end - i);
      i = end;
    } else {
      value = token();
      if (value.empty()) return std::nullopt;
    }
    std::string piece = std::string(attribute) + "=" + std::string(value);
    if (1 + piece.size() + 1 <= max_line) {
      out = join_parameters(std::move(out), {piece});
    } else if (attribute.find('*') == std::string_view::npos) {
      out = join_parameters(std::move(out), rfc2231(attribute, is_quoted ? unquoted(value) : std::string(value)));
    } else {
      return std::nullopt;  // already in sections of its own, and too long for a line
    }
  }
}

std::string header_line(std::string_view name, std::string_view value) {
  // Tokens end at blanks outside quoted strings.
  FieldWriter f(name);
  size_t i = 0;
  while (i < value.size() && blank(value[i])) ++i;
  std::string_view gap = value.substr(0, i);
  while (i < value.size()) {
    size_t start = i;
    bool in_quotes = false;
    for (; i < value.size(); ++i) {
      char c = value[i];
      if (in_quotes && c == '\\') {
        ++i;
      } else if (c == '"') {
        in_quotes = !in_quotes;
      } else if (!in_quotes && blank(c)) {
        break;
      }
    }
    i = std::min(i, value.size());
    f.token(gap, value.substr(start, i - start));
    size_t blanks = i;
    while (i < value.size() && blank(value[i])) ++i;
    gap = value.substr(blanks, i - blanks);
  }
  return std::move(f).finish(gap);
}

}  // namespace corvelline::smtp
