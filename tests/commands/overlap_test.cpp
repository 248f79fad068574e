// Account commands that overlap one another, through the dispatcher against
// the rig: the outcome must be that of one order or the other, and one
// account must not open more connections than the pool allows.
#include <algorithm>
#include <set>
#include <vector>

#include "fixture.hpp"

namespace corvelline::testing {
namespace {

using namespace std::chrono_literals;

std::string stored(const std::string& id) { return rig::secret_lookup({{"service", "Corvelline"}, {"username", id}}); }

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class OverlapTest : public CommandTest {
 protected:
  // Starts the command on the dispatcher and returns its answer to come.
  std::future<Answer> start(const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    dispatcher_.call(name, std::move(args), [p](Answer a) { p->set_value(std::move(a)); });
    return f;
  }
  static Answer wait(std::future<Answer>& f) {
    if (f.wait_for(120s) != std::future_status::ready) return Answer::failure("no answer");
    return f.get();
  }

  std::vector<std::string> saved_ids() {
    std::vector<std::string> ids;
    for (const auto& a : ok("list_accounts", Json::object())) ids.push_back(a["id"]);
    return ids;
  }
};

// An account change started together with `remove_account` of the same
// account. Whichever runs first, the account ends removed (with no password
// left behind) or, where the change may add it back, present with its
// password; never present without one.
class RemoveRace;
struct RaceCase {
  const char* what;
  // The change's command and arguments for the account `id` of user `u`.
  std::function<std::pair<std::string, Json>(RemoveRace&, const rig::User&, const std::string& id)> change;
  bool may_remain;  // the change run after the removal may add the account again
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

class RemoveRace : public OverlapTest, public ::testing::WithParamInterface<RaceCase> {
 public:
  Json edit(const rig::User& u, const std::string& id) {
    Json input = form(u);
    input["id"] = id;
    input["name"] = "Edited";
    return input;
  }
};

TEST_P(RemoveRace, EndsInOneOrderOrTheOther) {
  const RaceCase& c = GetParam();
  rig::User u = rig::new_user("race-password-1");
  password::set_service_url(rig::https_url() + "/corvelline/password");
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    u.password = rig::current_password(u.name);
    const std::string id = add(u);
    ASSERT_FALSE(id.empty());
    auto [name, args] = c.change(*this, u, id);
    auto changing = start(name, args);
    auto removing = start("remove_account", {{"id", id}});
    Answer removed = wait(removing);
    Answer changed = wait(changing);
    EXPECT_TRUE(removed.ok) << removed.error;
    if (!changed.ok) {
      // A password change the service took says so too.
      EXPECT_TRUE(starts_with(changed.error, "this account was removed in the meantime") ||
                  changed.error == std::string(password::server_took_it) + ": this account was removed in the meantime" ||
                  starts_with(changed.error, "account not found") ||
                  starts_with(changed.error, "no saved password for this account"))
          << changed.error;
    }

    const auto ids = saved_ids();
    const bool present = std::find(ids.begin(), ids.end(), id) != ids.end();
    if (present) {
      EXPECT_TRUE(c.may_remain) << name << " brought the removed account back";
      EXPECT_TRUE(changed.ok);
      EXPECT_EQ(stored(id), rig::current_password(u.name)) << "present without its password";
      ok("remove_account", {{"id", id}});
    } else {
      EXPECT_EQ(stored(id), "") << "removed, but its password stayed";
    }
    EXPECT_FALSE(std::filesystem::exists(config() / "secrets" / id));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RemoveRace,
    ::testing::Values(
        RaceCase{"EditKeepingThePassword",
                 [](RemoveRace& t, const rig::User& u, const std::string& id) {
                   return std::pair<std::string, Json>("save_account",
                                                       {{"input", t.edit(u, id)}, {"password", ""}});
                 },
                 false},
        RaceCase{"EditWithAPassword",
                 [](RemoveRace& t, const rig::User& u, const std::string& id) {
                   return std::pair<std::string, Json>("save_account",
                                                       {{"input", t.edit(u, id)}, {"password", u.password}});
                 },
                 true},
        RaceCase{"SaveNewPassword",
                 [](RemoveRace&, const rig::User& u, const std::string& id) {
                   return std::pair<std::string, Json>("save_new_password",
                                                       {{"account", id}, {"password", u.password}});
                 },
                 false},
        RaceCase{"ChangePassword",
                 [](RemoveRace&, const rig::User& u, const std::string& id) {
                   return std::pair<std::string, Json>(
                       "change_password",
                       {{"account", id}, {"current", u.password}, {"new", u.password == "race-password-1"
                                                                          ? "race-password-2"
                                                                          : "race-password-1"}});
                 },
                 false}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.what); });

// A POP3 listing, which hands out local ids and writes the account's state
// after its network work, started together with `remove_account` of that
// account: once both have answered, the account is gone and so is its state
// file, whichever ran first.
TEST_F(OverlapTest, RemovalDuringAPop3ListingLeavesNoStateFile) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 20, [](size_t i) { return "Subject: note " + std::to_string(i) + "\r\n\r\nbody\r\n"; });
  const Json listing = {{"folder", "INBOX"}, {"before", 0}, {"limit", 50}};
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id = add(u, "pop3");
    ASSERT_FALSE(id.empty());
    Json args = listing;
    args["account"] = id;
    ok("messages", args);
    const auto state = config() / "state" / (id + ".pop3.json");
    ASSERT_TRUE(std::filesystem::exists(state));
    auto listing_again = start("messages", args);
    // The removal lands at a different point of the listing each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (round % 8)));
    auto removing = start("remove_account", {{"id", id}});
    Answer removed = wait(removing);
    Answer listed = wait(listing_again);
    EXPECT_TRUE(removed.ok) << removed.error;
    if (!listed.ok) {
      EXPECT_TRUE(starts_with(listed.error, "account not found") ||
                  starts_with(listed.error, "no saved password for this account"))
          << listed.error;
    }
    EXPECT_TRUE(saved_ids().empty());
    EXPECT_FALSE(std::filesystem::exists(state)) << "the listing wrote the state of a removed account";
    if (HasFailure()) break;
  }
}

