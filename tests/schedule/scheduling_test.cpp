// schedule_send, run_due's sending half and send_scheduled_now.
#include "fixture.hpp"
#include "line_limits.hpp"
#include "proxy.hpp"
#include "schedule/stored.hpp"

namespace corvelline::testing {
namespace {

using Schedule = ScheduleTest;

std::string lines(int64_t at, const std::string& rcpt) {
  return "X-Corvelline-Send-At: " + std::to_string(at) + "\r\nX-Corvelline-Rcpt: " + rcpt + "\r\n";
}

TEST_F(Schedule, StoredMessageBeginsWithTheTwoLines) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const int64_t when = schedule::now() + 3600;
  Json d = draft({"Ann Example <ann@example.com>"}, {"b@example.net", "  ", "c@example.net"}, {"hidden@example.com"});
  EXPECT_TRUE(ok("schedule_send", {{"account", id}, {"draft", d}, {"sendAt", when}}).is_null());

  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 1u);
  // Folded like every header line once it would pass 78 characters.
  const std::string head = lines(when, "ann@example.com, b@example.net, c@example.net,\r\n hidden@example.com");
  ASSERT_EQ(stored[0].bytes.substr(0, head.size()), head);
  const std::string proper = stored[0].bytes.substr(head.size());
  EXPECT_EQ(proper.rfind("From: Test User <" + u.name + "@example.org>\r\n", 0), 0u) << proper;
  EXPECT_NE(proper.find("\r\nTo: Ann Example <ann@example.com>\r\n"), std::string::npos);
  EXPECT_EQ(proper.find("hidden@"), std::string::npos);
  EXPECT_EQ(proper.find("Bcc"), std::string::npos);
  EXPECT_TRUE(has(stored[0].flags, "\\Seen"));

  // The list row of the Scheduled folder carries the send time.
  Json page = ok("messages", {{"account", id}, {"folder", "Scheduled"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["send_at"], when);
  EXPECT_EQ(page["items"][0]["subject"], "Plans");
  EXPECT_TRUE(rig::deliveries(u.name).empty());
}

TEST_F(Schedule, RefusedTimesAndDrafts) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  auto send_at = [&](int64_t t, Json d) { return Json{{"account", id}, {"draft", std::move(d)}, {"sendAt", t}}; };

  at(1000);
  EXPECT_EQ(fails("schedule_send", send_at(1000, draft({"a@example.com"}))), "pick a time in the future");
  EXPECT_EQ(fails("schedule_send", send_at(-7, draft({"a@example.com"}))), "pick a time in the future");
  EXPECT_EQ(fails("schedule_send", send_at(1001, draft({" "}, {}, {"  "}))), "add at least one recipient");
  EXPECT_EQ(fails("schedule_send", send_at(1001, draft({"not an address"}))), "not a valid address: not an address");
  EXPECT_EQ(fails("schedule_send", {{"account", "nobody"}, {"draft", draft({"a@example.com"})}, {"sendAt", 1001}}),
            "account not found");
  // Refused before any server work: no folder was made.
  EXPECT_EQ(rig::folders(u), std::vector<std::string>{"INBOX"});
  EXPECT_TRUE(ok("schedule_send", send_at(1001, draft({"a@example.com"}))).is_null());

  // A clock before 1970 counts as 0: 1 is in the future, 0 is not.
  at(-86400);
  EXPECT_EQ(fails("schedule_send", send_at(0, draft({"a@example.com"}))), "pick a time in the future");
  EXPECT_TRUE(ok("schedule_send", send_at(1, draft({"a@example.com"}))).is_null());

  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].bytes.rfind(lines(1001, "a@example.com"), 0), 0u);
  EXPECT_EQ(stored[1].bytes.rfind(lines(1, "a@example.com"), 0), 0u);
}

