// The session's commands against the rig's Dovecot.
#include "imap/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "imap/connect.hpp"
#include "rig.hpp"

namespace corvelline::imap {
namespace {

using namespace std::chrono_literals;

using testing::failure;

using testing::starts_with;

const std::string first = "From: ann@example.org\r\nSubject: first\r\n\r\nHello.\r\n";
const std::string second = "From: bob@example.org\r\nSubject: second {2}\r\n\r\nab\r\n";

class ImapSession : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    user_ = rig::new_user();
    rig::record_commands(user_);
  }

  Session open() {
    accounts::Account a;
    a.username = user_.name;
    a.imap_host = "localhost";
    a.imap_port = rig::imap_tls_port();
    return connect(a, user_.password);
  }

  rig::User user_;
};

TEST_F(ImapSession, MessagesRoundTrip) {
  Session s = open();
  s.append("INBOX", "(\\Seen)", first);
  s.append("INBOX", "", second);
  Mailbox box = s.select("INBOX");
  EXPECT_EQ(box.exists, 2u);
  ASSERT_TRUE(box.permanent_flags);
  EXPECT_NE(std::find(box.permanent_flags->begin(), box.permanent_flags->end(), "\\Deleted"),
            box.permanent_flags->end());

  auto rows = s.fetch("1:2", "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].uid, 1u);
  EXPECT_EQ(rows[1].size, second.size());
  ASSERT_NE(rows[1].section("HEADER"), nullptr);
  EXPECT_EQ(*rows[1].section("HEADER"), "From: bob@example.org\r\nSubject: second {2}\r\n\r\n");
  ASSERT_TRUE(rows[0].flags);
  EXPECT_NE(std::find(rows[0].flags->begin(), rows[0].flags->end(), "\\Seen"), rows[0].flags->end());

  auto body = s.uid_fetch("2", "(UID BODY.PEEK[])");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(*body[0].section(""), second);
  EXPECT_TRUE(s.uid_fetch("99", "(UID BODY.PEEK[])").empty());

  s.uid_store("2", "+FLAGS.SILENT (\\Flagged $SnoozedUntil1767225600)");
  EXPECT_EQ(s.uid_search("CHARSET UTF-8 TEXT \"second\""), std::vector<uint32_t>{2});
  EXPECT_EQ(s.uid_search("FLAGGED"), std::vector<uint32_t>{2});
  EXPECT_TRUE(s.uid_search("CHARSET UTF-8 TEXT \"nowhere\"").empty());

  s.create("Archive");
  s.uid_move("1", "Archive");
  s.uid_copy("2", "Archive");
  s.uid_store("2", "+FLAGS.SILENT (\\Deleted)");
  s.expunge();
  EXPECT_EQ(s.select("INBOX").exists, 0u);
  auto status = s.status("Archive", "(MESSAGES UNSEEN)");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].mailbox, "Archive");
  EXPECT_EQ(status[0].get("messages"), 2u);
  EXPECT_EQ(status[0].get("UNSEEN"), 1u);
  s.logout();

  auto kept = rig::messages(user_, "Archive");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].bytes, first);
  EXPECT_EQ(kept[1].bytes, second);
}

