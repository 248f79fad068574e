// The account file and the password files on a disk that takes no writes,
// with no credential store: reads read and write nothing; a write that
// fails leaves what was saved before, whole.
#include <algorithm>
#include <functional>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "commands/commands.hpp"
#include "disks.hpp"
#include "fixture.hpp"

namespace corvelline::accounts::testing {
namespace {

[[maybe_unused]] const bool mounts = corvelline::testing::own_mounts();

using corvelline::testing::ReadOnly;
using corvelline::testing::SmallDisk;

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return err(e);
  }
  return "(done)";
}

std::string list_accounts_text() { return dump(commands::list_accounts(Args("list_accounts", Json::object()))); }

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(AccountsTest, AReadOnlyConfigurationIsReadWithoutAWrite) {
  // A home that has never had the configuration folder: nothing saved.
  fs::create_directories(config);
  {
    ReadOnly read_only(config);
    if (!read_only.refuses()) GTEST_SKIP() << "root without a mount namespace of its own: nothing refuses a write";
    EXPECT_EQ(list_accounts_text(), "[]");
    EXPECT_EQ(new_id("ann@example.org"), "ann-example-org");
    EXPECT_EQ(error_of([] { password("a"); }).rfind("no saved password for this account", 0), 0u);
    EXPECT_EQ(error_of([] { save_all({}); }), "could not save the accounts: " + read_only.words());
  }

  // Saved accounts and their password files are read as they are.
  upsert(sample("a"), "pw");
  ReadOnly read_only(config);
  EXPECT_EQ(load(), std::vector<Account>{sample("a")});
  EXPECT_EQ(password("a"), "pw");
}

// A password longer than the room left: the write stops half-way, and the
// file keeps the password saved before, whole, with nothing beside it.
TEST_F(AccountsTest, APasswordWriteThatRunsOutOfRoomKeepsTheOldOne) {
  SmallDisk disk(config);
  upsert(sample("a"), "old password");
  disk.fill(4096);
  for (const auto& write : std::vector<std::function<void()>>{
           [] { upsert(sample("a"), std::string(10000, 'n')); },
           [] { store_password("a", std::string(10000, 'n')); },
       }) {
    EXPECT_EQ(error_of(write), "could not save the password: " + disk.full());
    EXPECT_EQ(password("a"), "old password");
    EXPECT_EQ(names(dir() / "secrets"), std::vector<std::string>{"a"});
    EXPECT_EQ(mode(dir() / "secrets" / "a"), 0600u);
  }
}

}  // namespace
}  // namespace corvelline::accounts::testing
