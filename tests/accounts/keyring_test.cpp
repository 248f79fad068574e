// Passwords in the rig's gnome-keyring, reached over its private session
// bus.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "accounts/keyring.hpp"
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

// Counts GLib's warnings and criticals, from any thread, while it lives.
class GlibComplaints {
 public:
  GlibComplaints() { previous_ = g_log_set_default_handler(&GlibComplaints::count, this); }
  ~GlibComplaints() { g_log_set_default_handler(previous_, nullptr); }
  int seen() const { return seen_; }
  std::string first() const {
    std::lock_guard hold(mu_);
    return first_;
  }

 private:
  static void count(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
    auto* me = static_cast<GlibComplaints*>(self);
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return;
    if (me->seen_++ == 0) {
      std::lock_guard hold(me->mu_);
      me->first_ = std::string(domain ? domain : "") + ": " + (message ? message : "");
    }
  }
  GLogFunc previous_ = nullptr;
  std::atomic<int> seen_{0};
  mutable std::mutex mu_;
  std::string first_;
};

// Calls from many threads at once: some on an entry of their own, which
// must read back exactly what they stored, and some setting, reading and
// deleting one shared entry, as overlapping saves and removals of one
// account do. GLib must not complain about any of it.
TEST_F(KeyringTest, ManyThreadsAtOnce) {
  GlibComplaints complaints;
  constexpr int threads = 32, rounds = 10;
  std::atomic<int> crossed{0}, failed{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      const std::string mine = id + "-t" + std::to_string(t);
      for (int r = 0; r < rounds; ++r) {
        const std::string secret = "secret " + std::to_string(t) + "/" + std::to_string(r);
        try {
          switch (t % 4) {
            case 0:
              store_password(mine, secret);
              if (password(mine) != secret) ++crossed;
              break;
            case 1:
              keyring::set("Corvelline", id, secret);
              break;
            case 2:
              (void)keyring::get("Corvelline", id);
              break;
            case 3:
              keyring::remove("Corvelline", id);
              break;
          }
        } catch (const Error& e) {
          // Only the shared entry may be missing when read or deleted.
          if (t % 4 == 0 || err(e) != "No matching entry found in secure storage") ++failed;
        }
      }
      if (t % 4 == 0) {
        try {
          keyring::remove("Corvelline", mine);
        } catch (const Error&) {
          ++failed;
        }
      }
    });
  }
  for (auto& t : running) t.join();
  EXPECT_EQ(complaints.seen(), 0) << complaints.first();
  EXPECT_EQ(crossed, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(fs::exists(dir() / "secrets")) << "a store call failed over to the file";
  try {
    keyring::remove("Corvelline", id);
  } catch (const Error&) {
  }
}

}  // namespace
}  // namespace corvelline::accounts::testing
