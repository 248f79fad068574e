#include "parse/address.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "parse/controls.hpp"
#include "parse/charset.hpp"
#include "parse/domain.hpp"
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
    out.push_back({blank_controls(valid_utf8(name ? name : "")), shown_address(valid_utf8(addr ? addr : ""))});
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

Addresses addresses(GMimeMessage* m, const Encoding* declared) {
  constexpr std::string_view fields[] = {"From", "To", "Cc", "Reply-To"};
  constexpr size_t count = std::size(fields);
  // GMime was handed the message's address headers under names of their own
  // (parse/mime.hpp); they are read anew, under GMime's usual rules, from a
  // header block of their own, with the words made whole and the bytes read
  // as `header_bytes` reads them. (Changing the headers in `m` instead would
  // have GMime read a field again from all its headers at each change,
  // quadratic in the number of headers.)
  std::string block;
  std::array<bool, count> stored_order{};
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(m));
  const int n = list ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const std::string_view name = g_mime_header_get_name(h);
    const char* raw = g_mime_header_get_raw_value(h);
    if (name.empty() || name[0] != hidden_address || !raw) continue;
    for (size_t k = 0; k < count; ++k) {
      if (!text::iequals_ascii(fields[k].substr(1), name.substr(1))) continue;
      if (in_declared(raw, declared) && visual(*declared)) stored_order[k] = true;
      std::string value = header_bytes(raw, declared);
      // An ESC kept for ISO-2022 text that the declared charset did not
      // read is a control character, for which GMime drops a mailbox.
      std::replace(value.begin(), value.end(), '\x1B', ' ');
      block += fields[k];
      block += ':';
      block += whole_words(value, Field::addresses);
      if (block.back() != '\n') block += "\r\n";
    }
  }
  if (block.empty()) return {};
  block += "\r\n";
  auto stream = glib::adopt(g_mime_stream_mem_new_with_buffer(block.data(), block.size()));
  auto parser = glib::adopt(g_mime_parser_new_with_stream(stream.get()));
  glib::Object<GMimeMessage> read = glib::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!read) return {};
  Addresses out{people(g_mime_message_get_from(read.get())), people(g_mime_message_get_to(read.get())),
                people(g_mime_message_get_cc(read.get())), people(g_mime_message_get_reply_to(read.get()))};
  std::vector<Person>* lists[] = {&out.from, &out.to, &out.cc, &out.reply_to};
  for (size_t k = 0; k < count; ++k)
    if (stored_order[k])
      for (Person& p : *lists[k]) p.name = in_stored_order(p.name);
  return out;
}

}  // namespace corvelline::parse
