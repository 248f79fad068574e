// Creating, renaming and deleting folders, with the server's refusals (the
// rig's acl plugin).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace corvelline::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

class Manage : public OpsTest {};

TEST_F(Manage, CreateRenameDeleteWithSubscriptions) {
  save(user);
  EXPECT_TRUE(ok("create_folder", {{"account", id}, {"name", "  Projects\t"}}).is_null());
  EXPECT_THAT(rig::folders(user), Contains("Projects"));
  EXPECT_THAT(rig::subscribed(user), Contains("Projects"));

  EXPECT_TRUE(ok("rename_folder", {{"account", id}, {"from", "Projects"}, {"to", " Done "}}).is_null());
  EXPECT_THAT(rig::folders(user), Contains("Done"));
  EXPECT_THAT(rig::folders(user), Not(Contains("Projects")));
  EXPECT_THAT(rig::subscribed(user), Contains("Done"));
  EXPECT_THAT(rig::subscribed(user), Not(Contains("Projects")));

  EXPECT_TRUE(ok("delete_folder", {{"account", id}, {"name", "Done"}}).is_null());
  EXPECT_THAT(rig::folders(user), Not(Contains("Done")));
  EXPECT_THAT(rig::subscribed(user), Not(Contains("Done")));
  EXPECT_EQ(rig::logins(user).size(), 1u);
}

TEST_F(Manage, NamesAreQuoted) {
  save(user);
  ok("create_folder", {{"account", id}, {"name", "a\"b\\c"}});
  EXPECT_THAT(rig::folders(user), Contains("a\"b\\c"));
  // Non-ASCII names go as UTF-8, never modified UTF-7; this server refuses them.
  EXPECT_THAT(fails("create_folder", {{"account", id}, {"name", "Büro"}}),
              StartsWith("the server would not create that folder: no response: Mailbox name is not valid mUTF-7"));
  EXPECT_EQ(fails("create_folder", {{"account", id}, {"name", "a\nb"}}),
            "the server would not create that folder: validate: invalid character in input: '\n'");
  EXPECT_EQ(fails("rename_folder", {{"account", id}, {"from", "a\"b\\c"}, {"to", "x\ry"}}),
            "the server would not rename that folder: validate: invalid character in input: '\r'");
}

TEST_F(Manage, BlankNamesAreRefusedFirst) {
  save_pop3(user);
  for (const char* blank : {"", "   ", "\t\u00a0"}) {
    EXPECT_EQ(fails("create_folder", {{"account", "nobody"}, {"name", blank}}), "enter a folder name");
    EXPECT_EQ(fails("rename_folder", {{"account", id}, {"from", "x"}, {"to", blank}}), "enter a folder name");
  }
  const std::string pop3 = "POP3 accounts have only the inbox - switch the account to IMAP to use folders";
  EXPECT_EQ(fails("create_folder", {{"account", id}, {"name", "x"}}), pop3);
  EXPECT_EQ(fails("rename_folder", {{"account", id}, {"from", "x"}, {"to", "y"}}), pop3);
  EXPECT_EQ(fails("delete_folder", {{"account", id}, {"name", ""}}), pop3);
}

TEST_F(Manage, RefusalsCarryTheServersTextAndDropTheSession) {
  rig::create_folder(user, "Keep");
  rig::refuse_rename_delete(user, "Keep");
  rig::refuse_create(user);
  save(user);
  EXPECT_THAT(fails("create_folder", {{"account", id}, {"name", "New"}}),
              StartsWith("the server would not create that folder: no response: [NOPERM] "));
  EXPECT_EQ(settle(0), 0);
  EXPECT_THAT(fails("rename_folder", {{"account", id}, {"from", "Keep"}, {"to", "Other"}}),
              StartsWith("the server would not rename that folder: no response: [NOPERM] "));
  EXPECT_THAT(fails("delete_folder", {{"account", id}, {"name", "Keep"}}),
              StartsWith("the server would not delete that folder: no response: [NOPERM] "));
  EXPECT_THAT(fails("delete_folder", {{"account", id}, {"name", ""}}),
              StartsWith("the server would not delete that folder: "));
  EXPECT_THAT(rig::folders(user), Contains("Keep"));
  EXPECT_EQ(rig::logins(user, 4).size(), 4u);
}

TEST_F(Manage, RemovingAnAccountLogsItsSessionOut) {
  save(user);
  ok("folders", {{"account", id}});
  EXPECT_EQ(settle(1), 1);
  EXPECT_TRUE(ok("remove_account", {{"id", id}}).is_null());
  EXPECT_EQ(settle(0), 0);
  EXPECT_EQ(fails("folders", {{"account", id}}), "account not found");
}

}  // namespace
}  // namespace corvelline::testing
