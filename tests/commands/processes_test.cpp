// Two copies of the program on one configuration folder, saving accounts at
// the same time: every account each of them saved stays saved.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.hpp"
#include "rig_util.hpp"

namespace corvelline::testing {
namespace {

// ---- a second copy of the program ----------------------------------------
// This executable started again with CORVELLINE_SAVE_COUNT set is one more
// copy of the program: before any test runs, it adds that many accounts of
// the rig user CORVELLINE_SAVE_USER (password CORVELLINE_SAVE_PASSWORD)
// through `save_account`, one after another, starting at the copies' common
// start time; prints one line "saved <id>" or "failed <text>" per account
// and exits. Configuration
// folder, keyring and rig come from the inherited environment.
class SavingCopy : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* count = std::getenv("CORVELLINE_SAVE_COUNT");
    if (!count) return;
    rig::trust_test_ca();
    rig::use_keyring();
    const std::string user = std::getenv("CORVELLINE_SAVE_USER");
    const Json input = {{"name", "Copy"},
                        {"email", user + "@example.org"},
                        {"username", user},
                        {"protocol", "imap"},
                        {"imap_host", rig::host},
                        {"imap_port", rig::imap_tls_port()},
                        {"incoming_security", "tls"},
                        {"smtp_host", rig::host},
                        {"smtp_port", rig::smtp_starttls().port},
                        {"smtp_security", "starttls"}};
    imap::Pool pool;
    Tasks tasks;
    Dispatcher dispatcher{pool, tasks};
    rig::util::wait_for_copy_start();
    for (int i = 0; i < std::stoi(count); ++i) {
      std::promise<Answer> done;
      auto answer = done.get_future();
      dispatcher.call("save_account", {{"input", input}, {"password", std::getenv("CORVELLINE_SAVE_PASSWORD")}},
                      [&done](Answer a) { done.set_value(std::move(a)); });
      if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::cout << "failed no answer" << std::endl;
        break;
      }
      Answer a = answer.get();
      std::cout << (a.ok ? "saved " + a.value.value("id", "") : "failed " + a.error) << std::endl;
    }
    std::_Exit(0);
  }
};
[[maybe_unused]] ::testing::Environment* const saving_copy = ::testing::AddGlobalTestEnvironment(new SavingCopy);

using TwoCopies = CommandTest;

// Both copies add accounts of one address at once, so they also compete
// for the ids ("x", "x-2", ...): 20 saves answered, 20 accounts with
// distinct ids and a password each.
TEST_F(TwoCopies, SavingAtOnceKeepsEveryAccount) {
  const rig::User u = rig::new_user();
  std::set<std::string> answered;
  for (const rig::util::Output& out :
       rig::util::run_copies("TwoCopies.*", 2,
                             {"CORVELLINE_SAVE_COUNT=10", "CORVELLINE_SAVE_USER=" + u.name,
                              "CORVELLINE_SAVE_PASSWORD=" + u.password})) {
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("saved "))
        EXPECT_TRUE(answered.insert(line.substr(6)).second) << "two copies were given the id " << line.substr(6);
      else if (line.starts_with("failed "))
        ADD_FAILURE() << line;
    }
    EXPECT_EQ(out.status, 0) << out.err;
  }
  EXPECT_EQ(answered.size(), 20u);

  std::set<std::string> saved;
  for (const auto& a : ok("list_accounts", Json::object())) saved.insert(a["id"].get<std::string>());
  EXPECT_EQ(saved, answered);
  for (const std::string& id : saved)
    EXPECT_EQ(rig::secret_lookup({{"service", "Corvelline"}, {"username", id}}), u.password) << id;
}

}  // namespace
}  // namespace corvelline::testing
