// The starred view, IMAP and POP3; and the POP3 answers of the scheduling
// commands.
#include "fixture.hpp"
#include "mailbox/mailbox.hpp"

namespace corvelline::testing {
namespace {

using Starred = ScheduleTest;

TEST_F(Starred, HighestTwoHundredOfTheInbox) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 300, [](size_t i) { return mail("n" + std::to_string(i + 1)); });
  const std::string id = add(u);
  Json none = ok("starred", {{"account", id}});
  none.erase("where");  // where the rows come from (the commands' tests)
  EXPECT_EQ(none, (Json{{"folder", "INBOX"}, {"items", Json::array()}}));

  {
    imap::Session s = pool_.take(id);
    s.select("INBOX");
    s.uid_store("1:250", "+FLAGS.SILENT (\\Flagged)");
    pool_.give_back(id, std::move(s));
  }
  rig::append(u, "Archive", mail("elsewhere"), "\\Flagged");

  Json answer = ok("starred", {{"account", id}});
  EXPECT_EQ(answer["folder"], "INBOX");
  ASSERT_EQ(answer["items"].size(), 200u);
  for (size_t i = 0; i < 200; ++i) {
    const Json& row = answer["items"][i];
    const uint32_t uid = 250 - uint32_t(i);
    ASSERT_EQ(row["uid"], uid);
    EXPECT_EQ(row["subject"], "n" + std::to_string(uid));
    EXPECT_TRUE(row["flagged"].get<bool>());
    EXPECT_FALSE(row["seen"].get<bool>());
  }
  for (const auto& m : rig::messages(u, "INBOX")) EXPECT_FALSE(has(m.flags, "\\Seen")) << m.uid;
}

TEST_F(Starred, NumericOrder) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 100, [](size_t i) { return mail("n" + std::to_string(i + 1)); });
  const std::string id = add(u);
  {
    imap::Session s = pool_.take(id);
    s.select("INBOX");
    s.uid_store("9,10,100", "+FLAGS.SILENT (\\Flagged)");
    pool_.give_back(id, std::move(s));
  }
  Json items = ok("starred", {{"account", id}})["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["uid"], 100);
  EXPECT_EQ(items[1]["uid"], 10);
  EXPECT_EQ(items[2]["uid"], 9);
}

// A flagged message marked \Deleted is on its way out, as in the lists.
TEST_F(Starred, MessagesMarkedDeletedAreLeftOut) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", mail("kept"), "\\Flagged");
  rig::append(u, "INBOX", mail("going"), "\\Flagged \\Deleted");
  const std::string id = add(u);
  Json items = ok("starred", {{"account", id}})["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["subject"], "kept");
}

TEST_F(Starred, Pop3) {
  rig::User u = rig::new_user();
  for (int i = 1; i <= 4; ++i) rig::append(u, "INBOX", mail("p" + std::to_string(i)));
  const std::string id = add(u, "pop3");
  Json none = ok("starred", {{"account", id}});
  none.erase("where");  // where the rows come from (the commands' tests)
  EXPECT_EQ(none, (Json{{"folder", "INBOX"}, {"items", Json::array()}}));

  // Newest first; star the oldest and the third.
  auto [rows, total] = mailbox::messages(pool_, id, "INBOX", 0, 50);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].subject, "p4");
  mailbox::set_flag(pool_, id, "INBOX", rows[3].uid, "\\Flagged", true);
  mailbox::set_flag(pool_, id, "INBOX", rows[1].uid, "\\Flagged", true);

  Json answer = ok("starred", {{"account", id}});
  EXPECT_EQ(answer["folder"], "INBOX");
  ASSERT_EQ(answer["items"].size(), 2u);
  EXPECT_EQ(answer["items"][0]["subject"], "p3");
  EXPECT_EQ(answer["items"][1]["subject"], "p1");
  EXPECT_TRUE(answer["items"][1]["flagged"].get<bool>());
}

TEST_F(Starred, Pop3AccountsCannotScheduleOrSnooze) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", mail("p"));
  const std::string id = add(u, "pop3");
  const std::string text = "scheduling and snoozing need an IMAP account (POP3 has only the inbox)";
  // Refused before the time is looked at.
  EXPECT_EQ(fails("schedule_send", {{"account", id}, {"draft", draft({"a@example.com"})}, {"sendAt", 0}}), text);
  EXPECT_EQ(fails("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", 1}, {"until", 0}}), text);
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", 1}}).is_null());
  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", 1}}).is_null());
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_TRUE(rig::deliveries(u.name).empty());
}

}  // namespace
}  // namespace corvelline::testing
