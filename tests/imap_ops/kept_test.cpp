// Saving the files of one message one command at a time (the page's Save
// all): the message is fetched and read once, and what is kept of it is
// never given for another message, nor once the folder no longer holds it.
// And the bounds of what is kept.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/base64.hpp"
#include "fixture.hpp"
#include "imap/listed.hpp"
#include "mailbox/kept.hpp"

namespace corvelline::testing {
namespace {

using namespace std::chrono_literals;

// A message with a short text and one file per entry of `files` (name,
// bytes), each in Base64.
std::string with_files(const std::string& subject, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string m = "From: Ann <ann@example.org>\r\nSubject: " + subject +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                  "--b1\r\nContent-Type: text/plain\r\n\r\nThe files.\r\n";
  for (const auto& [name, bytes] : files)
    m += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(bytes) + "\r\n";
  return m + "--b1--\r\n";
}

class SaveAll : public OpsTest {
 protected:
  // Files go to a Downloads folder of the test's own, named in the desktop
  // settings GLib reads in the test's configuration folder.
  void SetUp() override {
    OpsTest::SetUp();
    const fs::path downloads =
        glib_root() / ("Downloads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(downloads);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    g_reload_user_special_dirs_cache();
  }
  // The file saved for `index` of message `uid` of `folder`: its name and
  // bytes (and it is removed again).
  std::pair<std::string, std::string> saved(const std::string& folder, uint32_t uid, uint64_t index) {
    const fs::path path =
        ok("save_attachment", {{"account", id}, {"folder", folder}, {"uid", uid}, {"index", index}}).get<std::string>();
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::remove(path);
    return {path.filename().string(), bytes.str()};
  }
  std::string save_fails(const std::string& folder, uint32_t uid) {
    return fails("save_attachment", {{"account", id}, {"folder", folder}, {"uid", uid}, {"index", 0}});
  }
  void list(const std::string& folder) { ok("messages", {{"account", id}, {"folder", folder}, {"before", 0}, {"limit", 50}}); }
};

TEST_F(SaveAll, EachFileCostsNoFetchOfTheWholeMessageAgain) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.bin", std::string("\x00\x01\x02", 3)}, {"two.txt", "second file\r\n"}, {"three.pdf", "%PDF-1.7 third"}};
  const uint32_t uid = rig::append(user, "INBOX", with_files("Files", files));
  save(user);
  rig::record_commands(user);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(saved("INBOX", uid, i), files[i]) << i;
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Seen"));
  const std::string sent = recorded();
  EXPECT_EQ(count(sent, "BODY.PEEK[]"), 1u) << sent;
  EXPECT_EQ(count(sent, "UID FETCH " + std::to_string(uid) + " "), files.size()) << sent;
}

// Each case saves the file of one message, changes something, and saves
// again by the uid and folder it names then: the file, or the failure, is
// that of the message there now.
TEST_F(SaveAll, AKeptMessageIsGivenForNoOther) {
  const std::string gone = "message not found - it may have been moved or deleted";
  auto file = [](const std::string& text) { return with_files(text, {{text + ".txt", text}}); };
  struct Case {
    std::string what;
    std::string folder;                  // where the first save is from (uid 1)
    std::function<std::string()> change;  // the folder of the second save, uid 1
    std::string want;                    // its bytes, or its failure
  };
  const std::vector<Case> cases = {
      // With the same UIDVALIDITY too.
      {"the same uid in another folder", "Apples",
       [&] {
         rig::append(user, "Pears", file("pear"));
         rig::doveadm(user, {"mailbox", "update", "--uid-validity", "4242"}, {"Pears"});
         list("Pears");
         return "Pears";
       },
       "pear"},
      {"the folder made anew", "Plums",
       [&] {
         rig::delete_folder(user, "Plums");
         rig::append(user, "Plums", file("new plum"));
         EXPECT_EQ(fails("messages", {{"account", id}, {"folder", "Plums"}, {"before", 0}, {"limit", 50}}),
                   imap::recreated);
         list("Plums");
         return "Plums";
       },
       "new plum"},
      {"moved away", "Figs",
       [&] {
         rig::move_message(user, "Figs", 1, "Elsewhere");
         return "Figs";
       },
       gone},
      {"removed for good", "Limes",
       [&] {
         rig::expunge_message(user, "Limes", 1);
         return "Limes";
       },
       gone},
  };
  save(user);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(rig::append(user, c.folder, file(c.folder)), 1u);
    rig::doveadm(user, {"mailbox", "update", "--uid-validity", "4242"}, {c.folder});
    list(c.folder);
    EXPECT_EQ(saved(c.folder, 1, 0).second, c.folder);
    const std::string folder = c.change();
    if (c.want == gone)
      EXPECT_EQ(save_fails(folder, 1), gone);
    else
      EXPECT_EQ(saved(folder, 1, 0).second, c.want);
  }
}

// The account now reaches another user's mail, whose INBOX has the same
// UIDVALIDITY: uid 1 there is another message.
TEST_F(SaveAll, AKeptMessageIsNotGivenForAnotherMailbox) {
  const rig::User other = rig::new_user();
  for (const auto& [u, text] : {std::pair{user, std::string("mine")}, std::pair{other, std::string("theirs")}}) {
    ASSERT_EQ(rig::append(u, "INBOX", with_files(text, {{text + ".txt", text}})), 1u);
    rig::doveadm(u, {"mailbox", "update", "--uid-validity", "4242"}, {"INBOX"});
  }
  save(user);
  EXPECT_EQ(saved("INBOX", 1, 0).second, "mine");
  save(other);
  pool.forget(id);
  pool.listed().forget(id);
  EXPECT_EQ(saved("INBOX", 1, 0).second, "theirs");
}

TEST_F(SaveAll, APopMessageIsKeptOnlyWhileTheServerListsIt) {
  const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "first"}, {"b.txt", "second"}};
  rig::append(user, "INBOX", with_files("Files", files));
  save_pop3(user);
  const uint32_t local = uids(ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}})["items"]).at(0);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(saved("INBOX", local, i), files[i]) << i;
  rig::expunge_message(user, "INBOX", 1);
  EXPECT_EQ(save_fails("INBOX", local), "message not found - it may have been deleted");
}