TEST_F(Schedule, WholeLoop) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Sent", "\\Sent");
  const std::string id = add(u);
  at(1000);
  ok("schedule_send",
     {{"account", id}, {"draft", draft({"ann@example.com"}, {}, {"bob@example.net"})}, {"sendAt", 1060}});
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 1u);
  const std::string head = lines(1060, "ann@example.com, bob@example.net");
  ASSERT_EQ(stored[0].bytes.rfind(head, 0), 0u);
  const std::string proper = stored[0].bytes.substr(head.size());

  at(1059);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_EQ(rig::messages(u, "Scheduled").size(), 1u);

  at(1060);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  auto delivered = rig::wait_deliveries(u.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].mail_from, u.name + "@example.org");
  EXPECT_EQ(delivered[0].rcpts, (std::vector<std::string>{"ann@example.com", "bob@example.net"}));
  EXPECT_EQ(delivered[0].data, proper);
  EXPECT_EQ(delivered[0].data.find("X-Corvelline"), std::string::npos);

  auto sent = rig::messages(u, "Sent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, proper);
  EXPECT_TRUE(has(sent[0].flags, "\\Seen"));
  EXPECT_TRUE(rig::messages(u, "Scheduled").empty());

  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_EQ(rig::deliveries(u.name).size(), 1u);
}

// A long subject word and many recipients: what is stored keeps to the line
// limits, so the due run can deliver it (the server refuses lines over 998
// characters).
TEST_F(Schedule, LongLinesAreStoredWithinTheLimitsAndSent) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  std::vector<std::string> to;
  for (int i = 0; i < 60; ++i) to.push_back("recipient." + std::to_string(i) + "@a-rather-long-domain.example.com");
  at(1000);
  EXPECT_TRUE(ok("schedule_send",
                 {{"account", id}, {"draft", draft(to, {}, {}, std::string(1000, 's'))}, {"sendAt", 1060}})
                  .is_null());
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 1u);
  for (const auto& f : line_faults(stored[0].bytes)) ADD_FAILURE() << f;

  at(1060);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  auto delivered = rig::wait_deliveries(u.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].rcpts, to);
  EXPECT_EQ(delivered[0].data.find("X-Corvelline"), std::string::npos);
  for (const auto& f : line_faults(delivered[0].data)) ADD_FAILURE() << f;
}

// A pass that lost its connection after marking a message \Deleted but
// before EXPUNGE has already delivered it: the next pass leaves it alone.
TEST_F(Schedule, MessagesMarkedDeletedAreNotSentAgain) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(2000);
  const std::string body = "From: " + u.name + "@example.org\r\nTo: ann@example.com\r\nSubject: s\r\n\r\nHi\r\n";
  rig::append(u, "Scheduled", lines(1000, "ann@example.com") + body, "\\Deleted");
  rig::append(u, "Scheduled", lines(1000, "bob@example.com") + body);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  auto delivered = rig::wait_deliveries(u.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].rcpts, std::vector<std::string>{"bob@example.com"});
}

// A server that refuses EXPUNGE in Scheduled: what went out is counted as
// sent (and Send now answers as for any send), stays marked \Deleted out of
// the list, and never goes again.
TEST_F(Schedule, ARefusedExpungeStillCountsWhatWasSent) {
  rig::User u = rig::new_user();
  Proxy no_expunge(refuse("EXPUNGE", "NO [NOPERM] Permission denied"));
  const std::string id = add_via(u, no_expunge.port());
  at(2000);
  const std::string body = "From: " + u.name + "@example.org\r\nTo: ann@example.com\r\nSubject: s\r\n\r\nHi\r\n";
  rig::append(u, "Scheduled", lines(1000, "ann@example.com") + body);
  rig::append(u, "Scheduled", lines(9000, "bob@example.com") + body);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(has(stored[0].flags, "\\Deleted"));
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", stored[1].uid}}).is_null());

  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  Json page = ok("messages", {{"account", id}, {"folder", "Scheduled"}, {"before", 0}, {"limit", 50}});
  EXPECT_TRUE(page["items"].empty()) << page.dump();
  auto delivered = rig::wait_deliveries(u.name, 3, std::chrono::seconds(2));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].rcpts, std::vector<std::string>{"ann@example.com"});
  EXPECT_EQ(delivered[1].rcpts, std::vector<std::string>{"bob@example.com"});
}

