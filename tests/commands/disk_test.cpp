// Account and password commands on a configuration folder whose disk is
// full or read-only, with the rig's credential store and without one: what
// the user is told, and what the servers, the store and the files hold
// afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "disks.hpp"
#include "fixture.hpp"

namespace corvelline::testing {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const bool mounts = own_mounts();

enum class Store { keyring, none };

void PrintTo(Store s, std::ostream* os) { *os << (s == Store::keyring ? "keyring" : "no store"); }

// The configuration folder on a small disk of its own.
class DiskTest : public CommandTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    if (!keyring()) rig::no_keyring();
    disk_.emplace(dir_);
    password::set_service_url(rig::https_url() + "/corvelline/password");
  }
  void TearDown() override {
    disk_.reset();
    password::set_service_url("");
    CommandTest::TearDown();
  }

  bool keyring() const { return GetParam() == Store::keyring; }

  // The password saved for the account: the store's entry, else its file
  // ("" for none).
  std::string saved(const std::string& id) {
    if (keyring()) return rig::secret_lookup({{"service", "Corvelline"}, {"username", id}});
    return file(config() / "secrets" / id);
  }

  // Every file of the configuration folder with what it holds.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(config()))
      if (e.is_regular_file()) out[std::filesystem::relative(e.path(), config()).string()] = file(e.path());
    return out;
  }

  std::future<Answer> start(const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    dispatcher_.call(name, std::move(args), [p](Answer a) { p->set_value(std::move(a)); });
    return f;
  }

  Json change(const std::string& id, const std::string& current, const std::string& next) {
    return {{"account", id}, {"current", current}, {"new", next}};
  }

  // The form of the saved account `id` of user `u`, with another name.
  Json edited(const rig::User& u, const std::string& id) {
    Json input = form(u);
    input["id"] = id;
    input["name"] = "Edited";
    return input;
  }

  std::optional<SmallDisk> disk_;
};

INSTANTIATE_TEST_SUITE_P(Stores, DiskTest, ::testing::Values(Store::keyring, Store::none),
                         [](const auto& info) { return info.param == Store::keyring ? "Keyring" : "NoStore"; });

// A full disk: where the new password can be kept (the store), the change
// holds whole, since nothing on the disk has to change; where it cannot (the
// password file), the command is refused before the server is asked and
// everything stays as it was.
TEST_P(DiskTest, NewPasswordOnAFullDisk) {
  struct Case {
    const char* command;
    bool through_the_service;  // else changed elsewhere beforehand
  } cases[] = {{"change_password", true}, {"save_new_password", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    rig::User u = rig::new_user("old-password-1");
    const std::string id = add(u);
    if (!c.through_the_service) rig::set_password(u.name, "new-password-2");
    const Json args = c.through_the_service ? change(id, "old-password-1", "new-password-2")
                                            : Json{{"account", id}, {"password", "new-password-2"}};
    const auto before = snapshot();
    disk_->fill();
    const Answer a = call(c.command, args);
    EXPECT_EQ(snapshot(), before);
    if (keyring()) {
      EXPECT_TRUE(a.ok) << a.error;
      EXPECT_EQ(saved(id), "new-password-2");
    } else {
      EXPECT_EQ(a.error, "could not save the password: " + disk_->full());
      EXPECT_EQ(saved(id), "old-password-1");
      if (c.through_the_service) {
        EXPECT_TRUE(rig::form_requests(u.name).empty()) << "the service was asked";
        EXPECT_EQ(rig::current_password(u.name), "old-password-1");
      }
      // With room again, the same change holds.
      disk_->free();
      EXPECT_TRUE(ok(c.command, args).is_null());
      EXPECT_EQ(saved(id), "new-password-2");
    }
    disk_->free();
    EXPECT_EQ(rig::current_password(u.name), "new-password-2");
    // The account signs in with what was kept.
    ok("folders", {{"account", id}});
  }
}

// The service takes the new password, and then the configuration folder
// takes no writes: another change holds the account file while the service
// answers, and the folder is read-only before it lets go.
TEST_P(DiskTest, TheServerTookTheNewPasswordButTheFolderTakesNoWrites) {
  rig::User u = rig::new_user("old-password-1");
  const std::string id = add(u);
  const auto before = snapshot();
  std::optional<ReadOnly> read_only;
  std::future<Answer> changing;
  {
    const int held = ::open((config() / "accounts.json.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    changing = start("change_password", change(id, "old-password-1", "new-password-2"));
    for (int i = 0; i < 200 && rig::form_requests(u.name).empty(); ++i) std::this_thread::sleep_for(50ms);
    read_only.emplace(config());
    ::close(held);
  }
  if (!read_only->refuses()) GTEST_SKIP() << "root without a mount namespace of its own: nothing refuses a write";
  ASSERT_EQ(changing.wait_for(60s), std::future_status::ready);
  const Answer a = changing.get();
  EXPECT_EQ(rig::current_password(u.name), "new-password-2");
  auto after = snapshot();
  if (!keyring()) {
    // What was written before the service was asked cannot be taken away
    // either; it is no account's password.
    const auto pending = std::find_if(after.begin(), after.end(), [&](const auto& f) {
      return f.first.starts_with("secrets/" + id + ".pending-");
    });
    ASSERT_NE(pending, after.end());
    EXPECT_EQ(pending->second, "new-password-2");
    after.erase(pending);
  }
  EXPECT_EQ(after, before);
  if (keyring()) {
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_EQ(saved(id), "new-password-2");
    ok("folders", {{"account", id}});
    return;
  }
  EXPECT_EQ(a.error, "the server has the new password but it could not be saved here: could not save the password: " +
                         read_only->words());
  EXPECT_EQ(saved(id), "old-password-1");

  // Once the folder takes writes again, the password the server has is
  // entered; nothing of the change that failed is left once the account goes.
  read_only.reset();
  EXPECT_TRUE(ok("save_new_password", {{"account", id}, {"password", "new-password-2"}}).is_null());
  EXPECT_EQ(saved(id), "new-password-2");
  ok("folders", {{"account", id}});
  ok("remove_account", {{"id", id}});
  EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"accounts.json", "[]"}, {"accounts.json.lock", ""}}));
}

