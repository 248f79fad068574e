// Passwords in the rig's gnome-keyring, reached over its private session
// bus.
#include <unistd.h>

#include <random>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "fixture.hpp"
#include "rig.hpp"

namespace corvelline::accounts::testing {
namespace {

const std::string kMissing = "no saved password for this account - edit the account and enter it again: ";

class KeyringTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    rig::use_keyring();
    // The keyring is shared by every test process of the run.
    id = "kr-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}() % 1000000);
  }

  static std::string lookup(const std::string& service, const std::string& user) {
    return rig::secret_lookup({{"service", service}, {"username", user}});
  }

  std::string password_error() {
    try {
      return "(read) " + password(id);
    } catch (const Error& e) {
      return err(e);
    }
  }

  std::string id;
};

TEST_F(KeyringTest, TheStoreHoldsThePasswordExactlyAndNoFileIsWritten) {
  const std::string pw = " pässword\twith blanks \n";
  upsert(sample(id), pw);
  EXPECT_EQ(lookup("Corvelline", id), pw);
  EXPECT_EQ(password(id), pw);
  EXPECT_FALSE(fs::exists(dir() / "secrets" / id));
  EXPECT_EQ(get(id).id, id);

  // An empty password keeps the stored one; a new one replaces it.
  upsert(sample(id), "");
  EXPECT_EQ(password(id), pw);
  upsert(sample(id), "second");
  EXPECT_EQ(password(id), "second");
}

TEST_F(KeyringTest, APasswordUnderTheEarlierServiceNameIsMoved) {
  rig::secret_store({{"service", "Pellmore Mail"}, {"username", id}}, "earlier", "earlier-pw");
  EXPECT_EQ(password(id), "earlier-pw");
  EXPECT_EQ(lookup("Corvelline", id), "earlier-pw");
  EXPECT_EQ(lookup("Pellmore Mail", id), "");
  EXPECT_EQ(password(id), "earlier-pw");
  EXPECT_FALSE(fs::exists(dir() / "secrets" / id));
}

TEST_F(KeyringTest, AFallbackFileGoesOnceTheStoreTakesThePassword) {
  write(dir() / "secrets" / id, "stale");
  store_password(id, "fresh");
  EXPECT_FALSE(fs::exists(dir() / "secrets" / id));
  EXPECT_EQ(password(id), "fresh");

  // A file put back by hand is not read while the store answers.
  write(dir() / "secrets" / id, "stale");
  EXPECT_EQ(password(id), "fresh");
}

TEST_F(KeyringTest, NoPasswordAnywhere) {
  EXPECT_EQ(password_error(), kMissing + "No matching entry found in secure storage");
}

TEST_F(KeyringTest, AStoredSecretThatIsNotUtf8) {
  rig::secret_store({{"service", "Corvelline"}, {"username", id}}, "binary", "\xff\xfe");
  EXPECT_EQ(password_error(), kMissing + "Data is not UTF-8 encoded");
  // The fallback file is the next source.
  write(dir() / "secrets" / id, "from file");
  EXPECT_EQ(password(id), "from file");
}

TEST_F(KeyringTest, RemoveDeletesTheCurrentEntryOnly) {
  upsert(sample(id), "pw");
  rig::secret_store({{"service", "Pellmore Mail"}, {"username", id}}, "earlier", "earlier-pw");
  remove(id);
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(lookup("Corvelline", id), "");
  EXPECT_EQ(lookup("Pellmore Mail", id), "earlier-pw");
}

}  // namespace
}  // namespace corvelline::accounts::testing
