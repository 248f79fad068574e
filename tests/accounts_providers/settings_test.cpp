#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "accounts/ours.hpp"
#include "accounts/providers.hpp"

namespace corvelline::accounts {

void PrintTo(const ServerSettings& s, std::ostream* os) { *os << dump(to_json(s)); }

namespace {

using P = Protocol;
using S = Security;

constexpr const char* kGuessNote = "Guessed - check the server names with your mail provider.";

ServerSettings guess(const std::string& domain, Protocol p) {
  return {"", p, "mail." + domain, static_cast<uint16_t>(p == P::pop3 ? 995 : 993), S::tls, "mail." + domain, 587,
          S::starttls, false, true, true, kGuessNote};
}

std::string note_of(const std::string& id) {
  for (const auto& p : providers())
    if (p.id == id) return p.note;
  ADD_FAILURE() << "no row " << id;
  return "";
}

ServerSettings gmail_imap() {
  return {"gmail", P::imap, "imap.gmail.com", 993, S::tls, "smtp.gmail.com", 587, S::starttls,
          false, true, true, note_of("gmail")};
}

ServerSettings posteo_imap() {
  return {"posteo", P::imap, "posteo.de", 993, S::tls, "posteo.de", 465, S::tls, false, true, true, ""};
}

struct Case {
  const char* what;
  std::string email;
  std::string provider;
  Protocol protocol;
  ServerSettings expected;
};

TEST(SettingsFor, Table) {
  const std::string our_host(ours::host);
  const Case cases[] = {
      // The domain: after the last at sign, trimmed, lower-cased.
      {"capitals and a trailing blank", "Someone@GMAIL.COM ", "", P::imap, gmail_imap()},
      {"last at sign", "odd@gmail.com@posteo.de", "", P::imap, posteo_imap()},
      {"Unicode white space around the domain", "a@\u00a0\t posteo.de\u3000\r\n", "", P::imap, posteo_imap()},
      {"no at sign: the whole text", "  GoogleMail.com ", "", P::imap,
       {"gmail", P::imap, "imap.gmail.com", 993, S::tls, "smtp.gmail.com", 587, S::starttls, false, true, true,
        note_of("gmail")}},
      {"non-ASCII capitals are lower-cased", "x@M\u00dcNCHEN.\u0395\u039b", "", P::imap,
       guess("m\u00fcnchen.\u03b5\u03bb", P::imap)},
      {"a sub-domain of a listed domain is not listed", "a@eu.posteo.de", "", P::imap,
       guess("eu.posteo.de", P::imap)},
      {"ends with an at sign", "user@", "", P::imap, guess("", P::imap)},
      {"empty address", "", "", P::pop3, guess("", P::pop3)},
      {"our own domain", "Me@Lode.Example", "", P::imap,
       {"ours", P::imap, our_host, 993, S::tls, our_host, 587, S::starttls, false, false, true, ""}},

      // A chosen provider id decides; the domain is not searched.
      {"chosen id over a listed domain", "a@gmail.com", "posteo", P::imap, posteo_imap()},
      {"unknown id guesses even for a listed domain", "a@gmail.com", "nope", P::imap, guess("gmail.com", P::imap)},
      {"ids are case-sensitive", "a@gmail.com", "Gmail", P::imap, guess("gmail.com", P::imap)},
      {"{domain} rows take the lower-cased domain", "X@Shop.Example", "chemicloud", P::imap,
       {"chemicloud", P::imap, "mail.shop.example", 993, S::tls, "mail.shop.example", 465, S::tls, false, true,
        true, note_of("chemicloud")}},
      {"{domain} rows with POP3", "X@Shop.Example", "bigrock", P::pop3,
       {"bigrock", P::pop3, "mail.shop.example", 995, S::tls, "mail.shop.example", 465, S::tls, false, true, true,
        note_of("bigrock")}},
      {"a row for the customer's own domain", "me@my.example", "rackspace", P::imap,
       {"rackspace", P::imap, "secure.emailsrvr.com", 993, S::tls, "secure.emailsrvr.com", 465, S::tls, false, true,
        true, ""}},

      // POP3 asked of rows with and without a POP3 server.
      {"POP3 from a row that has it", "a@gmail.com", "", P::pop3,
       {"gmail", P::pop3, "pop.gmail.com", 995, S::tls, "smtp.gmail.com", 587, S::starttls, false, true, true,
        note_of("gmail")}},
      {"POP3 from a row without it gives IMAP", "a@me.com", "", P::pop3,
       {"icloud", P::imap, "imap.mail.me.com", 993, S::tls, "smtp.mail.me.com", 587, S::starttls, false, false,
        true, note_of("icloud")}},
      {"a row without any server", "a@tutanota.de", "", P::pop3,
       {"tuta", P::imap, "", 993, S::tls, "", 587, S::starttls, false, false, false, note_of("tuta")}},
      {"the bridge on loopback", "a@pm.me", "", P::imap,
       {"proton", P::imap, "127.0.0.1", 1143, S::starttls, "127.0.0.1", 1025, S::starttls, true, false, true,
        note_of("proton")}},
      {"the guess for POP3", "a@example.org", "", P::pop3, guess("example.org", P::pop3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings_for(c.email, c.provider, c.protocol), c.expected) << c.what;
}

TEST(SettingsFor, JsonKeysInOrder) {
  EXPECT_EQ(dump(to_json(settings_for("a@gmail.com", "", Protocol::pop3))),
            R"j({"provider":"gmail","protocol":"pop3","imap_host":"pop.gmail.com","imap_port":995,)j"
            R"j("incoming_security":"tls","smtp_host":"smtp.gmail.com","smtp_port":587,"smtp_security":"starttls",)j"
            R"j("accept_invalid_certs":false,"pop3_available":true,"supported":true,"note":"Gmail needs an app )j"
            R"j(password: Google Account > Security > 2-Step Verification > App passwords. For POP3, turn it on in )j"
            R"j(Gmail settings > Forwarding and POP/IMAP."})j");
}

}  // namespace
}  // namespace corvelline::accounts
