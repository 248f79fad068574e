#include "parse/row_fields.hpp"

#include <gmime/gmime.h>

#include <array>

#include "lib/glib.hpp"
#include "parse/address.hpp"
#include "parse/fields.hpp"
#include "parse/mime.hpp"

namespace corvelline::parse {

namespace {

bool name_char(unsigned char c) { return c > 32 && c < 127 && c != ':'; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct AddressList {
  void operator()(InternetAddressList* l) const { g_object_unref(l); }
};
using AddressListPtr = std::unique_ptr<InternetAddressList, AddressList>;

struct DateTime {
  void operator()(GDateTime* d) const { g_date_time_unref(d); }
};

}  // namespace

std::optional<RowFields> message_row_fields(std::string_view head) {
  auto m = read_message(head);
  if (!m) return std::nullopt;
  RowFields f;
  f.from = first(g_mime_message_get_from(m.get()));
  f.to = people(g_mime_message_get_to(m.get()));
  f.subject = subject(m.get());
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
      if (c >= 0x80 || (c < 32 && c != '\t') || c == 127) return std::nullopt;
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

  use_gmime();
  RowFields f;
  if (values[from]) {
    AddressListPtr list(internet_address_list_parse(nullptr, std::string(*values[from]).c_str()));
    f.from = first(list.get());
  }
  if (values[to]) {
    AddressListPtr list(internet_address_list_parse(nullptr, std::string(*values[to]).c_str()));
    f.to = people(list.get());
  }
  if (values[subject]) {
    glib::CharsPtr unfolded(g_mime_utils_header_unfold(std::string(*values[subject]).c_str()));
    glib::CharsPtr decoded(g_mime_utils_header_decode_text(nullptr, unfolded.get()));
    f.subject = subject_text(decoded.get());
  }
  if (values[date]) {
    glib::CharsPtr unfolded(g_mime_utils_header_unfold(std::string(*values[date]).c_str()));
    std::unique_ptr<GDateTime, DateTime> d(g_mime_utils_header_decode_date(unfolded.get()));
    if (d) f.date = g_date_time_to_unix(d.get());
  }
  return f;
}

}  // namespace corvelline::parse
