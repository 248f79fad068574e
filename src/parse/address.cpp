#include "parse/address.hpp"

#include "base/json.hpp"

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
    out.push_back({valid_utf8(name ? name : ""), valid_utf8(addr ? addr : "")});
  }
}

}  // namespace

std::vector<Person> people(InternetAddressList* header) {
  std::vector<Person> out;
  add(header, out, 0);
  return out;
}

Person first(InternetAddressList* header) {
  auto all = people(header);
  return all.empty() ? Person{} : std::move(all.front());
}

}  // namespace corvelline::parse
