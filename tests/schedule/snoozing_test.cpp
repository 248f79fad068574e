// snooze, unsnooze and run_due's waking half.
#include "fixture.hpp"
#include "proxy.hpp"
#include "rig_util.hpp"


namespace corvelline::testing {
namespace {

using Snooze = ScheduleTest;

TEST_F(Snooze, SnoozeThenWake) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const uint32_t uid = rig::append(u, "INBOX", mail("later"), "\\Seen \\Flagged $Forwarded");
  at(1000);
  EXPECT_TRUE(ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}).is_null());

  EXPECT_TRUE(rig::messages(u, "INBOX").empty());
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 1u);
  EXPECT_EQ(sorted(snoozed[0].flags), sorted({"\\Seen", "\\Flagged", "$Forwarded", "$SnoozedUntil5000"}));
  Json page = ok("messages", {{"account", id}, {"folder", "Snoozed"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["snoozed_until"], 5000);

  at(4999);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_EQ(rig::messages(u, "Snoozed").size(), 1u);

  at(5000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
  auto back = rig::messages(u, "INBOX");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(sorted(back[0].flags), sorted({"\\Flagged", "$Forwarded"}));
  EXPECT_EQ(back[0].bytes, mail("later"));
}

TEST_F(Snooze, Refusals) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const uint32_t uid = rig::append(u, "INBOX", mail("stays"), "\\Flagged");
  auto args = [&](int64_t until) { return Json{{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", until}}; };

  at(1000);
  EXPECT_EQ(fails("snooze", args(1000)), "pick a time in the future");
  EXPECT_EQ(fails("snooze", {{"account", "nobody"}, {"folder", "INBOX"}, {"uid", uid}, {"until", 2000}}),
            "account not found");
  EXPECT_EQ(fails("snooze", {{"account", id}, {"folder", "No Such"}, {"uid", uid}, {"until", 2000}})
                .rfind("no response: ", 0),
            0u);

  // The server will not keep the keyword: the message is not moved.
  refuse_keywords(u, "INBOX");
  EXPECT_EQ(fails("snooze", args(2000)), "the server would not keep the snooze time on this message");
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].flags, std::vector<std::string>{"\\Flagged"});
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());

  rig::User v = rig::new_user();
  rig::refuse_create(v);
  const std::string vid = add(v);
  EXPECT_EQ(fails("snooze", {{"account", vid}, {"folder", "INBOX"}, {"uid", 1}, {"until", 2000}}),
            "this account has no snoozed folder");
  EXPECT_EQ(ok("run_due", {{"account", vid}}), due(0, 0));
  EXPECT_TRUE(ok("unsnooze", {{"account", vid}, {"uid", 1}}).is_null());
}

TEST_F(Snooze, UnsnoozeWakesWhateverTheTime) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(1000);
  const uint32_t a = rig::append(u, "INBOX", mail("a"), "\\Seen");
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", a}, {"until", 999999}});
  // Put there by another program: no keyword, never due by time.
  rig::append(u, "Snoozed", mail("b"), "\\Seen");
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 2u);

  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", 9999}}).is_null());
  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", snoozed[0].uid}}).is_null());
  EXPECT_EQ(uids(rig::messages(u, "Snoozed")), std::vector<uint32_t>{snoozed[1].uid});

  at(INT64_MAX);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", snoozed[1].uid}}).is_null());
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].bytes, mail("a"));
  EXPECT_EQ(inbox[1].bytes, mail("b"));
  EXPECT_TRUE(inbox[0].flags.empty());
  EXPECT_TRUE(inbox[1].flags.empty());
}

TEST_F(Snooze, WakingWithoutMove) {
  rig::User u = rig::new_user();
  const uint32_t a = rig::append(u, "Snoozed", mail("a"), "\\Seen \\Flagged $SnoozedUntil100");
  rig::append(u, "Snoozed", mail("b"), "$SnoozedUntil200");
  Proxy no_move(refuse("UID MOVE ", "BAD Unknown command MOVE"));
  const std::string id = add_via(u, no_move.port());
  rig::record_commands(u);

  at(150);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].bytes, mail("a"));
  EXPECT_EQ(inbox[0].flags, std::vector<std::string>{"\\Flagged"});
  auto left = rig::messages(u, "Snoozed");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].flags, std::vector<std::string>{"$SnoozedUntil200"});

  const std::string sent = rig::recorded_commands(u);
  const std::string set = std::to_string(a);
  EXPECT_NE(sent.find(" UID STORE " + set + " -FLAGS.SILENT ($SnoozedUntil100)\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" UID STORE " + set + " -FLAGS.SILENT (\\Seen)\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID COPY " + set + " \"INBOX\"\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID STORE " + set + " +FLAGS.SILENT (\\Deleted)\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID EXPUNGE " + set + "\r\n"), std::string::npos);

  // The refused MOVE did not cost the session: one sign-in for the save,
  // one for all the rest.
  at(250);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(rig::messages(u, "INBOX").size(), 2u);
  EXPECT_EQ(rig::logins(u, 2).size(), 2u);
}

// A folder that keeps 26 keyword names for ever, kept in its file names,
// holds a further wake time only in the session that set it. Where the
// Snoozed folder has no room left, snoozing says so and the message stays
// where it was; with room, the message is snoozed and wakes.
TEST_F(Snooze, WakeTimeTheServerDoesNotKeep) {
  std::string names;
  for (int i = 0; i < 26; ++i) names += (i ? " k" : "k") + std::to_string(i);
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "no room" : "room");
    rig::User u = rig::new_user_without_index();
    rig::append(u, "Snoozed", mail("filler"), full ? names : "k0");
    const std::string id = add(u);
    const uint32_t uid = rig::append(u, "INBOX", mail("later"));
    at(1000);
    if (full) {
      EXPECT_EQ(fails("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}),
                "the server would not keep the snooze time on this message");
      auto inbox = rig::messages(u, "INBOX");
      ASSERT_EQ(inbox.size(), 1u);
      EXPECT_EQ(inbox[0].bytes, mail("later"));
      EXPECT_EQ(rig::messages(u, "Snoozed").size(), 1u);
    } else {
      EXPECT_TRUE(ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}).is_null());
      EXPECT_TRUE(rig::messages(u, "INBOX").empty());
      at(5000);
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
      EXPECT_EQ(rig::messages(u, "INBOX").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace corvelline::testing