// A Sent copy that loses the connection: the delivered message is already
// marked \Deleted, and the pass stops before it delivers a message it could
// no longer mark. Every message goes out once.
TEST_F(Schedule, SentCopyLosingTheConnectionSendsNothingTwice) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Sent", "\\Sent");
  const std::string body = "From: " + u.name + "@example.org\r\nTo: x@example.com\r\nSubject: s\r\n\r\nHi\r\n";
  rig::append(u, "Scheduled", lines(1000, "ann@example.com") + body);
  rig::append(u, "Scheduled", lines(1000, "bob@example.com") + body);
  Proxy cut([u](std::string_view command) -> std::optional<std::string> {
    if (command.starts_with("APPEND ")) rig::kick(u);
    return std::nullopt;
  });
  const std::string id = add_via(u, cut.port());

  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  auto delivered = rig::wait_deliveries(u.name, 3, std::chrono::seconds(2));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].rcpts, std::vector<std::string>{"ann@example.com"});
  EXPECT_EQ(delivered[1].rcpts, std::vector<std::string>{"bob@example.com"});
}

TEST_F(Schedule, SendNow) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const int64_t later = schedule::now() + 86400;
  ok("schedule_send", {{"account", id}, {"draft", draft({"ann@example.com"}, {}, {}, "first")}, {"sendAt", later}});
  ok("schedule_send", {{"account", id}, {"draft", draft({"bob@example.com"}, {}, {}, "second")}, {"sendAt", later}});
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 2u);

  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", stored[0].uid}}).is_null());
  auto delivered = rig::wait_deliveries(u.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].rcpts, std::vector<std::string>{"ann@example.com"});
  EXPECT_NE(delivered[0].data.find("Subject: first\r\n"), std::string::npos);
  EXPECT_EQ(uids(rig::messages(u, "Scheduled")), std::vector<uint32_t>{stored[1].uid});

  // A uid the folder does not hold sends nothing.
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", stored[0].uid}}).is_null());
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", 9999}}).is_null());
  EXPECT_EQ(rig::deliveries(u.name).size(), 1u);
  EXPECT_EQ(rig::messages(u, "Scheduled").size(), 1u);
}

TEST_F(Schedule, FailedDeliveriesStay) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(1000);
  // Another program's message: no lines of ours, never due by time.
  const uint32_t foreign = rig::append(u, "Scheduled", mail("foreign"), "\\Seen");
  ok("schedule_send", {{"account", id}, {"draft", draft({"x@refused.example"})}, {"sendAt", 1001}});
  ok("schedule_send",
     {{"account", id}, {"draft", draft({"bad@refused.example", "ann@example.com"})}, {"sendAt", 1001}});
  ok("schedule_send", {{"account", id}, {"draft", draft({"bob@example.com"})}, {"sendAt", 1001}});
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 4u);

  // Refused for good: the message is held (stored again with the reason)
  // and no pass tries it again; one that no pass would send anyway (no
  // send time) stays as it is.
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", foreign}}),
            "missing destination address, invalid envelope");
  const std::string refused =
      "sending failed: the server refused x@refused.example: permanent error (550): 5.1.1 recipient refused";
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", stored[1].uid}}), refused);
  EXPECT_EQ(rig::messages(u, "Scheduled").size(), 4u);

  // Without a uid a failed delivery is no error: the others are sent.
  at(1001);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0, 1));
  auto delivered = rig::wait_deliveries(u.name);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].rcpts, std::vector<std::string>{"bob@example.com"});
  auto left = rig::messages(u, "Scheduled");
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].uid, foreign);
  EXPECT_EQ(schedule::unwrap_scheduled(left[1].bytes).held, refused);
  EXPECT_EQ(schedule::unwrap_scheduled(left[2].bytes).held,
            "sending failed: the server refused bad@refused.example: permanent error (550): 5.1.1 recipient refused");
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_EQ(uids(rig::messages(u, "Scheduled")), uids(left));
}

