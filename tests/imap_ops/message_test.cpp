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
using ::testing::Not;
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

// Without MOVE the move is a copy, a \Deleted mark and an expunge that takes
// the moved message alone: by UID EXPUNGE where the server has UIDPLUS;
// without it by EXPUNGE only when nothing else is marked, else the moved
// message stays marked and out of the lists.
TEST_F(Message, MoveWithoutMoveExpungesTheMovedMessageAlone) {
  struct Case {
    const char* shape;
    std::vector<std::string> missing;  // capabilities the server lacks
    bool other_marked;                 // another program marked a message \Deleted
    std::vector<std::string> inbox;    // subjects left in INBOX on the server
    const char* expunge;               // the expunge sent, or "" for none
  };
  const std::vector<Case> cases = {
      {"UIDPLUS", {"MOVE"}, true, {"Marked elsewhere", "Stays"}, " UID EXPUNGE "},
      {"neither, others marked", {"MOVE", "UIDPLUS"}, true, {"Move me", "Marked elsewhere", "Stays"}, ""},
      {"neither, nothing else marked", {"MOVE", "UIDPLUS"}, false, {"Stays"}, " EXPUNGE\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    user = rig::new_user();
    rig::create_folder(user, "Old Mail");
    const uint32_t uid = rig::append(user, "INBOX", mail("Move me"));
    if (c.other_marked) rig::append(user, "INBOX", mail("Marked elsewhere"), "\\Deleted");
    rig::append(user, "INBOX", mail("Stays"));
    Proxy shape(unknown_commands_of(c.missing), without_capabilities(c.missing));
    save(user, shape.port());
    // Another mailbox under the same account, as an edit of it saves: the
    // last case's session and folders were another server's.
    pool.forget(id);
    pool.listed().forget(id);
    rig::record_commands(user);
    EXPECT_TRUE(ok("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Old Mail"}})
                    .is_null());
    EXPECT_EQ(subjects("INBOX"), c.inbox);
    for (const auto& m : rig::messages(user, "INBOX"))
      EXPECT_EQ(has(m.flags, "\\Deleted"), m.bytes.find("Subject: Stays") == std::string::npos) << m.bytes;
    auto old = rig::messages(user, "Old Mail");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_THAT(old[0].bytes, HasSubstr("Subject: Move me"));
    EXPECT_FALSE(has(old[0].flags, "\\Deleted"));
    // Marked messages are not listed: the page shows "Stays" alone.
    Json rows = ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}).at("items");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("subject"), "Stays");
    EXPECT_EQ(rig::logins(user).size(), 1u);  // nothing cost the session
    const std::string sent = recorded();
    const std::string u = std::to_string(uid);
    EXPECT_THAT(sent, HasSubstr(" UID COPY " + u + " \"Old Mail\"\r\n"));
    EXPECT_THAT(sent, HasSubstr(" UID STORE " + u + " +FLAGS.SILENT (\\Deleted)\r\n"));
    EXPECT_THAT(sent, Not(HasSubstr(" UID MOVE ")));
    if (*c.expunge) {
      EXPECT_THAT(sent, HasSubstr(c.expunge));
    } else {
      EXPECT_THAT(sent, Not(HasSubstr("EXPUNGE")));
    }
  }
}

TEST_F(Message, AFailedCopyWithoutMoveFailsAndDropsTheSession) {
  const uint32_t uid = rig::append(user, "INBOX", mail("Stay put"));
  Proxy no_move(refuse("UID MOVE ", "BAD Unknown command MOVE"), without_capabilities({"MOVE"}));
  save(user, no_move.port());
  EXPECT_THAT(fails("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Missing"}}),
              StartsWith("no response: [TRYCREATE] Mailbox doesn't exist: Missing"));
  EXPECT_EQ(settle(0), 0);
  EXPECT_EQ(rig::messages(user, "INBOX").size(), 1u);
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
}

// A server that has MOVE and refuses one means it: no copy is made instead,
// however often the move is tried.
TEST_F(Message, ARefusedMoveOnAServerWithMoveCopiesNothing) {
  rig::create_folder(user, "Old Mail");
  const uint32_t uid = rig::append(user, "INBOX", mail("Stay put"));
  Proxy refusing(refuse("UID MOVE ", "NO [CANNOT] Not here"));
  save(user, refusing.port());
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(fails("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"target", "Old Mail"}}),
              "no response: [CANNOT] Not here");
  EXPECT_TRUE(rig::messages(user, "Old Mail").empty());
  ASSERT_EQ(rig::messages(user, "INBOX").size(), 1u);
  EXPECT_TRUE(rig::messages(user, "INBOX")[0].flags.empty());
}

TEST_F(Message, Pop3AccountsCannotMove) {
  save_pop3(user);
  EXPECT_EQ(fails("move_message", {{"account", id}, {"folder", "INBOX"}, {"uid", 1}, {"target", "Old"}}),
            "POP3 accounts have only the inbox - switch the account to IMAP to use folders");
}

}  // namespace
}  // namespace corvelline::testing
