// The folder list: roles, display order, the special folders made when
// missing, and the role lookup other operations use.
#include <gtest/gtest.h>

#include "accounts/store.hpp"
#include "fixture.hpp"
#include "imap/folder.hpp"

namespace corvelline::testing {
namespace {

TEST(Role, ByAttributeThenByLastNamePart) {
  struct Case {
    std::string name;
    std::vector<std::string> attributes;
    std::string role;
  };
  const std::vector<Case> cases = {
      {"[Gmail]/Sent Mail", {"\\HasNoChildren", "\\Sent"}, "sent"},
      {"[Gmail]/All Mail", {"\\HasNoChildren", "\\All"}, "archive"},  // \All passed over; the name decides
      {"Starred", {"\\Flagged"}, ""},
      {"Papierkorb", {"\\trash"}, "trash"},                             // any letter case
      {"Rubbish", {"\\Junk", "\\Trash"}, "junk"},                       // the first one decides
      {"Inbox-ish", {"\\Sent"}, "sent"},
      {"INBOX.Sent", {}, "sent"},
      {"INBOX/Sent Items", {}, "sent"},
      {"Archive.2023", {}, ""},
      {"Projects.inbox", {}, "inbox"},
      {"Spam", {}, "junk"},
      {"Junk E-mail", {}, "junk"},
      {"Bulk Mail", {}, "junk"},
      {"Deleted Messages", {}, "trash"},
      {"BIN", {}, "trash"},
      {"Draft", {}, "drafts"},
      {"All Mail", {}, "archive"},
      {"Scheduled", {}, "scheduled"},
      {"snoozed", {}, "snoozed"},
      {"Work/", {}, ""},
      {"Sent Stuff", {}, ""},
      {"ΣΤΑΛΜΈΝΑ", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(imap::role(c.name, c.attributes), c.role) << c.name;
}

TEST(Role, DisplayOrderIsRoleRankThenLowerCasedNameAndStable) {
  auto folder = [](std::string name, std::string role) { return imap::Folder{std::move(name), std::move(role)}; };
  std::vector<imap::Folder> list = {folder("zeta", ""),       folder("Trash", "trash"),   folder("Work", ""),
                                    folder("Sent", "sent"),   folder("work", ""),         folder("Drafts", "drafts"),
                                    folder("Scheduled", "scheduled"), folder("INBOX", "inbox"), folder("Alpha", ""),
                                    folder("Junk", "junk"),   folder("Archive", "archive"), folder("Snoozed", "snoozed"),
                                    folder("Ärger", "")};
  imap::sort(list);
  std::vector<std::string> order;
  for (const auto& f : list) order.push_back(f.name);
  EXPECT_EQ(order, (std::vector<std::string>{"INBOX", "Snoozed", "Drafts", "Scheduled", "Sent", "Archive", "Junk",
                                             "Trash", "Alpha", "Work", "work", "zeta", "Ärger"}));
}

TEST(Role, LookupPrefersSpecialUseThenFewestLevels) {
  auto folder = [](std::string name, bool special_use, uint32_t depth) {
    imap::Folder f{std::move(name), "sent"};
    f.special_use = special_use;
    f.depth = depth;
    return f;
  };
  std::vector<imap::Folder> by_name = {folder("Archive/2023/Sent", false, 2), folder("Sent", false, 0)};
  EXPECT_EQ(imap::find_role(by_name, "sent")->name, "Sent");
  EXPECT_EQ(imap::find_role({by_name[0]}, "sent")->name, "Archive/2023/Sent");  // nothing better
  std::vector<imap::Folder> marked = {folder("Archive/2023/Sent", false, 2), folder("Sent", false, 0),
                                      folder("[Gmail]/Sent Mail", true, 1), folder("Sent Items", true, 0)};
  EXPECT_EQ(imap::find_role(marked, "sent")->name, "[Gmail]/Sent Mail");
  EXPECT_EQ(imap::find_role(marked, "trash"), nullptr);
}

class Folders : public OpsTest {
 protected:
  // (name, role) of each folder of the answer.
  std::vector<std::pair<std::string, std::string>> listed() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : ok("folders", {{"account", id}})) out.emplace_back(f.at("name"), f.at("role"));
    return out;
  }
  static size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST_F(Folders, AFreshUserGetsTheFiveSpecialFoldersOnce) {
  save(user);
  rig::record_commands(user);
  Json answer = ok("folders", {{"account", id}});
  EXPECT_EQ(dump(answer),
            R"([{"name":"INBOX","role":"inbox","delimiter":"/"},{"name":"Snoozed","role":"snoozed","delimiter":"/"},)"
            R"({"name":"Scheduled","role":"scheduled","delimiter":"/"},{"name":"Archive","role":"archive","delimiter":"/"},)"
            R"({"name":"Junk","role":"junk","delimiter":"/"},{"name":"Trash","role":"trash","delimiter":"/"}])");
  EXPECT_EQ(rig::subscribed(user),
            (std::vector<std::string>{"Archive", "Junk", "Scheduled", "Snoozed", "Trash"}));
  ok("folders", {{"account", id}});
  rig::kick(user);
  settle(0);
  const std::string sent = rig::recorded_commands(user);
  EXPECT_EQ(count(sent, " CREATE "), 5u) << sent;
  EXPECT_EQ(count(sent, " LIST \"\" *\r\n"), 3u) << sent;  // list, list again after creating, list
  EXPECT_EQ(rig::logins(user).size(), 1u);
}

TEST_F(Folders, RolesBySpecialUseAndByNameWithoutNoselectParents) {
  rig::create_folder(user, "Sent Items", "\\Sent");
  rig::create_folder(user, "Papierkorb", "\\Trash");
  rig::create_folder(user, "Spam");
  rig::create_folder(user, "[Gmail]/All Mail", "\\All");
  rig::create_folder(user, "Projects/Drafts");
  rig::create_folder(user, "Work");
  save(user);
  ok("folders", {{"account", id}});  // makes Scheduled and Snoozed
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"},
                                                                        {"Snoozed", "snoozed"},
                                                                        {"Projects/Drafts", "drafts"},
                                                                        {"Scheduled", "scheduled"},
                                                                        {"Sent Items", "sent"},
                                                                        {"[Gmail]/All Mail", "archive"},
                                                                        {"Spam", "junk"},
                                                                        {"Papierkorb", "trash"},
                                                                        {"Work", ""}}));
  // "[Gmail]" and "Projects" are \Noselect parents on this server.
  const auto all = rig::folders(user);
  EXPECT_NE(std::find(all.begin(), all.end(), "Projects"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "Trash"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "Junk"), all.end());
}