// A quoted local part with a comma and domains in Unicode are stored as
// they are sent and reach every recipient; a recipient line written in
// Unicode by someone else is sent in ASCII too. A message none of whose
// recipients is an address says which one it could not use.
TEST_F(Schedule, EveryValidAddressIsStoredAndSent) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(1000);
  ok("schedule_send", {{"account", id},
                       {"draft", draft({"\"doe, john\"@example.test"}, {"J\u00f6rg <joerg@m\u00fcnchen.example>"},
                                       {"ann@fa\u00df.example"})},
                       {"sendAt", 1001}});
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].bytes.rfind(lines(1001, "\"doe, john\"@example.test, joerg@xn--mnchen-3ya.example,\r\n"
                                              " ann@xn--fa-hia.example"),
                                  0),
            0u)
      << stored[0].bytes;
  const std::string body = "From: " + u.name + "@example.org\r\nSubject: s\r\n\r\nHi\r\n";
  rig::append(u, "Scheduled", lines(1001, "x@b\u00fccher.example, not an address") + body);
  const uint32_t hopeless = rig::append(u, "Scheduled", lines(5000, "nope, @x") + body);

  at(1001);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(2, 0));
  auto delivered = rig::wait_deliveries(u.name, 2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].rcpts, (std::vector<std::string>{"\"doe, john\"@example.test", "joerg@xn--mnchen-3ya.example",
                                                          "ann@xn--fa-hia.example"}));
  EXPECT_EQ(delivered[1].rcpts, std::vector<std::string>{"x@xn--bcher-kva.example"});
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", hopeless}}),
            "missing destination address, invalid envelope: not a valid address: nope");
}

TEST_F(Schedule, RunDueAndSendNowTogetherDeliverOnce) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(1000);
  for (int i = 0; i < 3; ++i)
    ok("schedule_send",
       {{"account", id}, {"draft", draft({"ann@example.com"}, {}, {}, "m" + std::to_string(i))}, {"sendAt", 1001}});
  auto stored = rig::messages(u, "Scheduled");
  ASSERT_EQ(stored.size(), 3u);
  at(1001);

  std::vector<std::future<Answer>> calls;
  calls.push_back(start("run_due", {{"account", id}}));
  for (const auto& m : stored) calls.push_back(start("send_scheduled_now", {{"account", id}, {"uid", m.uid}}));
  calls.push_back(start("run_due", {{"account", id}}));
  for (auto& c : calls) {
    Answer a = c.get();
    EXPECT_TRUE(a.ok) << a.error;
  }
  auto delivered = rig::wait_deliveries(u.name, 4, std::chrono::seconds(2));
  EXPECT_EQ(delivered.size(), 3u);
  EXPECT_TRUE(rig::messages(u, "Scheduled").empty());
}

TEST_F(Schedule, RefusedScheduledFolder) {
  // The server will not create the Scheduled (or Snoozed) folder.
  rig::User u = rig::new_user();
  rig::refuse_create(u);
  const std::string id = add(u);
  EXPECT_EQ(
      fails("schedule_send", {{"account", id}, {"draft", draft({"a@example.com"})}, {"sendAt", schedule::now() + 60}}),
      "this account has no scheduled folder");
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", 1}}).is_null());

  // The Scheduled folder does not keep \Deleted: nothing is sent, so that
  // nothing is sent again at every run.
  rig::User v = rig::new_user();
  const std::string vid = add(v);
  at(1000);
  ok("schedule_send", {{"account", vid}, {"draft", draft({"a@example.com"})}, {"sendAt", 1001}});
  const uint32_t uid = rig::messages(v, "Scheduled").at(0).uid;
  rig::refuse_deleted_flag(v, "Scheduled");
  at(1001);
  const std::string text =
      "the server does not let messages be deleted from Scheduled, so scheduled messages cannot be sent";
  EXPECT_EQ(fails("run_due", {{"account", vid}}), text);
  EXPECT_EQ(fails("send_scheduled_now", {{"account", vid}, {"uid", uid}}), text);
  EXPECT_TRUE(rig::deliveries(v.name).empty());
  EXPECT_EQ(rig::messages(v, "Scheduled").size(), 1u);
}

}  // namespace
}  // namespace corvelline::testing
