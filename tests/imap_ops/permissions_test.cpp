// Folders the server lets the user change only in part, or not at all, and
// refusals of STORE and EXPUNGE: a change either happens on the server or
// the command fails with what the server said, and a move or delete that
// cannot take the message out leaves no copy behind. Through the
// dispatcher against the rig's Dovecot, with and without MOVE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "imap/remove.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class Permissions : public OpsTest {
 protected:
  // The shapes of server each case runs against: Dovecot as it is (MOVE,
  // UIDPLUS) and one without MOVE.
  struct Shape {
    const char* name;
    bool move;
  };
  static constexpr Shape shapes[] = {{"with MOVE", true}, {"without MOVE", false}};

  // A fresh user with Trash, Old Mail and a message "Kept" in `folder`,
  // whose limits `limit` sets, saved as the account behind a server of
  // `shape`; the message's uid.
  uint32_t setup(const Shape& shape, const std::string& folder,
                 const std::function<void(const rig::User&, const std::string&)>& limit) {
    user = rig::new_user();
    rig::create_folder(user, "Trash");
    rig::create_folder(user, "Old Mail");
    const uint32_t uid = rig::append(user, folder, mail("Kept"));
    limit(user, folder);
    proxy = shape.move ? nullptr
                       : std::make_unique<Proxy>(refuse("UID MOVE ", "BAD Unknown command MOVE"),
                                                 without_capabilities({"MOVE"}));
    save(user, proxy ? proxy->port() : 0);
    // Another mailbox under the same account, as an edit of it saves.
    pool.forget(id);
    pool.listed().forget(id);
    return uid;
  }
  Json args(const std::string& folder, uint32_t uid) { return {{"account", id}, {"folder", folder}, {"uid", uid}}; }
  // The folder's messages as (subject, marked \Deleted).
  std::vector<std::pair<std::string, bool>> held(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& m : rig::messages(user, folder)) {
      const size_t at = m.bytes.find("Subject: ") + 9;
      out.emplace_back(m.bytes.substr(at, m.bytes.find("\r\n", at) - at), has(m.flags, "\\Deleted"));
    }
    return out;
  }

  std::unique_ptr<Proxy> proxy;
};

TEST_F(Permissions, AReadOnlyFolderRefusesEveryChangeAndNothingIsCopied) {
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const uint32_t uid = setup(shape, "Shared", rig::read_only);
    const std::string refusal(imap::read_only);
    Json flag = args("Shared", uid);
    flag["flag"] = "flagged";
    flag["on"] = true;
    EXPECT_EQ(fails("set_flag", flag), refusal);
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(fails("delete_message", args("Shared", uid)), refusal);
    Json move = args("Shared", uid);
    move["target"] = "Old Mail";
    EXPECT_EQ(fails("move_message", move), refusal);
    ASSERT_THAT(held("Shared"), ElementsAre(std::pair<std::string, bool>{"Kept", false}));
    EXPECT_TRUE(rig::messages(user, "Shared")[0].flags.empty());
    EXPECT_THAT(held("Trash"), IsEmpty());
    EXPECT_THAT(held("Old Mail"), IsEmpty());
    // Reading it still works, and the refusals cost no session.
    EXPECT_EQ(ok("messages", {{"account", id}, {"folder", "Shared"}, {"before", 0}, {"limit", 50}}).at("total"), 1);
    EXPECT_EQ(rig::logins(user).size(), 1u);
  }
}

// Where \Deleted does not stay, nothing is copied; where the server keeps
// the message after the expunge (and says OK), the copy made is taken back
// and the message loses its mark again. A server with MOVE decides itself.
TEST_F(Permissions, AMessageThatCannotLeaveItsFolderLeavesNoCopy) {
  struct Case {
    const char* name;
    std::function<void(const rig::User&, const std::string&)> limit;
    Shape shape;
    std::string failure;  // what delete_message answers; "" when the message moves
  };
  const std::vector<Case> cases = {
      {"no \\Deleted", rig::refuse_deleted_flag, shapes[0], ""},
      {"no \\Deleted", rig::refuse_deleted_flag, shapes[1], std::string(imap::keeps_no_deletions)},
      {"no expunge", rig::refuse_expunge, shapes[0], "no response: [NOPERM] Permission denied"},
      {"no expunge", rig::refuse_expunge, shapes[1],
       "the server did not remove the message: Expunge ignored: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.shape.name);
    const uint32_t uid = setup(c.shape, "Team", c.limit);
    if (c.failure.empty()) {
      EXPECT_TRUE(ok("delete_message", args("Team", uid)).is_null());
      EXPECT_THAT(held("Team"), IsEmpty());
      EXPECT_THAT(held("Trash"), ElementsAre(std::pair<std::string, bool>{"Kept", false}));
      continue;
    }
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THAT(fails("delete_message", args("Team", uid)), StartsWith(c.failure));
    EXPECT_THAT(held("Team"), ElementsAre(std::pair<std::string, bool>{"Kept", false}));
    EXPECT_THAT(held("Trash"), IsEmpty());
  }
}

TEST_F(Permissions, ADeleteForGoodThatTheServerIgnoresFailsAndUnmarks) {
  const uint32_t uid = setup(shapes[0], "Trash", rig::refuse_expunge);
  EXPECT_THAT(fails("delete_message", args("Trash", uid)),
              StartsWith("the server did not remove the message: Expunge ignored: Permission denied"));
  EXPECT_THAT(held("Trash"), ElementsAre(std::pair<std::string, bool>{"Kept", false}));
  EXPECT_EQ(rig::logins(user).size(), 1u);
}

TEST_F(Permissions, AFlagTheFolderDoesNotKeepIsRefused) {
  const uint32_t uid = setup(shapes[0], "Team", rig::refuse_flags);
  Json flag = args("Team", uid);
  flag["flag"] = "flagged";
  flag["on"] = true;
  EXPECT_EQ(fails("set_flag", flag), "the server does not keep this flag in this folder");
  flag["flag"] = "seen";
  EXPECT_TRUE(ok("set_flag", flag).is_null());  // \Seen stays on this folder
  EXPECT_THAT(rig::messages(user, "Team")[0].flags, ElementsAre("\\Seen"));
}

// A STORE or EXPUNGE the server answers NO fails with the server's text.
TEST_F(Permissions, RefusedStoresAndExpungesFail) {
  rig::create_folder(user, "Trash");
  const uint32_t uid = rig::append(user, "Trash", mail("Kept"));
  Proxy refusing([](std::string_view command) -> std::optional<std::string> {
    if (command.find("(\\Flagged)") != std::string_view::npos) return "NO [SERVERBUG] Flags are broken";
    if (command.starts_with("UID EXPUNGE ")) return "NO [INUSE] Try again later";
    return std::nullopt;
  });
  save(user, refusing.port());
  Json flag = args("Trash", uid);
  flag["flag"] = "flagged";
  flag["on"] = true;
  EXPECT_EQ(fails("set_flag", flag), "no response: [SERVERBUG] Flags are broken");
  EXPECT_EQ(fails("delete_message", args("Trash", uid)),
            "the server did not remove the message: no response: [INUSE] Try again later");
  EXPECT_THAT(held("Trash"), ElementsAre(std::pair<std::string, bool>{"Kept", false}));
}

}  // namespace
}  // namespace corvelline::testing
