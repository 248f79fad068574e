// The rig's mailbox controls: seeding, inspecting, special use, refusals,
// sessions, and the scripted server.

#include <gtest/gtest.h>

#include <chrono>

#include "rig.hpp"
#include "tls_client.hpp"

namespace {

using proof::Conn;

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A signed-in IMAP session of the user over TLS.
struct Imap {
  Conn c{rig::host, rig::imap_tls_port(), true};
  explicit Imap(const rig::User& u) {
    c.line();
    c.send("a LOGIN " + u.name + " \"" + u.password + "\"\r\n");
    std::string r = c.until("a ");
    if (!starts(r, "a OK")) throw std::runtime_error("login failed: " + r);
  }
  std::string cmd(const std::string& tag, const std::string& command) {
    c.send(tag + " " + command + "\r\n");
    return c.until(tag + " ");
  }
};

class RigMailbox : public ::testing::Test {
 protected:
  void SetUp() override { rig::trust_test_ca(); }
};

TEST_F(RigMailbox, AppendAndMessagesRoundTrip) {
  auto user = rig::new_user();
  EXPECT_EQ(rig::folders(user), std::vector<std::string>{"INBOX"});
  std::string raw = "From: a@example.com\r\nSubject: x\r\n\r\n\xe9 8-bit\r\n";
  EXPECT_EQ(rig::append(user, "Work/Projects", raw, "\\Seen \\Flagged $Forwarded"), 1u);
  EXPECT_EQ(rig::append(user, "Work/Projects", "Subject: y\r\n\r\ntwo\r\n"), 2u);
  auto msgs = rig::messages(user, "Work/Projects");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].uid, 1u);
  EXPECT_EQ(msgs[0].bytes, raw);
  EXPECT_EQ(msgs[0].flags, (std::vector<std::string>{"\\Flagged", "\\Seen", "$Forwarded"}));
  EXPECT_TRUE(msgs[1].flags.empty());
  EXPECT_EQ(rig::folders(user), (std::vector<std::string>{"INBOX", "Work", "Work/Projects"}));
  EXPECT_EQ(rig::subscribed(user), (std::vector<std::string>{"Work/Projects"}));
}

