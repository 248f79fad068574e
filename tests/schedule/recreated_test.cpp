// The Scheduled and Snoozed folders deleted and made again: a row of the
// old list neither sends nor wakes the new message that carries its uid.
#include "fixture.hpp"
#include "imap/listed.hpp"

namespace corvelline::testing {
namespace {

using Recreated = ScheduleTest;

TEST_F(Recreated, OldRowsNeitherSendNorWake) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const std::string recreated(imap::recreated);
  auto list = [&](const std::string& folder) {
    return ok("messages", {{"account", id}, {"folder", folder}, {"before", 0}, {"limit", 50}})["items"];
  };
  at(1000);

  ok("schedule_send", {{"account", id}, {"draft", draft({"ann@example.com"}, {}, {}, "First")}, {"sendAt", 5000}});
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", rig::append(u, "INBOX", mail("Nap one"))}, {"until", 5000}});
  ASSERT_EQ(list("Scheduled").at(0)["uid"], 1);
  ASSERT_EQ(list("Snoozed").at(0)["uid"], 1);

  // Both folders go, and new messages fill them again under the same uids.
  rig::delete_folder(u, "Scheduled");
  rig::delete_folder(u, "Snoozed");
  ok("schedule_send", {{"account", id}, {"draft", draft({"bob@example.com"}, {}, {}, "Second")}, {"sendAt", 5000}});
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", rig::append(u, "INBOX", mail("Nap two"))}, {"until", 5000}});
  ASSERT_EQ(uids(rig::messages(u, "Scheduled")), std::vector<uint32_t>{1});
  ASSERT_EQ(uids(rig::messages(u, "Snoozed")), std::vector<uint32_t>{1});

  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", 1}}), recreated);
  EXPECT_EQ(fails("unsnooze", {{"account", id}, {"uid", 1}}), recreated);
  EXPECT_TRUE(rig::deliveries(u.name).empty());
  EXPECT_EQ(rig::messages(u, "Scheduled").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Snoozed").size(), 1u);
  EXPECT_TRUE(rig::messages(u, "INBOX").empty());
}

}  // namespace
}  // namespace corvelline::testing
