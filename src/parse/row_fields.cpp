#include "parse/row_fields.hpp"

#include <gmime/gmime.h>

#include <array>

#include "base/glib.hpp"
#include "parse/address.hpp"
#include "parse/date.hpp"
#include "parse/fields.hpp"
#include "parse/mime.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

namespace {

bool name_char(unsigned char c) { return c > 32 && c < 127 && c != ':'; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct DateTime {
  void operator()(GDateTime* d) const { g_date_time_unref(d); }
};

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skip_blanks(std::string_view v, size_t& i) {
  while (i < v.size() && blank(v[i])) ++i;
}

// local@domain in its plainest form: dot-separated runs of letters, digits,
// '+', '_' and '-' on the left, of letters, digits and '-' on the right, no
// IDN label. Advances `i` past it.
std::optional<std::string_view> plain_addr(std::string_view v, size_t& i) {
  const size_t start = i;
  auto run = [&](bool local) {
    size_t from = i;
    while (i < v.size() && (alnum(v[i]) || v[i] == '-' || (local && (v[i] == '+' || v[i] == '_')))) ++i;
    return i > from;
  };
  auto dotted = [&](bool local) {
    for (;;) {
      const size_t label = i;
      if (!run(local)) return false;
      if (!local && v.substr(label, 4) == "xn--") return false;
      if (i >= v.size() || v[i] != '.') return true;
      ++i;
    }
  };
  if (!dotted(true) || i >= v.size() || v[i] != '@') return std::nullopt;
  ++i;
  if (!dotted(false)) return std::nullopt;
  return v.substr(start, i - start);
}

// A display name in its plainest form: words of letters and digits with
// single blanks between, bare or in double quotes (nothing escaped, no
// encoded word).
std::optional<std::string_view> plain_name(std::string_view v, size_t& i) {
  const bool quoted = i < v.size() && v[i] == '"';
  if (quoted) ++i;
  const size_t start = i;
  for (;;) {
    const size_t word = i;
    while (i < v.size() && alnum(v[i])) ++i;
    if (i == word) return std::nullopt;
    if (i + 1 < v.size() && v[i] == ' ' && alnum(v[i + 1])) {
      ++i;
      continue;
    }
    break;
  }
  std::string_view name = v.substr(start, i - start);
  if (quoted) {
    if (i >= v.size() || v[i] != '"') return std::nullopt;
    ++i;
  }
  return name;
}

// Mailboxes written as "addr", "Name <addr>" or "\"Name\" <addr>", separated
// by commas; nothing for any other form, which GMime's parser reads instead.
std::optional<std::vector<Person>> plain_mailboxes(std::string_view v) {
  std::vector<Person> out;
  size_t i = 0;
  skip_blanks(v, i);
  if (i == v.size()) return std::nullopt;
  for (;;) {
    Person p;
    size_t at = i;
    if (auto addr = plain_addr(v, at); addr && (at == v.size() || blank(v[at]) || v[at] == ',')) {
      p.email = std::string(*addr);
      i = at;
    } else {
      auto name = plain_name(v, i);
      if (!name) return std::nullopt;
      skip_blanks(v, i);
      if (i >= v.size() || v[i] != '<') return std::nullopt;
      ++i;
      auto inner = plain_addr(v, i);
      if (!inner || i >= v.size() || v[i] != '>') return std::nullopt;
      ++i;
      p.name = std::string(*name);
      p.email = std::string(*inner);
    }
    out.push_back(std::move(p));
    skip_blanks(v, i);
    if (i == v.size()) return out;
    if (v[i] != ',') return std::nullopt;
    ++i;
    skip_blanks(v, i);
    if (i == v.size()) return std::nullopt;
  }
}

std::vector<Person> mailboxes(std::string_view value) {
  if (auto plain = plain_mailboxes(value)) return std::move(*plain);
  return address_list(value);
}

}  // namespace

std::optional<RowFields> message_row_fields(std::string_view head, std::string_view part_charset) {
  auto m = read_message(head);
  if (!m) return std::nullopt;
  RowFields f;
  // The block's own Content-Type first, as an opened message reads it.
  const Encoding* declared = declared_charset(g_mime_message_get_mime_part(m.get()));
  if (!declared && !part_charset.empty()) declared = header_charset(part_charset);
  Addresses a = addresses(m.get(), declared);
  f.from = first(std::move(a.from));
  f.to = std::move(a.to);
  f.subject = subject(m.get(), declared);
  f.date = date(m.get());
  return f;
}

std::optional<RowFields> plain_row_fields(std::string_view head) {
  enum Field { from, to, subject, date, count };
  constexpr std::array<std::string_view, count> names{"From", "To", "Subject", "Date"};
  std::array<std::optional<std::string_view>, count> values;

  size_t pos = 0;
  int open = -1;  // the field the current header is, if one of ours
  size_t value_start = 0;
  auto close = [&](size_t end) {
    if (open >= 0) values[open] = head.substr(value_start, end - value_start);
    open = -1;
  };
  // Raw 8-bit text is read only as UTF-8, which GMime's decoders keep as it is.
  if (!g_utf8_validate(head.data(), static_cast<gssize>(head.size()), nullptr)) return std::nullopt;
  bool any = false;
  while (pos < head.size()) {
    size_t nl = head.find('\n', pos);
    size_t end = nl == std::string_view::npos ? head.size() : nl + 1;
    std::string_view line = head.substr(pos, end - pos);
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    for (char ch : body) {
      auto c = static_cast<unsigned char>(ch);
      if ((c < 32 && c != '\t') || c == 127) return std::nullopt;
    }
    if (body.empty()) {  // the empty line that ends the block
      if (end != head.size()) return std::nullopt;
      break;
    }
    if (body.front() == ' ' || body.front() == '\t') {
      if (!any) return std::nullopt;
      pos = end;
      continue;
    }
    size_t colon = body.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
      if (!name_char(static_cast<unsigned char>(body[i]))) return std::nullopt;
    close(pos);
    any = true;
    std::string_view name = body.substr(0, colon);
    for (int k = 0; k < count; ++k) {
      if (!same_name(name, names[k])) continue;
      if (values[k]) return std::nullopt;  // given twice: GMime's own rules pick one
      open = k;
      value_start = pos + colon + 1;
      values[k] = std::string_view();
    }
    pos = end;
  }
  if (!any) return std::nullopt;
  close(pos);
  // GMime reads a comment in an address header differently inside a whole
  // message (an unclosed one loses the mailboxes before it there).
  for (int k : {from, to})
    if (values[k] && values[k]->find('(') != std::string_view::npos) return std::nullopt;
  // Nor does its whole message read a date that holds an encoded word the way
  // its date decoder alone does.
  if (values[date] && values[date]->find("=?") != std::string_view::npos) return std::nullopt;

  use_gmime();
  RowFields f;
  if (values[from]) f.from = first(mailboxes(*values[from]));
  if (values[to]) f.to = mailboxes(*values[to]);
  if (values[subject]) f.subject = subject_text(header_text(*values[subject]));
  if (values[date]) {
    if (auto t = date_time(*values[date])) {
      f.date = *t;
    } else {
      glib::CharsPtr unfolded(g_mime_utils_header_unfold(std::string(*values[date]).c_str()));
      std::unique_ptr<GDateTime, DateTime> d(g_mime_utils_header_decode_date(unfolded.get()));
      f.date = gmime_date(d.get(), *values[date]);
    }
  }
  return f;
}

}  // namespace corvelline::parse
