#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/ours.hpp"
#include "accounts/providers.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvelline::accounts {
namespace {

// A server as "993 tls", or "none".
std::string shape(const std::optional<Server>& s) {
  if (!s) return "none";
  return std::to_string(s->port) + " " + std::string(to_string(s->security));
}

std::string all(const std::vector<Provider>& rows) {
  Json j = Json::array();
  for (const auto& p : rows) j.push_back(to_json(p));
  return dump(j);
}

struct Row {
  const char* id;
  size_t domains;
  const char* imap;
  const char* pop3;
  const char* smtp;
  bool note;
};

// Ids, domain counts, ports and security of every row, in directory order.
const Row kRows[] = {
    {"ours", 5, "993 tls", "none", "587 starttls", false},
    {"gmail", 2, "993 tls", "995 tls", "587 starttls", true},
    {"outlook", 5, "993 tls", "995 tls", "587 starttls", true},
    {"yahoo", 5, "993 tls", "995 tls", "465 tls", true},
    {"icloud", 3, "993 tls", "none", "587 starttls", true},
    {"proton", 4, "1143 starttls", "none", "1025 starttls", true},
    {"zoho", 2, "993 tls", "995 tls", "465 tls", true},
    {"zoho-in", 1, "993 tls", "995 tls", "465 tls", false},
    {"tuta", 6, "none", "none", "none", true},
    {"startmail", 1, "993 tls", "none", "465 tls", true},
    {"mailfence", 1, "993 tls", "995 tls", "465 tls", true},
    {"mailboxorg", 1, "993 tls", "995 tls", "465 tls", false},
    {"runbox", 2, "993 tls", "995 tls", "465 tls", false},
    {"posteo", 5, "993 tls", "995 tls", "465 tls", false},
    {"kolab", 3, "993 tls", "none", "587 starttls", false},
    {"soverin", 1, "993 tls", "none", "587 starttls", false},
    {"hostinger", 0, "993 tls", "995 tls", "465 tls", false},
    {"rackspace", 0, "993 tls", "995 tls", "465 tls", false},
    {"neo", 1, "993 tls", "995 tls", "465 tls", true},
    {"chemicloud", 0, "993 tls", "995 tls", "465 tls", true},
    {"seekahost", 0, "993 tls", "995 tls", "465 tls", true},
    {"bigrock", 0, "993 tls", "995 tls", "465 tls", true},
};

TEST(Directory, RowsInOrder) {
  auto rows = providers();
  ASSERT_EQ(rows.size(), std::size(kRows));
  std::set<std::string> seen;
  size_t total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& p = rows[i];
    const auto& r = kRows[i];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(p.id, r.id);
    EXPECT_FALSE(p.label.empty());
    EXPECT_EQ(p.domains.size(), r.domains);
    EXPECT_EQ(shape(p.imap), r.imap);
    EXPECT_EQ(shape(p.pop3), r.pop3);
    EXPECT_EQ(shape(p.smtp), r.smtp);
    EXPECT_EQ(p.accept_invalid_certs, p.id == "proton");
    EXPECT_EQ(!p.note.empty(), r.note);
    for (const auto& d : p.domains) {
      EXPECT_TRUE(seen.insert(d).second) << d << " listed twice";
      for (char c : d) EXPECT_FALSE(c >= 'A' && c <= 'Z') << d;
    }
    total += p.domains.size();
  }
  EXPECT_EQ(total, 48u);
  EXPECT_EQ(all(rows), all(providers())) << "the directory is the same on every call";
}

TEST(Directory, OurRowReadsTheServiceConfiguration) {
  const auto ours_row = providers().front();
  const std::string host(ours::host);
  EXPECT_EQ(ours_row.domains, std::vector<std::string>(ours::domains.begin(), ours::domains.end()));
  EXPECT_EQ(ours_row.imap->host, host);
  EXPECT_EQ(ours_row.smtp->host, host);
}