TEST_F(ImapSession, FoldersRoundTripWithQuotedNames) {
  Session s = open();
  const std::string odd = "Odd \"name\" \\ here";
  s.create(odd);
  s.subscribe(odd);
  s.rename(odd, "Renamed");
  s.unsubscribe(odd);
  s.subscribe("Renamed");
  s.create("Gone");
  s.remove("Gone");
  auto list = s.list("", "*");
  std::vector<std::string> names;
  for (const auto& l : list) {
    names.push_back(l.name);
    EXPECT_EQ(l.delimiter, "/");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Renamed"}));
  s.logout();
  const std::string wire = sent(user_);
  EXPECT_NE(wire.find("CREATE \"Odd \\\"name\\\" \\\\ here\"\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("LIST \"\" *\r\n"), std::string::npos) << wire;
}

// NO and BAD fail the commands whose status is examined, and only those.
TEST_F(ImapSession, StatusExaminedOrNot) {
  Session s = open();
  EXPECT_TRUE(starts_with(failure([&] { s.select("no such folder"); }), "no response: Mailbox doesn't exist"));
  EXPECT_TRUE(starts_with(failure([&] { s.uid_move("1", "INBOX"); }), "bad response: No mailbox selected"));
  s.create("Work");
  EXPECT_TRUE(starts_with(failure([&] { s.create("Work"); }), "no response: [ALREADYEXISTS] Mailbox already exists"));
  EXPECT_TRUE(starts_with(failure([&] { s.status("nowhere", "(UNSEEN)"); }), "no response: Mailbox doesn't exist"));
  EXPECT_TRUE(starts_with(failure([&] { s.append("nowhere", "", "x"); }), "no response: [TRYCREATE]"));
  // A refused STORE, SEARCH or EXPUNGE is a failure too: BAD, no mailbox selected.
  for (const auto& refused : std::vector<std::function<void()>>{[&] { s.uid_store("1", "+FLAGS (\\Seen)"); },
                                                                [&] { s.uid_search("ALL"); }, [&] { s.expunge(); },
                                                                [&] { s.uid_expunge("1"); }})
    EXPECT_TRUE(starts_with(failure(refused), "bad response: No mailbox selected"));
  EXPECT_EQ(failure([&] { s.fetch("1", "(UID)"); }), "no failure");  // BAD: no mailbox selected
  EXPECT_EQ(failure([&] { s.list("", "%%bad"); }), "no failure");
  EXPECT_EQ(failure([&] { s.noop(); }), "no failure");
  EXPECT_EQ(failure([&] { s.run("FROB"); }), "no failure");
  EXPECT_TRUE(starts_with(failure([&] { s.call("FROB"); }), "bad response: Error in IMAP command FROB: Unknown command"));
  s.logout();
}

// The capabilities come with the LOGIN answer, and the namespaces are asked
// once; a read-only folder says so at SELECT.
TEST_F(ImapSession, WhatTheServerTellsOfItself) {
  Session s = open();
  EXPECT_TRUE(s.supports("MOVE"));
  EXPECT_TRUE(s.supports("uidplus"));
  EXPECT_FALSE(s.supports("MOV"));
  for (int i = 0; i < 2; ++i) {
    const Namespaces& ns = s.namespaces();
    ASSERT_EQ(ns.personal.size(), 1u);
    EXPECT_EQ(ns.personal[0].prefix, "");
    EXPECT_EQ(ns.personal[0].delimiter, "/");
    EXPECT_TRUE(ns.others.empty() && ns.shared.empty());
  }
  EXPECT_FALSE(s.select("INBOX").read_only);
  rig::read_only(user_, "Shared");
  EXPECT_TRUE(s.select("Shared").read_only);
  ASSERT_NE(s.current(), nullptr);
  EXPECT_TRUE(s.current()->read_only);
  s.logout();
  EXPECT_EQ(sent(user_), "a2 NAMESPACE\r\na3 SELECT \"INBOX\"\r\na4 SELECT \"Shared\"\r\na5 LOGOUT\r\n");
}

TEST(ImapMailbox, WhichFlagsStay) {
  struct Case {
    Mailbox box;
    std::string flag;
    bool kept;
  };
  const auto with = [](std::vector<std::string> flags, bool read_only = false) {
    Mailbox m;
    m.permanent_flags = std::move(flags);
    m.read_only = read_only;
    return m;
  };
  const Case cases[] = {
      {Mailbox{}, "\\Deleted", true},  // no PERMANENTFLAGS: every flag stays
      {with({"\\Seen", "\\deleted"}), "\\Deleted", true},
      {with({"\\Seen", "\\*"}), "\\Deleted", false},  // "\*" is for keywords only
      {with({"\\Seen", "\\*"}), "$SnoozedUntil5", true},
      {with({"\\Seen", "$Label"}), "$label", true},
      {with({"\\Seen"}), "$Label", false},
      {with({}, true), "\\Seen", false},
      {with({"\\Seen", "\\*"}, true), "\\Seen", false},  // read-only keeps nothing
  };
  for (const Case& c : cases) EXPECT_EQ(keeps(c.box, c.flag), c.kept) << c.flag;
}

// No command that names a mailbox sends a line break or NUL.
TEST_F(ImapSession, UnsendableNamesAreRefusedBeforeSending) {
  Session s = open();
  const std::string bad = "two\nlines";
  const std::string want = "validate: invalid character in input: '\n'";
  const std::function<void()> commands[] = {
      [&] { s.select(bad); },           [&] { s.status(bad, "(UNSEEN)"); },
      [&] { s.create(bad); },           [&] { s.remove(bad); },
      [&] { s.rename("INBOX", bad); },  [&] { s.rename(bad, "x"); },
      [&] { s.subscribe(bad); },        [&] { s.unsubscribe(bad); },
      [&] { s.append(bad, "", "x"); },  [&] { s.uid_move("1", bad); },
      [&] { s.uid_copy("1", bad); },    [&] { s.uid_search("TEXT \"a\r\nb\""); },
  };
  for (const auto& command : commands) EXPECT_EQ(failure(command), want);
  EXPECT_EQ(failure([&] { s.create(std::string("nul\0", 4)); }),
            std::string("validate: invalid character in input: '") + '\0' + "'");
  s.noop();  // still usable: nothing was sent
  s.logout();
  EXPECT_EQ(sent(user_), "a2 NOOP\r\na3 LOGOUT\r\n");
}

TEST_F(ImapSession, ConnectionLostAndTimedOut) {
  Session s = open();
  s.noop();
  rig::kick(user_);
  EXPECT_EQ(failure([&] { s.noop(); }), "connection lost");

  rig::User quiet = rig::new_user();
  rig::Script script({rig::Script::send("* OK hi\r\n"), rig::Script::expect_tagged("LOGIN"),
                      rig::Script::tagged("OK in\r\n"), rig::Script::expect_tagged("NOOP"), rig::Script::wait(5s)},
                     rig::Script::Tls::implicit);
  accounts::Account a;
  a.username = "u";
  a.imap_host = "localhost";
  a.imap_port = script.port();
  Session t = connect(a, "p");
  t.set_wait(300ms);
  EXPECT_EQ(failure([&] { t.noop(); }), "io: Connection timed out");
}

}  // namespace
}  // namespace corvelline::imap
