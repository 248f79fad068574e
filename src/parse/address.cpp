#include "parse/address.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "parse/controls.hpp"
#include "parse/charset.hpp"
#include "parse/mime.hpp"
#include "parse/words.hpp"

namespace corvelline::parse {

namespace {

// Groups hold mailboxes only (RFC 5322 §3.4); a group inside a group adds nothing.
void add(InternetAddressList* list, std::vector<Person>& out, int depth) {
  if (!list) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      if (depth == 0) add(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* name = internet_address_get_name(a);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
    out.push_back({blank_controls(valid_utf8(name ? name : "")), valid_utf8(addr ? addr : "")});
  }
}

}  // namespace

std::vector<Person> people(InternetAddressList* header) {
  std::vector<Person> out;
  add(header, out, 0);
  return out;
}

Person first(std::vector<Person> mailboxes) { return mailboxes.empty() ? Person{} : std::move(mailboxes.front()); }

std::vector<Person> address_list(std::string_view raw) {
  use_gmime();
  glib::Object<InternetAddressList> list =
      glib::adopt(internet_address_list_parse(nullptr, whole_words(to_utf8(raw), Field::addresses).c_str()));
  return people(list.get());
}

Addresses addresses(GMimeMessage* m) {
  constexpr const char* fields[] = {"From", "To", "Cc", "Reply-To"};
  // `m` was read under strict RFC 2047 rules (parse/mime.hpp); with encoded
  // words about, or bytes that are not UTF-8, the four fields are read anew,
  // under GMime's usual rules, from a header block of their own with the
  // words made whole and the bytes read as `to_utf8` reads them. (Changing
  // the headers in `m` instead would have GMime read a field again from all
  // its headers at each change, quadratic in the number of headers.)
  std::vector<GMimeHeader*> headers;
  bool words = false;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(m));
  const int n = list ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(h);
    bool address = false;
    for (const char* field : fields) address = address || g_ascii_strcasecmp(name, field) == 0;
    const char* raw = g_mime_header_get_raw_value(h);
    if (!address || !raw) continue;
    words = words || std::strstr(raw, "=?") || !g_utf8_validate(raw, -1, nullptr);
    headers.push_back(h);
  }
  glib::Object<GMimeMessage> read;
  if (words) {
    std::string block;
    for (GMimeHeader* h : headers) {
      block += std::string(g_mime_header_get_name(h)) + ":" +
               whole_words(to_utf8(g_mime_header_get_raw_value(h)), Field::addresses);
      if (block.back() != '\n') block += "\r\n";
    }
    block += "\r\n";
    auto stream = glib::adopt(g_mime_stream_mem_new_with_buffer(block.data(), block.size()));
    auto parser = glib::adopt(g_mime_parser_new_with_stream(stream.get()));
    read = glib::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
  }
  GMimeMessage* from = read ? read.get() : m;
  return {people(g_mime_message_get_from(from)), people(g_mime_message_get_to(from)),
          people(g_mime_message_get_cc(from)), people(g_mime_message_get_reply_to(from))};
}

}  // namespace corvelline::parse
