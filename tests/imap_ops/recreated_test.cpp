// A folder deleted and made again under its name, where the uids of the old
// list name new messages: nothing is touched by an old uid until the folder
// has been listed again.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "imap/listed.hpp"

namespace corvelline::testing {
namespace {

class Recreated : public OpsTest {
 protected:
  Json page(const std::string& folder) {
    return ok("messages", {{"account", id}, {"folder", folder}, {"before", 0}, {"limit", 50}});
  }
};

TEST_F(Recreated, OldUidsTouchNothingUntilTheFolderIsListedAgain) {
  const std::string recreated(imap::recreated);
  rig::append(user, "Box", mail("alpha"));
  rig::append(user, "Box", mail("beta"));
  rig::create_folder(user, "Elsewhere");
  save(user);
  EXPECT_EQ(uids(page("Box")["items"]), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(ok("search", {{"account", id}, {"folder", "Box"}, {"query", "beta"}}).size(), 1u);

  // Another client deletes the folder and makes it again: the new messages
  // carry the old uids.
  rig::delete_folder(user, "Box");
  ASSERT_EQ(rig::append(user, "Box", mail("gamma")), 1u);
  ASSERT_EQ(rig::append(user, "Box", mail("delta")), 2u);

  const Json old_row = {{"account", id}, {"folder", "Box"}, {"uid", 2}};
  auto with = [&](Json more) {
    Json args = old_row;
    args.update(more);
    return args;
  };
  struct Case {
    std::string command;
    Json args;
  };
  const std::vector<Case> cases = {
      {"open_message", old_row},
      {"save_attachment", with({{"index", 0}})},
      {"set_flag", with({{"flag", "seen"}, {"on", true}})},
      {"set_flag", with({{"flag", "flagged"}, {"on", true}})},
      {"move_message", with({{"target", "Elsewhere"}})},
      {"delete_message", old_row},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.command, c.args), recreated) << c.command;
  EXPECT_EQ(subjects("Box"), (std::vector<std::string>{"gamma", "delta"}));
  for (const auto& m : rig::messages(user, "Box")) EXPECT_TRUE(m.flags.empty()) << m.uid;
  EXPECT_TRUE(rig::messages(user, "Elsewhere").empty());
  EXPECT_TRUE(rig::messages(user, "Trash").empty());

  // The first list after the change says so once; the list asked again
  // answers, and its uids work.
  EXPECT_EQ(fails("messages", {{"account", id}, {"folder", "Box"}, {"before", 0}, {"limit", 50}}), recreated);
  EXPECT_EQ(uids(page("Box")["items"]), (std::vector<uint32_t>{2, 1}));
  ok("delete_message", old_row);
  EXPECT_EQ(subjects("Box"), (std::vector<std::string>{"gamma"}));
  EXPECT_EQ(subjects("Trash"), (std::vector<std::string>{"delta"}));

  // A search notes the folder like a list does.
  rig::delete_folder(user, "Box");
  rig::append(user, "Box", mail("epsilon"));
  EXPECT_EQ(fails("set_flag", with({{"uid", 1}, {"flag", "seen"}, {"on", true}})), recreated);
  EXPECT_EQ(fails("search", {{"account", id}, {"folder", "Box"}, {"query", "epsilon"}}), recreated);
  EXPECT_EQ(ok("search", {{"account", id}, {"folder", "Box"}, {"query", "epsilon"}}).size(), 1u);
  ok("set_flag", with({{"uid", 1}, {"flag", "seen"}, {"on", true}}));
  EXPECT_EQ(rig::messages(user, "Box").at(0).flags, std::vector<std::string>{"\\Seen"});

  // A new password (which forgets the account's sessions) reaches the same
  // mail: the old uid is still refused.
  rig::delete_folder(user, "Box");
  rig::append(user, "Box", mail("zeta"));
  pool.forget(id);
  EXPECT_EQ(fails("set_flag", with({{"uid", 1}, {"flag", "flagged"}, {"on", true}})), recreated);
  EXPECT_EQ(rig::messages(user, "Box").at(0).flags, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvelline::testing
