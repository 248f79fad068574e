// Deleting messages (to the trash folder, or for good) and unread counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Delete : public OpsTest {
 protected:
  Json remove(const std::string& folder, uint32_t uid) {
    return ok("delete_message", {{"account", id}, {"folder", folder}, {"uid", uid}});
  }
};

TEST_F(Delete, ToTrashThenFromTrashForGood) {
  const uint32_t uid = rig::append(user, "INBOX", mail("Unwanted"));
  rig::append(user, "INBOX", mail("Wanted"));
  save(user);
  rig::record_commands(user);
  EXPECT_TRUE(remove("INBOX", uid).is_null());  // makes Trash, then moves there
  EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"Wanted"}));
  auto trash = rig::messages(user, "Trash");
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(subjects("Trash"), (std::vector<std::string>{"Unwanted"}));

  EXPECT_TRUE(remove("Trash", trash[0].uid).is_null());
  EXPECT_TRUE(rig::messages(user, "Trash").empty());
  EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"Wanted"}));
  const std::string sent = recorded();
  const size_t select = sent.find(" SELECT \"Trash\"\r\n");
  ASSERT_NE(select, std::string::npos) << sent;
  const size_t store = sent.find(" UID STORE " + std::to_string(trash[0].uid) + " +FLAGS.SILENT (\\Deleted)\r\n");
  ASSERT_NE(store, std::string::npos) << sent;
  EXPECT_LT(select, store);
  // That message alone: nothing else marked \Deleted in the folder goes.
  EXPECT_NE(sent.find(" UID EXPUNGE " + std::to_string(trash[0].uid) + "\r\n", store), std::string::npos) << sent;
}

TEST_F(Delete, FromASubFolderOfTrashMovesIntoTrash) {
  rig::create_folder(user, "Trash");
  const uint32_t uid = rig::append(user, "Trash/Old", mail("Nested"));
  save(user);
  remove("Trash/Old", uid);
  EXPECT_TRUE(rig::messages(user, "Trash/Old").empty());
  EXPECT_EQ(subjects("Trash"), (std::vector<std::string>{"Nested"}));
}

TEST_F(Delete, TheTopLevelTrashWinsOverAFolderThatMerelyEndsInTrash) {
  rig::create_folder(user, "Projects/Trash");
  rig::create_folder(user, "Trash");
  const uint32_t uid = rig::append(user, "INBOX", mail("Where to"));
  save(user);
  remove("INBOX", uid);
  EXPECT_TRUE(rig::messages(user, "Projects/Trash").empty());
  EXPECT_EQ(subjects("Trash"), (std::vector<std::string>{"Where to"}));
}

TEST_F(Delete, WithoutAnyTrashFolderNothingIsDeleted) {
  rig::refuse_create(user);
  const uint32_t uid = rig::append(user, "INBOX", mail("Precious"));
  save(user);
  EXPECT_EQ(fails("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}),
            "there is no trash folder and the server would not create one, so nothing was deleted");
  ASSERT_EQ(subjects("INBOX"), (std::vector<std::string>{"Precious"}));
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
  EXPECT_EQ(rig::folders(user), (std::vector<std::string>{"INBOX"}));
}

TEST_F(Delete, ARefusedListingNeverTurnsIntoADeleteForGood) {
  rig::refuse_create(user);  // no Trash can appear either
  const uint32_t uid = rig::append(user, "INBOX", mail("Precious"));
  Proxy no_list(refuse("LIST ", "NO [UNAVAILABLE] Listing is not possible now"));
  save(user, no_list.port());
  EXPECT_EQ(fails("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}),
            "the server would not list the folders: no response: [UNAVAILABLE] Listing is not possible now");
  ASSERT_EQ(subjects("INBOX"), (std::vector<std::string>{"Precious"}));
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
  // The folder list itself fails alike.
  EXPECT_EQ(fails("folders", {{"account", id}}),
            "the server would not list the folders: no response: [UNAVAILABLE] Listing is not possible now");
}

TEST_F(Delete, UnreadCountsByStatus) {
  rig::create_folder(user, "Sent Items", "\\Sent");
  rig::append(user, "Sent Items", mail("one"));
  rig::append(user, "Sent Items", mail("two"), "\\Seen");
  rig::append(user, "Sent Items", mail("three"));
  save(user);
  EXPECT_EQ(ok("unread", {{"account", id}, {"folder", "Sent Items"}}), 2);
  EXPECT_EQ(ok("unread", {{"account", id}, {"folder", "INBOX"}}), 0);
  EXPECT_THAT(fails("unread", {{"account", id}, {"folder", "Nope"}}),
              StartsWith("no response: Mailbox doesn't exist: Nope"));
  EXPECT_EQ(settle(0), 0);
  EXPECT_EQ(fails("unread", {{"account", id}, {"folder", "a\nb"}}), "validate: invalid character in input: '\n'");
}

TEST_F(Delete, Pop3DeletesOnTheServer) {
  rig::append(user, "INBOX", mail("pop one"));
  rig::append(user, "INBOX", mail("pop two"));
  save_pop3(user);
  Json rows = ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}).at("items");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ok("unread", {{"account", id}, {"folder", "ignored"}}), 2);
  EXPECT_TRUE(ok("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", rows[1].at("uid")}}).is_null());
  EXPECT_EQ(subjects("INBOX"), (std::vector<std::string>{"pop two"}));
}

}  // namespace
}  // namespace corvelline::testing