TEST_F(OverlapTest, NewAccountsSavedAtOnceGetAnIdEach) {
  rig::User u = rig::new_user();
  constexpr int n = 10;
  std::vector<std::future<Answer>> saving;
  for (int i = 0; i < n; ++i) saving.push_back(start("save_account", {{"input", form(u)}, {"password", u.password}}));
  std::set<std::string> answered;
  for (auto& f : saving) {
    Answer a = wait(f);
    ASSERT_TRUE(a.ok) << a.error;
    answered.insert(a.value["id"].get<std::string>());
  }
  const std::string base = u.name + "-example-org";
  std::set<std::string> expected{base};
  for (int i = 2; i <= n; ++i) expected.insert(base + "-" + std::to_string(i));
  EXPECT_EQ(answered, expected);
  const auto ids = saved_ids();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected);
  EXPECT_EQ(ids.size(), expected.size());
  for (const auto& id : expected) EXPECT_EQ(stored(id), u.password) << id;
}

TEST_F(OverlapTest, ABurstOnOneAccountStaysWithinTheSessionBound) {
  rig::User u = rig::new_user();
  // Enough mail that each search keeps its session a while.
  rig::seed(u, "INBOX", 2000, [](size_t i) {
    return "Subject: note " + std::to_string(i) + "\r\n\r\n" + std::string(2000, 'x') + "\r\n";
  });
  const std::string id = add(u);
  constexpr int n = 200;
  std::vector<std::future<Answer>> running;
  for (int i = 0; i < n; ++i)
    running.push_back(start("search", {{"account", id}, {"folder", "INBOX"}, {"query", "needle"}}));

  int most = 0;
  auto all_answered = [&] {
    return std::all_of(running.begin(), running.end(), [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
  };
  while (!all_answered()) most = std::max(most, rig::connections(u));
  int failed = 0;
  std::string first_error;
  for (auto& f : running) {
    Answer a = wait(f);
    if (!a.ok && failed++ == 0) first_error = a.error;
  }
  EXPECT_EQ(failed, 0) << first_error;
  EXPECT_GT(most, 0);
  EXPECT_LE(most, static_cast<int>(imap::Pool::max_sessions));
  EXPECT_LE(rig::connections(u), static_cast<int>(imap::Pool::max_sessions));
}

}  // namespace
}  // namespace corvelline::testing
