#include <gtest/gtest.h>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "commands/records.hpp"
#include "parse/records.hpp"

namespace corvelline {
namespace {

parse::Summary row() {
  parse::Summary s;
  s.uid = 7;
  s.from = {"Ann", "ann@example.org"};
  s.to = {{"", "bob@example.org"}};
  s.subject = "Hi";
  s.date = 1700000000;
  s.seen = true;
  s.size = 1234;
  s.send_at = 0;
  s.snoozed_until = 1800000000;
  s.held = "not sent";
  return s;
}

const char* kRow =
    R"({"uid":7,"from":{"name":"Ann","email":"ann@example.org"},"to":[{"name":"","email":"bob@example.org"}],)"
    R"("subject":"Hi","date":1700000000,"seen":true,"flagged":false,"answered":false,"size":1234,"send_at":0,)"
    R"("snoozed_until":1800000000,"held":"not sent"})";

TEST(Records, KeyOrderIsDeclarationOrder) {
  EXPECT_EQ(dump(parse::to_json(row())), kRow);
  EXPECT_EQ(dump(to_json(Page{{row()}, 120, 7, "0123456789abcdef"})),
            std::string(R"({"items":[)") + kRow + R"(],"total":120,"next":7,"where":"0123456789abcdef"})");
  EXPECT_EQ(dump(to_json(Page{})), R"({"items":[],"total":0,"next":null,"where":""})");
  EXPECT_EQ(dump(to_json(Due{2, 3, 1})), R"({"sent":2,"woke":3,"held":1})");
  EXPECT_EQ(dump(to_json(schedule::Starred{"INBOX", {row()}}, "0123456789abcdef")),
            std::string(R"({"folder":"INBOX","items":[)") + kRow + R"(],"where":"0123456789abcdef"})");

  accounts::Account a;
  a.id = "ann-example-org";
  a.name = "Ann";
  a.email = "ann@example.org";
  a.username = "ann";
  a.imap_host = "imap.example.org";
  a.imap_port = 993;
  a.smtp_host = "smtp.example.org";
  a.smtp_port = 587;
  a.smtp_security = accounts::Security::starttls;
  EXPECT_EQ(dump(accounts::to_json(a)),
            R"({"id":"ann-example-org","name":"Ann","email":"ann@example.org","username":"ann","protocol":"imap",)"
            R"("imap_host":"imap.example.org","imap_port":993,"incoming_security":"tls",)"
            R"("smtp_host":"smtp.example.org","smtp_port":587,"smtp_security":"starttls",)"
            R"("accept_invalid_certs":false,"signature":""})");

  parse::Full f;
  f.uid = 3;
  f.attachments = {{2, "a.pdf", "application/pdf", 10}};
  EXPECT_EQ(dump(parse::to_json(f)),
            R"({"uid":3,"from":{"name":"","email":""},"to":[],"cc":[],"reply_to":[],"subject":"","date":0,)"
            R"("message_id":"","references":"","html":"","text":"","has_remote_images":false,)"
            R"("attachments":[{"index":2,"name":"a.pdf","mime":"application/pdf","size":10}]})");
}

TEST(Records, WritingNeverThrowsOnInvalidUtf8) {
  parse::Summary s = row();
  s.subject = "caf\xE9 \xFF";
  EXPECT_NE(dump(parse::to_json(s)).find("caf\xEF\xBF\xBD \xEF\xBF\xBD"), std::string::npos);
}

TEST(Records, ValidUtf8ReplacesEachBadSequence) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const auto& c : std::vector<Case>{{"plain", "plain"},
                                         {"\xC3\xA9", "\xC3\xA9"},
                                         {"\xE2\x82\xAC", "\xE2\x82\xAC"},
                                         {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                         {"a\xC3", "a" + r},
                                         {"\xC0\xAF", r + r},               // overlong
                                         {"\xED\xA0\x80", r + r + r},       // surrogate
                                         {"\xE2\x82" "A", r + "A"},         // cut short
                                         {"\xF5\x80\x80\x80", r + r + r + r}}) {
    EXPECT_EQ(valid_utf8(c.in), c.out);
  }
}

TEST(Records, AccountInputReadsObjectAndArrayForms) {
  Json obj = {{"id", nullptr},        {"name", "Ann"},        {"email", "a@b"},
              {"username", "a"},      {"protocol", "pop3"},   {"imap_host", "h"},
              {"imap_port", 995},     {"incoming_security", "starttls"},
              {"smtp_host", "s"},     {"smtp_port", 465},     {"smtp_security", "tls"},
              {"unknown", 1}};
  AccountInput in = Decode<AccountInput>::from(obj);
  EXPECT_FALSE(in.id);
  EXPECT_EQ(in.protocol, accounts::Protocol::pop3);
  EXPECT_EQ(in.incoming_security, accounts::Security::starttls);
  EXPECT_FALSE(in.accept_invalid_certs);
  EXPECT_EQ(in.signature, "");

  Json arr = Json::array({"x-1", "Ann", "a@b", "a", "imap", "h", 993, "tls", "s", 587, "starttls", true, "--"});
  AccountInput in2 = Decode<AccountInput>::from(arr);
  EXPECT_EQ(in2.id, "x-1");
  EXPECT_TRUE(in2.accept_invalid_certs);
  EXPECT_EQ(in2.signature, "--");
}

TEST(Errors, ChainJoinsOutermostFirst) {
  Error e("connection refused");
  EXPECT_EQ(err(e), "connection refused");
  e.context("could not reach h:1");
  e.context("outer");
  EXPECT_EQ(err(e), "outer: could not reach h:1: connection refused");
  EXPECT_STREQ(e.what(), "outer: could not reach h:1: connection refused");
  EXPECT_EQ(e.message(), "connection refused");
  try {
    with_context("secure connection failed", [] { throw Error("handshake failure"); });
    FAIL();
  } catch (const Error& x) {
    EXPECT_EQ(err(x), "secure connection failed: handshake failure");
  }
}

}  // namespace
}  // namespace corvelline