// A save refused for want of room for the account file takes back what it
// wrote: no password of an account that was not added, the old password of
// an account whose edit was refused.
TEST_P(DiskTest, ARefusedSaveLeavesNothingBehind) {
  rig::User u = rig::new_user("old-password-1");
  const std::string id = add(u);
  rig::set_password(u.name, "new-password-2");
  const Json edit = edited(u, id);
  const struct {
    const char* what;
    Json input;
  } cases[] = {{"a new account", form(u)}, {"an edit with a new password", edit}};
  const auto before = snapshot();
  // Room for a password file (a page), none for the account file.
  disk_->fill(keyring() ? 0 : 100);
  for (const auto& c : cases) {
    EXPECT_EQ(fails("save_account", {{"input", c.input}, {"password", "new-password-2"}}),
              "could not save the accounts: " + disk_->full())
        << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
    EXPECT_EQ(saved(id), "old-password-1") << c.what;
    EXPECT_EQ(saved(id + "-2"), "") << c.what;
  }
  disk_->free();
  ok("save_account", {{"input", edit}, {"password", "new-password-2"}});
  EXPECT_EQ(saved(id), "new-password-2");
  ok("folders", {{"account", id}});
}

// A read-only configuration folder: every list and open works as before;
// what would change something says what could not be kept.
TEST_P(DiskTest, AReadOnlyFolderIsReadAsItIs) {
  rig::User u = rig::new_user();
  for (const char* subject : {"first", "second"})
    rig::append(u, "INBOX", std::string("Subject: ") + subject + "\r\n\r\nbody\r\n");
  const std::string imap = add(u);
  const std::string pop = add(u, "pop3");
  auto listing = [](const std::string& id) {
    return Json{{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}};
  };
  auto opening = [](const std::string& id, uint32_t uid, bool mark) {
    return Json{{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"markRead", mark}};
  };
  const auto pop_rows = ok("messages", listing(pop))["items"];
  ASSERT_EQ(pop_rows.size(), 2u);
  const uint32_t read_one = pop_rows[0]["uid"], unread_one = pop_rows[1]["uid"];
  ok("open_message", opening(pop, read_one, true));
  const auto before = snapshot();

  ReadOnly read_only(config());
  if (!read_only.refuses()) GTEST_SKIP() << "root without a mount namespace of its own: nothing refuses a write";
  EXPECT_EQ(ok("list_accounts", Json::object()).size(), 2u);
  for (const std::string& id : {imap, pop}) {
    SCOPED_TRACE(id);
    ok("folders", {{"account", id}});
    const Json rows = ok("messages", listing(id))["items"];
    ASSERT_EQ(rows.size(), 2u);
    ok("open_message", opening(id, rows[1]["uid"], false));
    ok("unread", {{"account", id}, {"folder", "INBOX"}});
  }
  EXPECT_EQ(ok("open_message", opening(pop, read_one, true))["subject"], "second");

  const struct {
    const char* command;
    Json args;
    std::string error;
  } writes[] = {
      {"set_flag", {{"account", pop}, {"folder", "INBOX"}, {"uid", unread_one}, {"flag", "seen"}, {"on", true}},
       "could not save the read marks: "},
      {"open_message", opening(pop, unread_one, true), "could not save the read marks: "},
      {"save_account", {{"input", edited(u, imap)}, {"password", ""}}, "could not save the accounts: "},
      {"remove_account", {{"id", pop}}, "could not save the accounts: "},
  };
  for (const auto& w : writes) EXPECT_EQ(fails(w.command, w.args), w.error + read_only.words()) << w.command;
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace corvelline::testing
