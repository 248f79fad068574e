// Actions on one message by the uid of the list the page shows, where
// another mail program moved the message away or removed it after that
// list: each fails with "message not found - it may have been deleted" and
// changes nothing; on a message that is there each is done, and the server
// shows it done. On servers with MOVE and UIDPLUS, with MOVE alone, and with
// neither.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "fixture.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

constexpr const char* gone = "message not found - it may have been deleted";

class Gone : public OpsTest {
 protected:
  // Where a message is: (folder, flags) for each copy.
  using Place = std::vector<std::pair<std::string, std::vector<std::string>>>;

  // Where a message of this subject is.
  Place where(const std::string& subject) {
    Place out;
    for (const char* folder : {"INBOX", "Old Mail", "Trash", "Snoozed", "Elsewhere"})
      for (const auto& m : rig::messages(user, folder))
        if (m.bytes.find("Subject: " + subject + "\r\n") != std::string::npos) out.emplace_back(folder, m.flags);
    return out;
  }

  struct Action {
    std::string name;
    std::string folder;                               // where the message is listed
    std::function<std::pair<std::string, Json>(uint32_t)> command;  // name and arguments
    Place done;                                       // where it is once done
  };

  void run(const std::vector<std::string>& missing) {
    const int64_t later = int64_t(std::time(nullptr)) + 365 * 86400;
    const std::string keyword = "$SnoozedUntil" + std::to_string(later);
    for (const char* folder : {"Old Mail", "Trash", "Snoozed", "Elsewhere"}) rig::create_folder(user, folder);
    Proxy shape(unknown_commands_of(missing), without_capabilities(missing));
    save(user, shape.port());
    auto on = [this](std::string name, Json args) {
      args["account"] = id;
      return std::pair{std::move(name), std::move(args)};
    };
    const std::vector<Action> actions = {
        {"move", "INBOX",
         [&](uint32_t uid) { return on("move_message", {{"folder", "INBOX"}, {"uid", uid}, {"target", "Old Mail"}}); },
         {{"Old Mail", {}}}},
        {"delete", "INBOX", [&](uint32_t uid) { return on("delete_message", {{"folder", "INBOX"}, {"uid", uid}}); },
         {{"Trash", {}}}},
        {"delete for good", "Trash",
         [&](uint32_t uid) { return on("delete_message", {{"folder", "Trash"}, {"uid", uid}}); },
         {}},
        {"flag", "INBOX",
         [&](uint32_t uid) {
           return on("set_flag", {{"folder", "INBOX"}, {"uid", uid}, {"flag", "flagged"}, {"on", true}});
         },
         {{"INBOX", {"\\Flagged"}}}},
        {"snooze", "INBOX",
         [&](uint32_t uid) { return on("snooze", {{"folder", "INBOX"}, {"uid", uid}, {"until", later}}); },
         {{"Snoozed", {keyword}}}},
    };
    int n = 0;
    for (const auto& a : actions) {
      for (const std::string other : {"", "moved", "expunged"}) {
        SCOPED_TRACE(a.name + (other.empty() ? "" : ", " + other + " by another program"));
        const std::string subject = "m" + std::to_string(n++);
        rig::append(user, a.folder, mail(subject));
        Json rows = ok("messages", {{"account", id}, {"folder", a.folder}, {"before", 0}, {"limit", 1}}).at("items");
        ASSERT_EQ(rows.size(), 1u);
        const uint32_t uid = rows[0].at("uid");
        if (other == "moved") rig::move_message(user, a.folder, uid, "Elsewhere");
        if (other == "expunged") rig::expunge_message(user, a.folder, uid);
        auto [command, args] = a.command(uid);
        if (other.empty()) {
          ok(command, args);
          EXPECT_EQ(where(subject), a.done);
        } else {
          EXPECT_EQ(fails(command, args), gone);
          const Place left = other == "moved" ? Place{{"Elsewhere", {}}} : Place{};
          EXPECT_EQ(where(subject), left);
        }
      }
    }
    // Every refusal left the session as it was: one sign-in in all.
    EXPECT_EQ(rig::logins(user).size(), 1u);
  }
};

TEST_F(Gone, OnAServerWithMoveAndUidplus) { run({}); }
TEST_F(Gone, OnAServerWithMoveAlone) { run({"UIDPLUS"}); }
TEST_F(Gone, OnAServerWithNeither) { run({"MOVE", "UIDPLUS"}); }

}  // namespace
}  // namespace corvelline::testing
