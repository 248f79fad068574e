// The folder list: roles, display order, the special folders made when
// missing, and the role lookup other operations use.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "accounts/store.hpp"
#include "fixture.hpp"
#include "imap/folder.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

TEST(Role, ByAttributeThenByLastNamePart) {
  struct Case {
    std::string name;
    std::vector<std::string> attributes;
    std::string role;
    std::string delimiter = "/";  // the server's
  };
  const std::vector<Case> cases = {
      // The inbox is INBOX itself, in any letter case, and nothing else.
      {"INBOX", {}, "inbox"},
      {"Inbox", {"\\Sent"}, "inbox"},
      {"Backup.INBOX", {}, ""},
      {"Backup.INBOX", {}, "", "."},
      {"Backup/INBOX", {}, ""},
      {"Projects.inbox", {}, ""},
      // The last part after the server's own delimiter, or the whole name.
      {"INBOX.Sent", {}, "sent", "."},
      {"INBOX.Sent", {}, ""},
      {"Mail/Trash", {}, "", "."},
      {"Mail/Trash", {}, "", ""},
      {"Trash", {}, "trash", ""},
      {"[Gmail]/Sent Mail", {"\\HasNoChildren", "\\Sent"}, "sent"},
      {"[Gmail]/All Mail", {"\\HasNoChildren", "\\All"}, "archive"},  // \All passed over; the name decides
      {"Starred", {"\\Flagged"}, ""},
      {"Papierkorb", {"\\trash"}, "trash"},                             // any letter case
      {"Rubbish", {"\\Junk", "\\Trash"}, "junk"},                       // the first one decides
      {"Inbox-ish", {"\\Sent"}, "sent"},
      {"INBOX/Sent Items", {}, "sent"},
      {"Archive.2023", {}, ""},
      {"Archive.2023", {}, "", "."},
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
      // The common languages, as servers list them (modified UTF-7).
      {"Gesendet", {}, "sent"},
      {"INBOX.Gel&AQY-schte Elemente", {}, "", "."},  // not the form: no role
      {"INBOX.Gel&APY-schte Elemente", {}, "trash", "."},
      {"Entw&APw-rfe", {}, "drafts"},
      {"Archiv", {}, "archive"},
      {"&AMk-l&AOk-ments envoy&AOk-s", {}, "sent"},
      {"Ind&AOk-sirables", {}, "junk"},
      {"Elementos enviados", {}, "sent"},
      {"Papelera", {}, "trash"},
      {"Posta indesiderata", {}, "junk"},
      {"Lixo eletr&APQ-nico", {}, "junk"},
      {"Lixeira", {}, "trash"},
      {"Verzonden items", {}, "sent"},
      {"Wys&AUI-ane", {}, "sent"},
      {"&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", {}, "sent"},
      {"&BCcENQRABD0EPgQyBDgEOgQ4-", {}, "drafts"},
      {"&BCEEPwQwBDw-", {}, "junk"},
      {"&BBoEPgRABDcEOAQ9BDA-", {}, "trash"},
      {"&kAFP4W4IMH8wojCkMMYw4A-", {}, "sent"},
      {"&j,dg0TDhMPww6w-", {}, "junk"},
      {"&XfJSIJZk-", {}, "trash"},
      {"Todos", {}, ""},  // a word too common to stand for a role
  };
  for (const auto& c : cases)
    EXPECT_EQ(imap::role(c.name, c.attributes, c.delimiter), c.role)
        << c.name << " on a \"" << c.delimiter << "\" server";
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

class Folders : public OpsTest {};

TEST_F(Folders, AFreshUserGetsTheSixSpecialFoldersOnce) {
  save(user);
  rig::record_commands(user);
  Json answer = ok("folders", {{"account", id}});
  EXPECT_EQ(dump(answer),
            R"([{"name":"INBOX","role":"inbox","delimiter":"/"},{"name":"Snoozed","role":"snoozed","delimiter":"/"},)"
            R"({"name":"Scheduled","role":"scheduled","delimiter":"/"},{"name":"Sent","role":"sent","delimiter":"/"},)"
            R"({"name":"Archive","role":"archive","delimiter":"/"},)"
            R"({"name":"Junk","role":"junk","delimiter":"/"},{"name":"Trash","role":"trash","delimiter":"/"}])");
  EXPECT_EQ(rig::subscribed(user),
            (std::vector<std::string>{"Archive", "Junk", "Scheduled", "Sent", "Snoozed", "Trash"}));
  ok("folders", {{"account", id}});
  const std::string sent = recorded();
  EXPECT_EQ(count(sent, " CREATE "), 6u) << sent;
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
  const std::string sent = recorded();
  EXPECT_EQ(count(sent, " CREATE "), 10u) << sent;    // Junk, Archive, Scheduled, Snoozed, Sent, twice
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

// Folders named in the user's language, without special-use attributes,
// serve their roles: the Sent copy and deleted mail go there, and no English
// twin is made beside them. Without any Sent folder, "Sent" is made.
TEST_F(Folders, FoldersInTheUsersLanguageServeTheirRoles) {
  struct Case {
    const char* language;
    std::vector<std::string> folders;  // as the server lists them (modified UTF-7)
    std::string sent, trash;
  };
  const std::vector<Case> cases = {
      {"German", {"Gesendet", "Entw&APw-rfe", "Papierkorb", "Archiv", "Junk-E-Mail"}, "Gesendet", "Papierkorb"},
      {"Spanish",
       {"Elementos enviados", "Borradores", "Papelera", "Archivo", "Correo no deseado"},
       "Elementos enviados",
       "Papelera"},
      {"Russian",
       {"&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", "&BCcENQRABD0EPgQyBDgEOgQ4-", "&BBoEPgRABDcEOAQ9BDA-",
        "&BBAEQARFBDgEMg-", "&BCEEPwQwBDw-"},
       "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-",
       "&BBoEPgRABDcEOAQ9BDA-"},
      {"none", {}, "Sent", "Trash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    user = rig::new_user();
    for (const auto& f : c.folders) rig::create_folder(user, f);
    const uint32_t uid = rig::append(user, "INBOX", mail("Unwanted"));
    save(user);
    pool.forget(id);
    Json draft = {{"to", {"bob@example.com"}}, {"subject", "Filed"}, {"html", "<p>x</p>"}, {"text", "x\n"}};
    EXPECT_TRUE(ok("send", {{"account", id}, {"draft", draft}}).is_null());
    EXPECT_TRUE(ok("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}).is_null());

    std::vector<std::string> expected = c.folders;
    expected.insert(expected.end(), {"INBOX", "Scheduled", "Snoozed"});
    if (c.folders.empty()) expected.insert(expected.end(), {"Archive", "Junk", "Sent", "Trash"});
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return (a == "INBOX") != (b == "INBOX") ? a == "INBOX" : a < b;
    });
    EXPECT_EQ(rig::folders(user), expected);
    ASSERT_EQ(rig::messages(user, c.sent).size(), 1u);
    EXPECT_NE(rig::messages(user, c.sent)[0].bytes.find("Subject: Filed"), std::string::npos);
    ASSERT_EQ(rig::messages(user, c.trash).size(), 1u);
    EXPECT_NE(rig::messages(user, c.trash)[0].bytes.find("Subject: Unwanted"), std::string::npos);
  }
}

// A folder the server marks \NonExistent (RFC 5258) cannot be opened, as
// one marked \Noselect.
TEST_F(Folders, NonExistentFoldersAreLeftOut) {
  rig::create_folder(user, "Ghost");
  rig::create_folder(user, "Work");
  Proxy marking([](std::string_view) { return std::optional<std::string>(); }, [](std::string_view line) {
    std::string out(line);
    if (line.ends_with(" Ghost")) out.replace(out.find("("), 1, "(\\NonExistent ");
    return out;
  });
  save(user, marking.port());
  const auto names = this->names(ok("folders", {{"account", id}}));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Work"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Ghost"), 0);
}

// A groupware server names its folders "Junk Email", "Deleted Items" and
// "Sent Items". A listing it refuses, or cuts short with a NO after some of
// them, fails and makes nothing; the next complete one makes only what is
// missing there.
TEST_F(Folders, ARefusedOrCutListingMakesNothing) {
  struct Case {
    const char* shape;
    std::string first_answer;  // to the first LIST
  };
  const std::vector<Case> cases = {
      {"refused", "NO [UNAVAILABLE] Listing is not possible now"},
      {"cut", "* LIST (\\HasNoChildren) \"/\" INBOX\r\nNO [UNAVAILABLE] Listing is not possible now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    user = rig::new_user();
    for (const char* f : {"Junk Email", "Deleted Items", "Sent Items"}) rig::create_folder(user, f);
    const auto before = rig::folders(user);
    auto lists = std::make_shared<std::atomic<int>>(0);
    Proxy once([lists, &c](std::string_view command) -> std::optional<std::string> {
      if (command.starts_with("LIST ") && (*lists)++ == 0) return c.first_answer;
      return std::nullopt;
    });
    save(user, once.port());
    pool.forget(id);
    rig::record_commands(user);
    EXPECT_EQ(fails("folders", {{"account", id}}),
              "the server would not list the folders: no response: [UNAVAILABLE] Listing is not possible now");
    EXPECT_EQ(rig::folders(user), before);
    EXPECT_EQ(listed(), (std::vector<std::pair<std::string, std::string>>{{"INBOX", "inbox"},
                                                                          {"Snoozed", "snoozed"},
                                                                          {"Scheduled", "scheduled"},
                                                                          {"Sent Items", "sent"},
                                                                          {"Archive", "archive"},
                                                                          {"Junk Email", "junk"},
                                                                          {"Deleted Items", "trash"}}));
    const std::string sent = recorded();
    EXPECT_EQ(count(sent, " CREATE "), 3u) << sent;
  }
}

// Where a listing the server cut short once had "Junk", "Trash" and "Sent"
// made beside the server's own folders, the server's serve the roles.
TEST_F(Folders, ARoleGoesToTheServersFolderBeforeOneMadeHere) {
  for (const char* f : {"Junk E-mail", "Deleted Messages", "Sent Messages", "Junk", "Trash", "Sent"})
    rig::create_folder(user, f);
  const uint32_t uid = rig::append(user, "INBOX", mail("Unwanted"));
  save(user);
  Json draft = {{"to", {"bob@example.com"}}, {"subject", "Filed"}, {"html", "<p>x</p>"}, {"text", "x\n"}};
  EXPECT_TRUE(ok("send", {{"account", id}, {"draft", draft}}).is_null());
  EXPECT_TRUE(ok("delete_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}}).is_null());
  EXPECT_EQ(rig::messages(user, "Sent Messages").size(), 1u);
  EXPECT_TRUE(rig::messages(user, "Sent").empty());
  EXPECT_EQ(subjects("Deleted Messages"), std::vector<std::string>{"Unwanted"});
  EXPECT_TRUE(rig::messages(user, "Trash").empty());
}

TEST_F(Folders, UnknownAccount) { EXPECT_EQ(fails("folders", {{"account", "nobody"}}), "account not found"); }

}  // namespace
}  // namespace corvelline::testing