// Gmail and Microsoft file what their SMTP servers deliver in Sent
// themselves: every host of theirs says so, and no host of another row.
TEST(Directory, GmailAndMicrosoftFileSentMailThemselves) {
  for (const auto& p : providers()) {
    EXPECT_EQ(p.files_sent, p.id == "gmail" || p.id == "outlook") << p.id;
    for (const auto* server : {&p.imap, &p.pop3, &p.smtp})
      if (*server) EXPECT_EQ(files_sent((*server)->host), p.files_sent) << p.id << " " << (*server)->host;
    for (const auto& host : p.other_hosts) EXPECT_TRUE(files_sent(host)) << host;
  }
}

TEST(Directory, JsonGolden) {
  auto rows = providers();
  EXPECT_EQ(dump(to_json(rows[0])),
            R"j({"id":"ours","label":"Pellmore / Bracken Lode","domains":["brackenlode.example","pellmore.example",)j"
            R"j("corvelline.example","pellmore-mail.example","lode.example"],"imap":)j"
            R"j(["mail.brackenlode.example",993,"tls"],"pop3":null,"smtp":["mail.brackenlode.example",587,"starttls"],"accept_invalid_certs":false,"note":""})j");
  EXPECT_EQ(dump(to_json(rows[5])),
            R"j({"id":"proton","label":"Proton Mail (via Proton Mail Bridge)","domains":["proton.me",)j"
            R"j("protonmail.com","pm.me","protonmail.ch"],"imap":["127.0.0.1",1143,"starttls"],"pop3":null,)j"
            R"j("smtp":["127.0.0.1",1025,"starttls"],"accept_invalid_certs":true,"note":"Proton has no direct IMAP. )j"
            R"j(Install and sign in to Proton Mail Bridge (paid plans), then use the user name and password the )j"
            R"j(Bridge shows - not your Proton password."})j");
  EXPECT_EQ(dump(to_json(rows[8])),
            R"j({"id":"tuta","label":"Tuta (Tutanota)","domains":["tuta.com","tutanota.com","tutanota.de",)j"
            R"j("tutamail.com","tuta.io","keemail.me"],"imap":null,"pop3":null,"smtp":null,)j"
            R"j("accept_invalid_certs":false,"note":"Tuta does not offer IMAP, POP3 or SMTP, so no other mail app )j"
            R"j(can connect to it. Use the Tuta app."})j");
  EXPECT_EQ(dump(to_json(rows[16])),
            R"j({"id":"hostinger","label":"Hostinger email (your domain)","domains":[],)j"
            R"j("imap":["imap.hostinger.com",993,"tls"],"pop3":["pop.hostinger.com",995,"tls"],)j"
            R"j("smtp":["smtp.hostinger.com",465,"tls"],"accept_invalid_certs":false,"note":""})j");
  EXPECT_EQ(dump(to_json(rows[19])),
            R"j({"id":"chemicloud","label":"ChemiCloud email (your domain)","domains":[],)j"
            R"j("imap":["mail.{domain}",993,"tls"],"pop3":["mail.{domain}",995,"tls"],)j"
            R"j("smtp":["mail.{domain}",465,"tls"],"accept_invalid_certs":false,"note":"ChemiCloud uses cPanel: if )j"
            R"j(mail.<domain> gives a certificate error, use the server name shown in cPanel > Email Accounts > )j"
            R"j(Connect Devices."})j");
}

TEST(Directory, Commands) {
  Json rows = commands::providers(Args("providers", Json::object()));
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(dump(rows[8]), dump(to_json(providers()[8])));

  Json s = commands::guess_settings(
      Args("guess_settings", Json{{"email", " Ann@Mailbox.ORG "}, {"provider", ""}, {"protocol", "pop3"}}));
  EXPECT_EQ(dump(s), dump(to_json(settings_for("x@mailbox.org", "", Protocol::pop3))));

  try {
    commands::guess_settings(Args("guess_settings", Json{{"email", "a@b"}, {"protocol", "imap"}}));
    ADD_FAILURE() << "a missing provider was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `provider` for command `guess_settings`: command guess_settings missing required key "
                 "provider");
  }
  try {
    commands::guess_settings(Args("guess_settings", Json{{"email", "a@b"}, {"provider", ""}, {"protocol", "IMAP"}}));
    ADD_FAILURE() << "a protocol in capitals was accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `protocol` for command `guess_settings`: unknown variant `IMAP`, expected `imap` or "
                 "`pop3`");
  }
}

}  // namespace
}  // namespace corvelline::accounts