TEST_F(Folders, ARefusedCreateIsIgnoredAndTriedAgainNextTime) {
  rig::create_folder(user, "Trash");
  rig::refuse_create(user);
  save(user);
  rig::record_commands(user);
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"}, {"Trash", "trash"}}));
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"}, {"Trash", "trash"}}));
  rig::kick(user);
  settle(0);
  const std::string sent = rig::recorded_commands(user);
  EXPECT_EQ(count(sent, " CREATE "), 8u) << sent;     // Junk, Archive, Scheduled, Snoozed, twice
  EXPECT_EQ(count(sent, " SUBSCRIBE "), 0u) << sent;
  EXPECT_EQ(count(sent, " LIST \"\" *\r\n"), 2u) << sent;  // no second listing
  EXPECT_EQ(rig::logins(user).size(), 1u);            // refusals cost no session
}

TEST_F(Folders, APop3AccountHasTheInboxAloneWithoutServerContact) {
  save_pop3(user);
  accounts::Account a = accounts::get(id);
  a.imap_port = 1;  // nothing listens there
  accounts::upsert(a, "");
  EXPECT_EQ(dump(ok("folders", {{"account", id}})), R"([{"name":"INBOX","role":"inbox","delimiter":"/"}])");
}

TEST_F(Folders, TheSentCopyGoesToTheFolderThatServesSent) {
  rig::create_folder(user, "Archive/2023/Sent");  // first of the two in display order
  rig::create_folder(user, "Sent");
  save(user);
  Json draft = {{"to", {"bob@example.com"}}, {"subject", "Filed"}, {"html", "<p>x</p>"}, {"text", "x\n"}};
  EXPECT_TRUE(ok("send", {{"account", id}, {"draft", draft}}).is_null());
  EXPECT_EQ(rig::messages(user, "Sent").size(), 1u);
  EXPECT_TRUE(rig::messages(user, "Archive/2023/Sent").empty());
}

TEST_F(Folders, UnknownAccount) { EXPECT_EQ(fails("folders", {{"account", "nobody"}}), "account not found"); }

}  // namespace
}  // namespace corvelline::testing
