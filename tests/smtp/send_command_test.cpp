// The `send` command end to end: the account file, the password, the rig's
// SMTP server, and the Sent copy and answered mark on the rig's Dovecot.
#include <gtest/gtest.h>

#include <algorithm>

#include "accounts/fixture.hpp"
#include "accounts/store.hpp"
#include "base/base64.hpp"
#include "base/error.hpp"
#include "commands/commands.hpp"
#include "hosts.hpp"
#include "imap/pool.hpp"
#include "line_limits.hpp"
#include "parsed.hpp"
#include "rig.hpp"
#include "smtp/sent.hpp"

namespace corvelline::smtp {
namespace {

class SendCommand : public accounts::testing::AccountsTest {
 protected:
  static void SetUpTestSuite() { rig::trust_test_ca(); }

  void SetUp() override {
    AccountsTest::SetUp();
    user = rig::new_user();
    account.id = "sender";
    account.name = "Sam Sender";
    account.email = user.name + "@example.com";
    account.username = user.name;
    account.imap_host = rig::host;
    account.imap_port = rig::imap_tls_port();
    account.incoming_security = accounts::Security::tls;
    account.smtp_host = rig::host;
    account.smtp_port = rig::smtp_starttls().port;
    account.smtp_security = accounts::Security::starttls;
  }

  void save(const std::string& password) { accounts::upsert(account, password); }

  Json draft(std::vector<std::string> to) {
    return Json{{"to", to}, {"cc", Json::array()}, {"bcc", {"hidden@example.com"}}, {"subject", "Report"},
                {"html", "<p>Numbers attached.</p>"}, {"text", "Numbers attached.\n"},
                {"attachments", {{{"name", "n.csv"}, {"mime", "text/csv"}, {"data", "YSwxDQo="}}}}};
  }

  std::string run(Json args) {
    try {
      Json answer = commands::send(Args("send", std::move(args)), pool);
      return answer.is_null() ? "null" : dump(answer);
    } catch (const Error& e) {
      return err(e);
    }
  }

  static bool has(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }

  rig::User user;
  accounts::Account account;
  imap::Pool pool;
};

TEST_F(SendCommand, SentCopyIsTheDeliveredBytes) {
  rig::create_folder(user, "Sent", "\\Sent");
  save(user.password);
  EXPECT_EQ(run({{"account", "sender"}, {"draft", draft({"Bob <bob@example.com>"})}}), "null");

  auto delivered = rig::wait_deliveries(user.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].rcpts, (std::vector<std::string>{"bob@example.com", "hidden@example.com"}));
  auto sent = rig::messages(user, "Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, delivered[0].data);
  EXPECT_TRUE(has(sent[0].flags, "\\Seen"));
  EXPECT_EQ(sent[0].bytes.find("hidden@"), std::string::npos);
  EXPECT_EQ(sent[0].bytes.find("\r\nBcc:"), std::string::npos);
}

// Words longer than a line in the subject, the ids, a name and a file name,
// and lines longer than 998 bytes in every kind of part: the server takes
// the message (it refuses lines over 998 characters), every line keeps to
// the limits, and each part arrives with its long line whole.
TEST_F(SendCommand, WordsLongerThanALineAreDelivered) {
  rig::create_folder(user, "Sent", "\\Sent");
  save(user.password);
  const std::string long_line = "https://example.com/?q=" + std::string(1500, 'q');
  const std::string file = "a,b\r\n" + long_line + ",c\r\n";
  Json d = draft({std::string(120, 'n') + " <bob@example.com>"});
  d["subject"] = "Re: " + std::string(1000, 's') + " end";
  d["in_reply_to"] = "<" + std::string(1000, 'i') + "@example.com>";
  d["references"] = "<a@example.com> <" + std::string(1000, 'r') + "@example.com>";
  d["text"] = "See " + long_line + "\n";
  d["html"] = "<p><a href=\"" + long_line + "\">" + long_line + "</a></p>";
  d["attachments"][0]["name"] = std::string(300, 'f') + ".csv";
  d["attachments"][0]["data"] = base64(file);
  EXPECT_EQ(run({{"account", "sender"}, {"draft", d}}), "null");

  auto delivered = rig::wait_deliveries(user.name);
  ASSERT_EQ(delivered.size(), 1u);
  for (const auto& f : corvelline::testing::line_faults(delivered[0].data)) ADD_FAILURE() << f;
  auto p = testing::parse(delivered[0].data);
  ASSERT_EQ(p.leaves.size(), 3u);
  EXPECT_EQ(p.leaves[0].content, "See " + long_line + "\r\n");
  EXPECT_EQ(p.leaves[1].content, d["html"].get<std::string>());
  EXPECT_EQ(p.leaves[2].content, file);
  auto sent = rig::messages(user, "Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, delivered[0].data);
}

// The part of `message` whose filename parameter is `name`: its header
// lines (each with its CR LF) and its body (without the CR LF before the
// next boundary).
std::pair<std::string, std::string> part_named(const std::string& message, const std::string& name) {
  const size_t at = message.find("filename=\"" + name + "\"");
  if (at == std::string::npos) return {};
  const size_t start = message.rfind("\r\n--", at) + 2;
  const size_t head_end = message.find("\r\n\r\n", at);
  const size_t body_end = message.find("\r\n--", head_end + 4);
  return {message.substr(start, head_end + 2 - start), message.substr(head_end + 4, body_end - head_end - 4)};
}

// An attached message goes out as message/rfc822 only as it is, 7bit or
// 8bit, where its lines allow that (RFC 2046 section 5.2.1); any other goes
// as plain data under its own name, and so does a multipart body, whose
// boundary its type does not carry. Each arrives whole at the server, and
// the Sent copy is the same bytes.
TEST_F(SendCommand, AttachedMessagesGoAsTheyAreOrAsPlainData) {
  rig::create_folder(user, "Sent", "\\Sent");
  save(user.password);
  const std::string head = "From: Ann <ann@example.com>\r\nSubject: Minutes\r\nMIME-Version: 1.0\r\n";
  struct Case {
    std::string name, mime, bytes, type, cte;
  } cases[] = {
      {"ascii.eml", "message/rfc822", head + "Content-Type: text/plain\r\n\r\nAll agreed.\r\n", "message/rfc822",
       "7bit"},
      {"utf8.eml", "message/rfc822",
       head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
              "Einverstanden, gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac\r\n",
       "message/rfc822", "8bit"},
      {"unix.eml", "message/rfc822", "From: ann@example.com\nSubject: LF only\n\nBody\n", "application/octet-stream",
       "quoted-printable"},
      {"long.eml", "Message/RFC822", head + "\r\n" + std::string(999, 'x') + "\r\n", "application/octet-stream",
       "quoted-printable"},
      {"nul.eml", "message/rfc822", head + "\r\n" + std::string("a\0b\r\n", 5), "application/octet-stream",
       "quoted-printable"},
      {"part.eml", "message/partial; id=\"x@example.com\"; number=1",
       head + "\r\nGr\xc3\xbc\xc3\x9f" "e\r\n", "application/octet-stream", "base64"},
      {"page.mht", "multipart/related", "--b\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--b--\r\n",
       "application/octet-stream", "7bit"},
  };
  // The one line of exactly 998 bytes that 7bit allows.
  cases[0].bytes += std::string(998, 'y') + "\r\n";
  Json d = draft({"bob@example.com"});
  d["attachments"] = Json::array();
  for (const auto& c : cases) d["attachments"].push_back({{"name", c.name}, {"mime", c.mime}, {"data", base64(c.bytes)}});
  EXPECT_EQ(run({{"account", "sender"}, {"draft", d}}), "null");

  auto delivered = rig::wait_deliveries(user.name);
  ASSERT_EQ(delivered.size(), 1u);
  const std::string& data = delivered[0].data;
  for (const auto& f : corvelline::testing::line_faults(data)) ADD_FAILURE() << f;
  auto p = testing::parse(data);
  for (const auto& c : cases) {
    auto [header, body] = part_named(data, c.name);
    EXPECT_NE(header.find("Content-Type: " + c.type + "\r\n"), std::string::npos) << c.name << "\n" << header;
    EXPECT_NE(header.find("Content-Transfer-Encoding: " + c.cte + "\r\n"), std::string::npos) << c.name << "\n" << header;
    if (c.type == "message/rfc822") {
      EXPECT_EQ(body, c.bytes) << c.name;
    } else {
      auto leaf = std::find_if(p.leaves.begin(), p.leaves.end(), [&](const auto& l) { return l.filename == c.name; });
      ASSERT_NE(leaf, p.leaves.end()) << c.name;
      EXPECT_EQ(leaf->content, c.bytes) << c.name;
    }
  }
  auto sent = rig::messages(user, "Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, data);
}

TEST_F(SendCommand, AnsweredOnlyWithBothReplyArguments) {
  save(user.password);
  uint32_t uid = rig::append(user, "INBOX", "From: bob@example.com\r\nSubject: Question\r\n\r\nWell?\r\n");
  auto answered = [&] { return has(rig::messages(user, "INBOX").at(0).flags, "\\Answered"); };
  Json base = {{"account", "sender"}, {"draft", draft({"bob@example.com"})}};

  Json only_uid = base;
  only_uid["replyToUid"] = uid;
  only_uid["replyFolder"] = nullptr;
  EXPECT_EQ(run(only_uid), "null");
  EXPECT_FALSE(answered());

  Json only_folder = base;
  only_folder["replyFolder"] = "INBOX";
  EXPECT_EQ(run(only_folder), "null");
  EXPECT_FALSE(answered());

  Json both = base;
  both["replyToUid"] = uid;
  both["replyFolder"] = "INBOX";
  EXPECT_EQ(run(both), "null");
  EXPECT_TRUE(answered());
  EXPECT_EQ(rig::wait_deliveries(user.name, 3).size(), 3u);
  EXPECT_EQ(rig::messages(user, "INBOX").size(), 1u);  // no Sent folder: no copy anywhere
}

TEST_F(SendCommand, FailedDeliveryLeavesNothingBehind) {
  rig::create_folder(user, "Sent", "\\Sent");
  save(user.password);
  uint32_t uid = rig::append(user, "INBOX", "Subject: q\r\n\r\nq\r\n");
  EXPECT_EQ(run({{"account", "sender"},
                 {"draft", draft({"bob@example.com", "x@refused.example"})},
                 {"replyToUid", uid},
                 {"replyFolder", "INBOX"}}),
            "sending failed: the server refused x@refused.example: permanent error (550): 5.1.1 recipient refused");
  EXPECT_TRUE(rig::messages(user, "Sent").empty());
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Answered"));
  EXPECT_TRUE(rig::deliveries(user.name).empty());
}

// The server takes the message and the connection drops before its reply:
// the user is told that it may have been delivered, not that sending
// failed; no Sent copy is filed, and nothing is sent again.
TEST_F(SendCommand, UnconfirmedDeliveryIsNotReportedAsFailed) {
  rig::create_folder(user, "Sent", "\\Sent");
  account.smtp_port = rig::smtp_drop().port;
  account.smtp_security = accounts::Security::tls;
  save(user.password);
  uint32_t uid = rig::append(user, "INBOX", "Subject: q\r\n\r\nq\r\n");
  EXPECT_EQ(run({{"account", "sender"}, {"draft", draft({"bob@example.com"})}, {"replyToUid", uid},
                 {"replyFolder", "INBOX"}}),
            "the server did not confirm the message; it may have been delivered \u2014 check before sending again");
  EXPECT_EQ(rig::wait_deliveries(user.name, 2, std::chrono::seconds(2)).size(), 1u);
  EXPECT_TRUE(rig::messages(user, "Sent").empty());
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Answered"));
}

// A domain in Unicode reaches the server as A-labels, in the envelope and
// in the header, the account's own included; a quoted local part as it
// was written.
TEST_F(SendCommand, EveryValidAddressIsSent) {
  rig::create_folder(user, "Sent", "\\Sent");
  account.email = user.name + "@Bücher.example";
  save(user.password);
  Json d = draft({"Jörg <joerg@münchen.example>", "\"john doe\"@example.test"});
  d["cc"] = {"\"doe, jane\"@example.test"};
  d["bcc"] = {"ann@faß.example"};
  EXPECT_EQ(run({{"account", "sender"}, {"draft", d}}), "null");

  auto delivered = rig::wait_deliveries(user.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].mail_from, user.name + "@xn--bcher-kva.example");
  EXPECT_EQ(delivered[0].rcpts, (std::vector<std::string>{"joerg@xn--mnchen-3ya.example", "\"john doe\"@example.test",
                                                          "\"doe, jane\"@example.test", "ann@xn--fa-hia.example"}));
  const std::string head = delivered[0].data.substr(0, delivered[0].data.find("\r\n\r\n") + 2);
  EXPECT_EQ(head.rfind("From: Sam Sender <" + user.name + "@xn--bcher-kva.example>\r\n", 0), 0u) << head;
  for (const char* to : {"\r\nTo: =?UTF-8?B?SsO2cmc=?= <joerg@xn--mnchen-3ya.example>,", " \"john doe\"@example.test\r\n",
                         "\r\nCc: \"doe, jane\"@example.test\r\n"})
    EXPECT_NE(head.find(to), std::string::npos) << to << "\n" << head;
  EXPECT_EQ(rig::messages(user, "Sent").size(), 1u);
}

// A display name goes out as it was written, quotes and parentheses
// included: quoted and escaped where RFC 5322 needs it, as encoded words
// where it is not ASCII; a name written as one quoted string stands for its
// content. The sender's own name likewise.
TEST_F(SendCommand, NamesAreSentAsWritten) {
  account.name = "Sam \"the Sender\" Smith";
  save(user.password);
  Json d = draft({"Jo \"JJ\" Smith <jj@example.test>", "Bob (work) <bob@example.test>"});
  d["cc"] = {"\"Smith, Jo \\\"JS\\\"\" <js@example.test>", "Zoë \"Z\" Åberg <z@example.test>"};
  EXPECT_EQ(run({{"account", "sender"}, {"draft", d}}), "null");

  auto delivered = rig::wait_deliveries(user.name);
  ASSERT_EQ(delivered.size(), 1u);
  const std::string& data = delivered[0].data;
  const std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
  EXPECT_EQ(head.rfind("From: \"Sam \\\"the Sender\\\" Smith\" <" + user.name + "@example.com>\r\n", 0), 0u) << head;
  for (const char* line : {"\r\nTo: \"Jo \\\"JJ\\\" Smith\" <jj@example.test>, \"Bob (work)\" <bob@example.test>\r\n",
                           "\r\nCc: \"Smith, Jo \\\"JS\\\"\" <js@example.test>, =?UTF-8?B?Wm/DqyAiWiIgw4ViZXJn?=\r\n"
                           " <z@example.test>\r\n"})
    EXPECT_NE(head.find(line), std::string::npos) << line << "\n" << head;
  // An independent reader gets the names back.
  auto p = testing::parse(data);
  using A = testing::Address;
  EXPECT_EQ(p.from, (std::vector<A>{{"Sam \"the Sender\" Smith", user.name + "@example.com"}}));
  EXPECT_EQ(p.to, (std::vector<A>{{"Jo \"JJ\" Smith", "jj@example.test"}, {"Bob (work)", "bob@example.test"}}));
  EXPECT_EQ(p.cc, (std::vector<A>{{"Smith, Jo \"JS\"", "js@example.test"}, {"Zoë \"Z\" Åberg", "z@example.test"}}));
}

TEST_F(SendCommand, FollowUpFailuresAreIgnored) {
  account.imap_port = 1;  // nothing listens: no session for the copy or the mark
  save(user.password);
  EXPECT_EQ(run({{"account", "sender"}, {"draft", draft({"bob@example.com"})}, {"replyToUid", 1},
                 {"replyFolder", "INBOX"}}),
            "null");
  EXPECT_EQ(rig::wait_deliveries(user.name).size(), 1u);
}

TEST_F(SendCommand, FailuresInStepOrder) {
  Json no_recipient = draft({" "});
  no_recipient["bcc"] = Json::array();
  EXPECT_EQ(run({{"account", "sender"}, {"draft", {{"subject", "s"}}}}),
            "invalid args `draft` for command `send`: missing field `to`");
  EXPECT_EQ(run({{"draft", no_recipient}}),
            "invalid args `account` for command `send`: command send missing required key account");
  EXPECT_EQ(run({{"account", "sender"}, {"draft", no_recipient}}), "account not found");
  save("");
  // The password is read before the draft is looked at.
  std::string e = run({{"account", "sender"}, {"draft", no_recipient}});
  EXPECT_EQ(e.rfind("no saved password for this account - edit the account and enter it again", 0), 0u) << e;
  save(user.password);
  EXPECT_EQ(run({{"account", "sender"}, {"draft", no_recipient}}), "add at least one recipient");
  EXPECT_EQ(run({{"account", "sender"}, {"draft", draft({"bob@"})}}), "not a valid address: bob@");
  EXPECT_TRUE(rig::deliveries(user.name).empty());
}

// The providers that file what their SMTP servers deliver, by every host of
// theirs, compared without letter case; never by a part of a name.
TEST(SentCopyRule, ProvidersThatFileSentMailThemselves) {
  struct Case {
    const char* host;
    bool copy;
  } cases[] = {
      {"smtp.gmail.com", false},         {"SMTP.Gmail.COM", false},          {"smtp.googlemail.com", false},
      {"smtp.gmail.com.", false},        {"smtp-mail.outlook.com", false},   {"smtp.office365.com", false},
      {"SMTP.OFFICE365.COM", false},     {"outlook.office365.com", false},   {"relay.gmail.com.example", true},
      {"gmail.com", true},               {"smtp.outlook.com.evil.example", true}, {"mysmtp.office365.com", true},
      {"smtp.mail.yahoo.com", true},     {"127.0.0.1", true},                {"smtp.example.com", true},
      {"", true},
  };
  for (const auto& c : cases) {
    accounts::Account a;
    a.smtp_host = c.host;
    EXPECT_EQ(wants_sent_copy(a), c.copy) << c.host;
  }
}

// Counted on the server, through SMTP servers known by provider names: one
// copy in Sent whatever the host, the provider's own where it files one.
TEST_F(SendCommand, OneSentCopyWhicheverFilesIt) {
  rig::create_folder(user, "Sent", "\\Sent");
  const std::vector<std::string> hosts = {"SMTP.Office365.com", "smtp.gmail.com", "smtp.gmail.com.example",
                                          "smtp.mail.yahoo.com"};
  const auto counts = corvelline::testing::with_hosts(
      {"smtp.office365.com", "smtp.gmail.com", "smtp.gmail.com.example", "smtp.mail.yahoo.com"}, [&] {
        std::string out;
        for (const auto& host : hosts) {
          account.smtp_host = host;
          account.accept_invalid_certs = true;  // the rig's certificate names localhost
          save(user.password);
          const std::string answer = run({{"account", "sender"}, {"draft", draft({"bob@example.com"})}});
          out += host + ": " + answer + ", " + std::to_string(rig::messages(user, "Sent").size()) + "\n";
        }
        return out;
      });
  if (!counts) GTEST_SKIP() << "no mount namespace of its own for a hosts file";
  EXPECT_EQ(*counts,
            "SMTP.Office365.com: null, 0\n"
            "smtp.gmail.com: null, 0\n"
            "smtp.gmail.com.example: null, 1\n"
            "smtp.mail.yahoo.com: null, 2\n");
  EXPECT_EQ(rig::wait_deliveries(user.name, 4).size(), 4u);
  EXPECT_EQ(rig::messages(user, "Sent").size(), 2u);
}

}  // namespace
}  // namespace corvelline::smtp
