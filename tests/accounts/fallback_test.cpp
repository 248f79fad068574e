// Passwords with no session bus at all: the owner-only fallback files.
#include <sys/stat.h>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "fixture.hpp"

namespace corvelline::accounts::testing {
namespace {

const std::string kMissing = "no saved password for this account - edit the account and enter it again: ";
const std::string kNoStore = "Couldn't access platform secure storage: ";

std::string password_error(const std::string& id) {
  try {
    return "(read) " + password(id);
  } catch (const Error& e) {
    return err(e);
  }
}

TEST_F(AccountsTest, WithoutAStoreThePasswordGoesToAnOwnerOnlyFile) {
  const std::string pw = "  pässword with blanks\n";
  upsert(sample("a"), pw);
  fs::path file = dir() / "secrets" / "a";
  EXPECT_EQ(mode(dir() / "secrets"), 0700u);
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(read(file), pw);
  EXPECT_EQ(password("a"), pw);
  EXPECT_EQ(get("a"), sample("a"));
  // Only the file itself is in the folder: the temporary file was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir() / "secrets"), fs::directory_iterator()), 1);

  // An empty password keeps the saved one.
  upsert(sample("a"), "");
  EXPECT_EQ(password("a"), pw);
}

TEST_F(AccountsTest, FallbackFilesAreReadExactly) {
  write(dir() / "secrets" / "nl", "edited by hand\n");
  write(dir() / "secrets" / "empty", "");
  write(dir() / "secrets" / "latin1", "caf\xe9");
  EXPECT_EQ(password("nl"), "edited by hand\n");
  EXPECT_EQ(password("empty"), "");

  // Not UTF-8 counts as missing, and so does no file: the store's failure
  // is what the user reads.
  for (std::string id : {"latin1", "nothing"}) {
    std::string text = password_error(id);
    EXPECT_EQ(text.rfind(kMissing + kNoStore, 0), 0u) << text;
  }
}

TEST_F(AccountsTest, EveryWriteLeavesTheFileOwnerOnly) {
  fs::create_directories(dir() / "secrets");
  ::chmod((dir() / "secrets").c_str(), 0755);
  write(dir() / "secrets" / "a", "old");
  ::chmod((dir() / "secrets" / "a").c_str(), 0644);
  store_password("a", "new");
  EXPECT_EQ(mode(dir() / "secrets"), 0700u);
  EXPECT_EQ(mode(dir() / "secrets" / "a"), 0600u);
  EXPECT_EQ(password("a"), "new");
}

TEST_F(AccountsTest, FallbackFileIsNeverFollowedThroughALink) {
  fs::path target = root / "elsewhere";
  write(target, "someone else's text");
  fs::create_directories(dir() / "secrets");
  fs::create_symlink(target, dir() / "secrets" / "a");

  // Reading: the link counts as no file.
  std::string text = password_error("a");
  EXPECT_EQ(text.rfind(kMissing + kNoStore, 0), 0u) << text;

  // Writing: the link is replaced by a file of our own; its target is
  // untouched.
  store_password("a", "mine");
  EXPECT_EQ(read(target), "someone else's text");
  EXPECT_FALSE(fs::is_symlink(dir() / "secrets" / "a"));
  EXPECT_EQ(mode(dir() / "secrets" / "a"), 0600u);
  EXPECT_EQ(password("a"), "mine");
}

TEST_F(AccountsTest, StoreAndFileBothFailing) {
  write(config, "not a folder");
  try {
    store_password("a", "pw");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "could not save the password: Not a directory");
  }
  try {
    upsert(sample("a"), "pw");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "could not save the accounts: Not a directory");
  }
  // A read makes no folder: there is no file, and the store's failure is
  // what the user reads.
  EXPECT_EQ(password_error("a").rfind(kMissing + kNoStore, 0), 0u);
}

TEST_F(AccountsTest, RemoveSucceedsWhenTheStoreCannotBeReached) {
  upsert(sample("a"), "pw");
  write(dir() / "state" / "a.pop3.json", "{}");
  remove("a");
  EXPECT_TRUE(load().empty());
  EXPECT_FALSE(fs::exists(dir() / "secrets" / "a"));
  EXPECT_FALSE(fs::exists(dir() / "state" / "a.pop3.json"));
}

}  // namespace
}  // namespace corvelline::accounts::testing
