// One message: opening it, its flags, moving it; through the dispatcher
// against the rig's Dovecot (and a proxy in front of it for a server
// without MOVE).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Message : public OpsTest {
 protected:
  std::vector<std::string> flags(const std::string& folder, size_t i = 0) {
    return rig::messages(user, folder).at(i).flags;
  }
  Json open(uint32_t uid, Json mark_read = nullptr) {
    Json args = {{"account", id}, {"folder", "INBOX"}, {"uid", uid}};
    if (!mark_read.is_null()) args["markRead"] = mark_read;
    return ok("open_message", args);
  }
  std::string recorded() {
    rig::kick(user);
    settle(0);
    return rig::recorded_commands(user);
  }
};

TEST_F(Message, OpeningMarksReadUnlessAskedNotTo) {
  const uint32_t uid = rig::append(user, "INBOX", mail("Hello there", "Plain words.\r\n"));
  save(user);
  Json peeked = open(uid, false);
  EXPECT_EQ(peeked.at("subject"), "Hello there");
  EXPECT_EQ(peeked.at("uid"), uid);
  EXPECT_THAT(peeked.at("text").get<std::string>(), HasSubstr("Plain words."));
  EXPECT_FALSE(has(flags("INBOX"), "\\Seen"));
  open(uid);  // markRead absent
  EXPECT_TRUE(has(flags("INBOX"), "\\Seen"));

  const uint32_t second = rig::append(user, "INBOX", mail("Second"));
  open(second, true);
  EXPECT_TRUE(has(flags("INBOX", 1), "\\Seen"));
}

TEST_F(Message, AMissingMessageFailsButKeepsTheSession) {
  rig::append(user, "INBOX", mail("Only"));
  save(user);
  EXPECT_EQ(fails("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", 999}}),
            "message not found - it may have been moved or deleted");
  EXPECT_EQ(settle(1), 1);
  open(1, false);
  EXPECT_EQ(rig::logins(user).size(), 1u);
}

TEST_F(Message, FlagsAreSetAndCleared) {
  const uint32_t uid = rig::append(user, "INBOX", mail("Flag me"));
  save(user);
  rig::record_commands(user);
  auto set = [&](const std::string& flag, bool on) {
    EXPECT_TRUE(ok("set_flag", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"flag", flag}, {"on", on}})
                    .is_null());
  };
  set("flagged", true);
  set("seen", true);
  set("answered", true);
  EXPECT_THAT(flags("INBOX"), ::testing::UnorderedElementsAre("\\Flagged", "\\Seen", "\\Answered"));
  set("flagged", false);
  set("seen", false);
  EXPECT_THAT(flags("INBOX"), ::testing::ElementsAre("\\Answered"));
  EXPECT_THAT(recorded(), HasSubstr(" UID STORE " + std::to_string(uid) + " -FLAGS.SILENT (\\Flagged)\r\n"));
}

TEST_F(Message, UnknownFlagWordsAreRefusedBeforeAnything) {
  for (const char* word : {"Seen", "seen ", "deleted", ""})
    EXPECT_EQ(fails("set_flag", {{"account", "nobody"}, {"folder", "INBOX"}, {"uid", 1}, {"flag", word}, {"on", true}}),
              "unknown flag")
        << word;
}

TEST_F(Message, MoveWithMove) {
  rig::create_folder(user, "Old Mail");
  const uint32_t uid = rig::append(user, "INBOX", mail("Move me"));
  save(user);
  rig::record_commands(user);
  EXPECT_TRUE(ok("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Old Mail"}})
                  .is_null());
  EXPECT_TRUE(rig::messages(user, "INBOX").empty());
  EXPECT_EQ(rig::messages(user, "Old Mail").size(), 1u);
  EXPECT_THAT(recorded(), HasSubstr(" UID MOVE " + std::to_string(uid) + " \"Old Mail\"\r\n"));
}

TEST_F(Message, MoveWithoutMoveCopiesMarksAndExpunges) {
  rig::create_folder(user, "Old Mail");
  const uint32_t uid = rig::append(user, "INBOX", mail("Move me"));
  rig::append(user, "INBOX", mail("Already deleted elsewhere"), "\\Deleted");
  rig::append(user, "INBOX", mail("Stays"));
  Proxy no_move(refuse("UID MOVE ", "BAD Unknown command MOVE"));
  save(user, no_move.port());
  rig::record_commands(user);
  EXPECT_TRUE(ok("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Old Mail"}})
                  .is_null());
  auto inbox = rig::messages(user, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);  // the EXPUNGE took the other \Deleted message too
  EXPECT_THAT(inbox[0].bytes, HasSubstr("Subject: Stays"));
  auto old = rig::messages(user, "Old Mail");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_THAT(old[0].bytes, HasSubstr("Subject: Move me"));
  // The refused MOVE cost no session: the next operation reuses it.
  ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}});
  EXPECT_EQ(rig::logins(user).size(), 1u);
  const std::string u = std::to_string(uid);
  EXPECT_THAT(recorded(), HasSubstr(" UID COPY " + u + " \"Old Mail\"\r\n") );
  EXPECT_THAT(rig::recorded_commands(user), HasSubstr(" UID STORE " + u + " +FLAGS.SILENT (\\Deleted)\r\n"));
  EXPECT_THAT(rig::recorded_commands(user), HasSubstr(" EXPUNGE\r\n"));
}

TEST_F(Message, AFailedCopyAfterARefusedMoveFailsAndDropsTheSession) {
  const uint32_t uid = rig::append(user, "INBOX", mail("Stay put"));
  Proxy no_move(refuse("UID MOVE ", "NO [CANNOT] Not here"));
  save(user, no_move.port());
  EXPECT_THAT(fails("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Missing"}}),
              StartsWith("no response: [TRYCREATE] Mailbox doesn't exist: Missing"));
  EXPECT_EQ(settle(0), 0);
  EXPECT_EQ(rig::messages(user, "INBOX").size(), 1u);
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
}

TEST_F(Message, Pop3AccountsCannotMove) {
  save_pop3(user);
  EXPECT_EQ(fails("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", 1}, {"target", "Old"}}),
            "POP3 accounts have only the inbox - switch the account to IMAP to use folders");
}

}  // namespace
}  // namespace corvelline::testing
