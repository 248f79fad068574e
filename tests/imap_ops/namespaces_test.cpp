// Servers whose folders are not all the user's own at the top level: a
// personal prefix "INBOX." (Courier and Cyrus style), a public namespace
// beside the user's own, and a server that names no namespace. Through the
// dispatcher against the rig's Dovecot, checked by what is on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class Namespaces : public OpsTest {
 protected:
  void send(const std::string& subject) {
    Json draft = {{"to", {"bob@example.com"}}, {"subject", subject}, {"html", "<p>x</p>"}, {"text", "x\n"}};
    EXPECT_TRUE(ok("send", {{"account", id}, {"draft", draft}}).is_null());
  }
};

TEST_F(Namespaces, SpecialFoldersAreMadeUnderThePersonalPrefix) {
  rig::use_inbox_prefix(user);
  rig::create_folder(user, "INBOX.Papierkorb");  // the trash, in German
  const uint32_t uid = rig::append(user, "INBOX", mail("Unwanted"));
  save(user);
  rig::record_commands(user);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"},
                                                                        {"INBOX.Snoozed", "snoozed"},
                                                                        {"INBOX.Scheduled", "scheduled"},
                                                                        {"INBOX.Sent", "sent"},
                                                                        {"INBOX.Archive", "archive"},
                                                                        {"INBOX.Junk", "junk"},
                                                                        {"INBOX.Papierkorb", "trash"}}));
  for (const auto& f : ok("folders", {{"account", id}})) EXPECT_EQ(f.at("delimiter"), ".");
  EXPECT_TRUE(ok("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}).is_null());
  EXPECT_EQ(subjects("INBOX.Papierkorb"), (std::vector<std::string>{"Unwanted"}));
  send("Kept");
  EXPECT_EQ(subjects("INBOX.Sent"), (std::vector<std::string>{"Kept"}));
  const std::string sent = recorded();
  EXPECT_THAT(sent, HasSubstr(" CREATE \"INBOX.Junk\"\r\n"));
  EXPECT_THAT(sent, Not(HasSubstr(" CREATE \"Junk\"")));  // never refused and sent again
  EXPECT_THAT(sent, Not(HasSubstr("Trash")));
}

// The user's own folders go where the special ones go: a name typed
// without the prefix is made (or renamed to) under it, where the server
// takes it; a name already under the prefix stays as it is.
TEST_F(Namespaces, NewFoldersAreMadeUnderThePersonalPrefix) {
  rig::use_inbox_prefix(user);
  save(user);
  EXPECT_TRUE(ok("create_folder", {{"account", id}, {"name", "Projects"}}).is_null());
  EXPECT_TRUE(ok("create_folder", {{"account", id}, {"name", "INBOX.Clients"}}).is_null());
  EXPECT_TRUE(ok("rename_folder", {{"account", id}, {"from", "INBOX.Projects"}, {"to", "Work"}}).is_null());
  const std::vector<std::string> on_server = rig::folders(user);
  EXPECT_THAT(on_server, Contains("INBOX.Work"));
  EXPECT_THAT(on_server, Contains("INBOX.Clients"));
  for (const char* gone : {"INBOX.Projects", "Projects", "Work", "INBOX.INBOX.Clients"})
    EXPECT_THAT(on_server, Not(Contains(gone)));
}

// A server that names no namespace: its folders are taken to be at the
// top level. Where it refuses them there, nothing is made, and a delete
// says so instead of removing the message for good.
TEST_F(Namespaces, WithoutNamespacesTheTopLevelIsTried) {
  rig::use_inbox_prefix(user);
  const uint32_t uid = rig::append(user, "INBOX", mail("Precious"));
  Proxy silent(refuse("NAMESPACE", "BAD Unknown command"), without_capabilities({"NAMESPACE"}));
  save(user, silent.port());
  rig::record_commands(user);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"}}));
  EXPECT_EQ(fails("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}),
            "there is no trash folder and the server would not create one, so nothing was deleted");
  ASSERT_EQ(subjects("INBOX"), (std::vector<std::string>{"Precious"}));
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
  EXPECT_THAT(recorded(), HasSubstr(" CREATE \"Trash\"\r\n"));
}

// Folders of a public namespace are listed and usable, but they never serve
// the user's roles: deleted mail and Sent copies stay in the user's own
// folders, which are made beside them.
TEST_F(Namespaces, PublicFoldersNeverTakeTheUsersRoles) {
  rig::add_public_folders(user, {"Trash", "Sent", "Archive", "Spam"});
  const uint32_t unwanted = rig::append(user, "INBOX", mail("Unwanted"));
  const uint32_t shared = rig::append(user, "INBOX", mail("For everyone"));
  save(user);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"},
                                                                        {"Snoozed", "snoozed"},
                                                                        {"Scheduled", "scheduled"},
                                                                        {"Sent", "sent"},
                                                                        {"Archive", "archive"},
                                                                        {"Junk", "junk"},
                                                                        {"Trash", "trash"},
                                                                        {"Public/Archive", ""},
                                                                        {"Public/Sent", ""},
                                                                        {"Public/Spam", ""},
                                                                        {"Public/Trash", ""}}));
  EXPECT_TRUE(ok("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", unwanted}}).is_null());
  send("Private");
  EXPECT_EQ(subjects("Trash"), (std::vector<std::string>{"Unwanted"}));
  EXPECT_EQ(subjects("Sent"), (std::vector<std::string>{"Private"}));
  for (const char* f : {"Public/Trash", "Public/Sent", "Public/Archive", "Public/Spam"})
    EXPECT_TRUE(subjects(f).empty()) << f;
  // Still a folder like any other.
  EXPECT_TRUE(ok("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", shared}, {"target", "Public/Archive"}})
                  .is_null());
  Json rows = ok("messages", {{"account", id}, {"folder", "Public/Archive"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(rows.at("items").size(), 1u);
  EXPECT_EQ(rows.at("items")[0].at("subject"), "For everyone");
  EXPECT_THAT(rig::folders(user), Contains("Junk"));
}

}  // namespace
}  // namespace corvelline::testing