TEST_F(RigMailbox, SeedGivesUidsInOrder) {
  auto user = rig::new_user();
  const size_t n = 3000;
  auto make = [](size_t i) { return "Subject: message " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n"; };
  auto start = std::chrono::steady_clock::now();
  rig::seed(user, "Bulk", n, make);
  auto took = std::chrono::steady_clock::now() - start;
  auto msgs = rig::messages(user, "Bulk");
  ASSERT_EQ(msgs.size(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(msgs[i].uid, i + 1);
    ASSERT_EQ(msgs[i].bytes, make(i));
  }
  rig::seed(user, "Bulk", 2, make);
  EXPECT_EQ(rig::messages(user, "Bulk").back().uid, n + 2);
  std::cout << "seeded " << n << " messages in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

TEST_F(RigMailbox, SpecialUseIsPerUser) {
  auto user = rig::new_user();
  auto other = rig::new_user();
  rig::create_folder(user, "Bin", "\\Trash");
  rig::create_folder(user, "Outbox/Copies", "\\Sent");
  rig::create_folder(user, "Sent Items");
  rig::create_folder(user, "Junk");
  rig::create_folder(other, "Bin");
  EXPECT_EQ(rig::special_use(user, "Bin"), "\\Trash");
  EXPECT_EQ(rig::special_use(user, "Outbox/Copies"), "\\Sent");
  EXPECT_EQ(rig::special_use(user, "Sent Items"), "\\Sent");
  EXPECT_EQ(rig::special_use(user, "Junk"), "");
  EXPECT_EQ(rig::special_use(other, "Bin"), "");
  Imap s(user);
  std::string list = s.cmd("b", "LIST \"\" \"*\"");
  EXPECT_NE(list.find("* LIST (\\HasNoChildren \\Trash) \"/\" Bin\r\n"), std::string::npos) << list;
}

TEST_F(RigMailbox, RefusalsHitOnlyTheirUser) {
  auto user = rig::new_user();
  auto other = rig::new_user();
  rig::refuse_deleted_flag(user, "Scheduled");
  rig::refuse_rename_delete(user, "Keep");
  rig::append(user, "Scheduled", "Subject: s\r\n\r\nx\r\n");
  rig::refuse_create(user);
  {
    Imap s(user);
    std::string sel = s.cmd("b", "SELECT Scheduled");
    EXPECT_NE(sel.find("[PERMANENTFLAGS (\\Answered \\Flagged \\Seen \\Draft \\*)]"), std::string::npos) << sel;
    s.cmd("c", "STORE 1 +FLAGS (\\Deleted \\Flagged)");
    EXPECT_EQ(rig::messages(user, "Scheduled").at(0).flags, std::vector<std::string>{"\\Flagged"});
    EXPECT_TRUE(starts(s.cmd("d", "CREATE Fresh"), "d NO [NOPERM]"));
    EXPECT_TRUE(starts(s.cmd("e", "RENAME Keep Kept"), "e NO [NOPERM]"));
    EXPECT_TRUE(starts(s.cmd("f", "DELETE Keep"), "f NO [NOPERM]"));
    std::string inbox = s.cmd("g", "SELECT INBOX");
    EXPECT_NE(inbox.find("\\Deleted \\Seen \\Draft \\*)]"), std::string::npos) << inbox;
  }
  {
    Imap s(other);
    EXPECT_TRUE(starts(s.cmd("d", "CREATE Fresh"), "d OK"));
    EXPECT_TRUE(starts(s.cmd("e", "CREATE Scheduled"), "e OK"));
    std::string sel = s.cmd("f", "SELECT Scheduled");
    EXPECT_NE(sel.find("\\Deleted \\Seen \\Draft \\*)]"), std::string::npos) << sel;
  }
}

// A user without index files keeps 26 keyword names a folder, even once
// none is in use; the 27th stays with the session that set it.
TEST_F(RigMailbox, WithoutIndexKeywordsLiveInFileNames) {
  auto user = rig::new_user_without_index();
  std::string names;
  for (int i = 0; i < 26; ++i) names += (i ? " k" : "k") + std::to_string(i);
  rig::append(user, "Box", "Subject: full\r\n\r\nx\r\n", names);
  rig::append(user, "Box", "Subject: other\r\n\r\ny\r\n");
  {
    Imap s(user);
    s.cmd("b", "SELECT Box");
    s.cmd("c", "STORE 1 -FLAGS.SILENT (" + names + ")");
    s.cmd("d", "STORE 2 +FLAGS.SILENT (late)");
    std::string flags = s.cmd("e", "FETCH 2 FLAGS");
    EXPECT_NE(flags.find(" late)"), std::string::npos) << flags;
  }
  auto msgs = rig::messages(user, "Box");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(msgs[0].flags.empty());
  EXPECT_TRUE(msgs[1].flags.empty());
  auto fresh = rig::new_user_without_index();
  rig::append(fresh, "Box", "Subject: late\r\n\r\nz\r\n", "late");
  EXPECT_EQ(rig::messages(fresh, "Box").at(0).flags, std::vector<std::string>{"late"});
}

TEST_F(RigMailbox, KickDropsSessionsAndCommandsAreRecorded) {
  auto user = rig::new_user();
  rig::record_commands(user);
  Imap a(user), b(user);
  a.cmd("n", "NOOP");
  EXPECT_EQ(rig::connections(user), 2);
  rig::kick(user);
  EXPECT_EQ(rig::connections(user), 0);
  EXPECT_TRUE(starts(a.c.rest(), "* BYE"));
  EXPECT_NE(rig::recorded_commands(user).find("n NOOP\r\n"), std::string::npos);
}

TEST_F(RigMailbox, ScriptPlaysStepsOverTls) {
  using S = rig::Script;
  S script({S::send("* OK hello\r\n"), S::expect_tagged("LOGIN "), S::tagged("OK done\r\n"),
            S::expect_tagged("APPEND "), S::send("+ go\r\n"), S::read_bytes(5), S::expect("\r\n"),
            S::tagged("NO [TRYCREATE] no\r\n"), S::close()},
           S::Tls::implicit);
  {
    Conn c(rig::host, script.port(), true);
    EXPECT_EQ(c.line(), "* OK hello\r\n");
    c.send("t1 LOGIN a b\r\n");
    EXPECT_EQ(c.line(), "t1 OK done\r\n");
    c.send("t2 APPEND X {5}\r\n");
    EXPECT_EQ(c.line(), "+ go\r\n");
    c.send("hello\r\n");
    EXPECT_EQ(c.line(), "t2 NO [TRYCREATE] no\r\n");
    EXPECT_EQ(c.line(), "");
  }
  EXPECT_EQ(script.finish(), "");
  EXPECT_EQ(script.accepted(), 1);
  EXPECT_EQ(script.received(),
            (std::vector<std::string>{"t1 LOGIN a b\r\n", "t2 APPEND X {5}\r\n", "hello", "\r\n"}));
}

TEST_F(RigMailbox, ScriptStartTlsAndFailures) {
  using S = rig::Script;
  S script({S::send("220 hi\r\n"), S::expect("STARTTLS"), S::send("220 go\r\n"), S::start_tls(),
            S::expect("EHLO "), S::send("250 ok\r\n"), S::read_until("\r\n.\r\n"), S::send("250 queued\r\n"),
            S::close(), S::expect("QUIT")});
  {
    Conn c(rig::host, script.port(), false);
    EXPECT_EQ(c.line(), "220 hi\r\n");
    c.send("STARTTLS\r\n");
    EXPECT_EQ(c.line(), "220 go\r\n");
    c.start_tls("localhost");
    c.send("EHLO me\r\n");
    EXPECT_EQ(c.line(), "250 ok\r\n");
    c.send("line\r\n..\r\n.\r\n");
    EXPECT_EQ(c.line(), "250 queued\r\n");
  }
  {
    Conn c(rig::host, script.port(), false);
    c.send("HELO\r\n");
  }
  std::string failure = script.finish();
  EXPECT_NE(failure.find("expected \"QUIT\", got \"HELO\""), std::string::npos) << failure;
  auto got = script.received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], "line\r\n..\r\n.\r\n");
}

}  // namespace