// ---- the bounds of what is kept ---------------------------------------------

std::unique_ptr<parse::Attachments> read(size_t size) {
  return parse::Attachments::read("Subject: x\r\n\r\n" + std::string(size, 'x') + "\r\n");
}

TEST(Kept, BoundedInCountAndBytesAndLetGoWhenIdle) {
  accounts::Account a;
  a.id = "a";
  a.username = "ann";
  a.imap_host = "mail.example";
  a.imap_port = 993;
  accounts::Account elsewhere = a;
  elsewhere.username = "bob";
  accounts::Account renamed = a;
  renamed.id = "b";

  mailbox::Kept kept({.messages = 2, .bytes = 1000, .idle = 300ms});
  auto has = [&](const std::string& name) { return kept.find(a, name) != nullptr; };
  kept.keep(a, "1", read(300));
  kept.keep(a, "2", read(300));
  EXPECT_TRUE(has("1"));  // now the most recently used
  kept.keep(a, "3", read(300));
  EXPECT_FALSE(has("2"));
  EXPECT_TRUE(has("1") && has("3"));
  kept.keep(a, "4", read(800));  // 1,000 bytes at most: the others go
  EXPECT_EQ(kept.count(), 1u);
  EXPECT_TRUE(has("4"));
  EXPECT_NE(kept.keep(a, "5", read(2000)), nullptr);  // given, but too large to keep
  EXPECT_FALSE(has("5"));
  EXPECT_EQ(kept.find(elsewhere, "4"), nullptr);
  EXPECT_EQ(kept.find(renamed, "4"), nullptr);
  kept.forget("a");
  EXPECT_EQ(kept.count(), 0u);

  kept.keep(a, "6", read(10));
  for (int i = 0; i < 200 && kept.count() > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(kept.count(), 0u);
}

}  // namespace
}  // namespace corvelline::testing
