#include "accounts/account.hpp"

#include <cstdio>

#include "base/domain.hpp"
#include "base/text.hpp"

namespace corvelline::accounts {

std::string_view to_string(Protocol p) { return p == Protocol::imap ? "imap" : "pop3"; }
std::string_view to_string(Security s) { return s == Security::tls ? "tls" : "starttls"; }

Json to_json(const Account& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["email"] = a.email;
  j["username"] = a.username;
  j["protocol"] = to_string(a.protocol);
  j["imap_host"] = a.imap_host;
  j["imap_port"] = a.imap_port;
  j["incoming_security"] = to_string(a.incoming_security);
  j["smtp_host"] = a.smtp_host;
  j["smtp_port"] = a.smtp_port;
  j["smtp_security"] = to_string(a.smtp_security);
  j["accept_invalid_certs"] = a.accept_invalid_certs;
  j["signature"] = a.signature;
  return j;
}

namespace {

// The fields of `same_mailbox`, one to a line.
std::string mailbox_fields(const Account& a) {
  std::string host = domain::ascii(a.imap_host).value_or(a.imap_host);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return std::string(to_string(a.protocol)) + "\n" + host + "\n" + std::to_string(a.imap_port) + "\n" +
         std::string(to_string(a.incoming_security)) + "\n" + a.username;
}

}  // namespace

bool same_mailbox(const Account& a, const Account& b) { return mailbox_fields(a) == mailbox_fields(b); }

std::string mailbox_key(const Account& a) {
  // FNV-1a, 64 bits.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : mailbox_fields(a)) hash = (hash ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

}  // namespace corvelline::accounts

namespace corvelline {

using accounts::Protocol;
using accounts::Security;

namespace {
[[noreturn]] void unknown_variant(const Json& j, std::string_view expected) {
  if (!j.is_string()) invalid_type(j, "enum");
  throw DecodeError("unknown variant `" + text::excerpt(j.get_ref<const std::string&>()) + "`, expected " +
                    std::string(expected));
}
}  // namespace

Protocol Decode<Protocol>::from(const Json& j) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "imap") return Protocol::imap;
    if (s == "pop3") return Protocol::pop3;
  }
  unknown_variant(j, "`imap` or `pop3`");
}

Security Decode<Security>::from(const Json& j) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "tls") return Security::tls;
    if (s == "starttls") return Security::starttls;
  }
  unknown_variant(j, "`tls` or `starttls`");
}

}  // namespace corvelline
