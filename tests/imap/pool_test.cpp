// The session pool against the rig's Dovecot, with accounts saved in a
// configuration folder of the test's own.
#include "imap/pool.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "accounts/account.hpp"
#include "accounts/store.hpp"
#include "base/error.hpp"
#include "commands.hpp"
#include "failure.hpp"
#include "rig.hpp"

namespace corvelline::imap {
namespace {

using namespace std::chrono_literals;
using S = rig::Script;

using testing::failure;

// Waits for the server to see `n` connections of the user.
int settle(const rig::User& user, int n) {
  int now = rig::connections(user);
  for (int i = 0; i < 200 && now != n; ++i) {
    std::this_thread::sleep_for(25ms);
    now = rig::connections(user);
  }
  return now;
}

class ImapPool : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    rig::no_keyring();  // passwords go to the fallback files
    char tmpl[] = "/tmp/cvl-pool-XXXXXX";
    config_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  // Saves an account for the user on the rig's TLS port; returns its id.
  std::string save(const rig::User& user, uint16_t port = 0, const std::string& password = "") {
    accounts::Account a;
    a.id = "acct-" + std::to_string(++n_);
    a.email = user.name + "@example.org";
    a.username = user.name;
    a.imap_host = "localhost";
    a.imap_port = port ? port : rig::imap_tls_port();
    a.incoming_security = accounts::Security::tls;
    a.smtp_host = "localhost";
    a.smtp_port = 1;
    accounts::upsert(a, password.empty() ? user.password : password);
    return a.id;
  }

  Pool pool_;
  std::string config_;
  int n_ = 0;
};

TEST_F(ImapPool, TheIdleSessionIsReusedAfterOneNoop) {
  rig::User user = rig::new_user();
  rig::record_commands(user);
  const std::string id = save(user);
  for (int op = 0; op < 2; ++op) {
    Session s = pool_.take(id);
    s.select("INBOX");
    pool_.give_back(id, std::move(s));
    EXPECT_EQ(settle(user, 1), 1);
  }
  pool_.forget(id);
  EXPECT_EQ(settle(user, 0), 0);
  // One session: its tags go on, so there was one LOGIN (tag a1, not recorded).
  EXPECT_EQ(sent(user),
            "a2 SELECT \"INBOX\"\r\na3 NOOP\r\na4 SELECT \"INBOX\"\r\na5 LOGOUT\r\n");
}

TEST_F(ImapPool, ASessionTheServerDroppedIsReplaced) {
  rig::User user = rig::new_user();
  rig::append(user, "INBOX", "Subject: x\r\n\r\ny\r\n");
  const std::string id = save(user);
  pool_.give_back(id, pool_.take(id));
  rig::kick(user);
  ASSERT_EQ(rig::connections(user), 0);
  Session s = pool_.take(id);
  EXPECT_EQ(s.select("INBOX").exists, 1u);
  pool_.give_back(id, std::move(s));
  EXPECT_EQ(settle(user, 1), 1);
}

TEST_F(ImapPool, TakeSelectedWritesTheSelectWithTheNoopAndOutlivesADroppedSession) {
  rig::User user = rig::new_user();
  rig::append(user, "INBOX", "Subject: x\r\n\r\ny\r\n");
  rig::record_commands(user);
  const std::string id = save(user);
  for (int op = 0; op < 3; ++op) {
    if (op == 2) {
      rig::kick(user);
      ASSERT_EQ(rig::connections(user), 0);
    }
    auto [s, box] = pool_.take_selected(id, "INBOX");
    EXPECT_EQ(box.exists, 1u);
    pool_.give_back(id, std::move(s));
    EXPECT_EQ(settle(user, 1), 1);
  }
  EXPECT_TRUE(failure([&] { pool_.take_selected(id, "No such folder"); })
                  .starts_with("no response: Mailbox doesn't exist: No such folder"));
  EXPECT_EQ(failure([&] { pool_.take_selected(id, "line\nbreak"); }),
            "validate: invalid character in input: '\n'");
  EXPECT_EQ(settle(user, 0), 0);  // neither session was given back
  // The second session was signed in after the first was dropped: its
  // SELECT is a2 again. The refused SELECT dropped its session too.
  const std::string log = sent(user);
  EXPECT_NE(log.find("a2 SELECT \"INBOX\"\r\na3 NOOP\r\na4 SELECT \"INBOX\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("a2 SELECT \"INBOX\"\r\na3 NOOP\r\na4 SELECT \"No such folder\"\r\n"), std::string::npos)
      << log;
}

TEST_F(ImapPool, ForgetLogsOutTheIdleSession) {
  rig::User user = rig::new_user();
  rig::record_commands(user);
  const std::string id = save(user);
  pool_.give_back(id, pool_.take(id));
  pool_.forget(id);
  EXPECT_EQ(settle(user, 0), 0);
  pool_.forget(id);  // nothing idle: nothing sent
  EXPECT_EQ(sent(user), "a2 LOGOUT\r\n");
}

TEST_F(ImapPool, ASessionTakenBeforeForgetIsNotGivenBack) {
  rig::User user = rig::new_user();
  rig::record_commands(user);
  const std::string id = save(user);
  Session old = pool_.take(id);
  pool_.forget(id);
  pool_.give_back(id, std::move(old));
  EXPECT_EQ(settle(user, 0), 0);  // closed instead of kept
  Session fresh = pool_.take(id);
  fresh.noop();
  pool_.give_back(id, std::move(fresh));
  EXPECT_EQ(settle(user, 1), 1);
  pool_.forget(id);
  EXPECT_EQ(settle(user, 0), 0);
  // The fresh session signed in anew (its first command after LOGIN is a2).
  EXPECT_EQ(sent(user), "a2 NOOP\r\na3 LOGOUT\r\n");
}

TEST_F(ImapPool, TwoTakesAtOnceUseTwoSessionsAndOneStays) {
  rig::User user = rig::new_user();
  const std::string id = save(user);
  Session first = pool_.take(id);
  Session second = pool_.take(id);
  EXPECT_EQ(settle(user, 2), 2);
  pool_.give_back(id, std::move(first));
  pool_.give_back(id, std::move(second));
  EXPECT_EQ(settle(user, 1), 1);
}

// With every place held, a take waits: a session given back is handed to
// it (no new sign-in), and a session let go frees its place for a new one.
TEST_F(ImapPool, BeyondTheBoundATakeWaitsForASession) {
  rig::User user = rig::new_user();
  const std::string id = save(user);
  std::vector<Session> held;
  for (size_t i = 0; i < Pool::max_sessions; ++i) held.push_back(pool_.take(id));
  const int bound = static_cast<int>(Pool::max_sessions);
  ASSERT_EQ(settle(user, bound), bound);
  const size_t signed_in = rig::logins(user, Pool::max_sessions).size();

  for (const bool give_back : {true, false}) {
    SCOPED_TRACE(give_back ? "given back" : "let go");
    std::promise<Session> taken;
    auto waiting = taken.get_future();
    std::thread taker([&] { taken.set_value(pool_.take(id)); });
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "a take beyond the bound did not wait";
    EXPECT_EQ(rig::connections(user), bound);
    if (give_back)
      pool_.give_back(id, std::move(held.back()));
    held.pop_back();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    taker.join();
    held.push_back(waiting.get());
    EXPECT_EQ(settle(user, bound), bound);
  }
  // One new sign-in: for the place the dropped session freed.
  EXPECT_EQ(rig::logins(user, signed_in + 1).size(), signed_in + 1);
}

TEST_F(ImapPool, TakeFailsWithTheStepThatFailed) {
  rig::User user = rig::new_user();
  EXPECT_EQ(failure([&] { pool_.take("no-such-account"); }), "account not found");
  const std::string id = save(user, 0, "not-the-password");
  EXPECT_EQ(failure([&] { pool_.take(id); }),
            "sign-in refused: no response: [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST_F(ImapPool, ANoopAnsweredWithBadStillCountsAsAlive) {
  rig::User user = rig::new_user();
  S script({S::send("* OK hi\r\n"), S::expect_tagged("LOGIN"), S::tagged("OK in\r\n"), S::expect_tagged("NOOP"),
            S::tagged("BAD not today\r\n"), S::expect_tagged("SELECT"), S::tagged("OK selected\r\n"),
            // Both lines come before any answer: the SELECT does not wait for the NOOP's.
            S::expect_tagged("NOOP"), S::expect_tagged("SELECT"), S::send("a4 BAD not today\r\na5 OK selected\r\n")},
           S::Tls::implicit);
  const std::string id = save(user, script.port());
  pool_.give_back(id, pool_.take(id));
  Session s = pool_.take(id);
  s.select("INBOX");
  pool_.give_back(id, std::move(s));
  pool_.take_selected(id, "INBOX");  // the same with the SELECT written at once
  EXPECT_EQ(script.finish(), "");
  EXPECT_EQ(script.accepted(), 1);
}

TEST_F(ImapPool, ForgetDoesNotWaitLongForLogout) {
  rig::User user = rig::new_user();
  S script({S::send("* OK hi\r\n"), S::expect_tagged("LOGIN"), S::tagged("OK in\r\n"), S::expect_tagged("LOGOUT"),
            S::wait(30s)},
           S::Tls::implicit);
  const std::string id = save(user, script.port());
  pool_.give_back(id, pool_.take(id));
  auto start = std::chrono::steady_clock::now();
  pool_.forget(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, logout_wait + 5s);
}

// A server that goes silent in the middle of an exchange holds up only the
// operation waiting for it: another account's take and give-back go on.
TEST_F(ImapPool, ASilentServerHoldsUpNoOtherAccount) {
  struct Case {
    const char* what;
    const char* command;                              // the one the server leaves unanswered
    std::function<void(Pool&, const std::string&)> run;  // the operation on the silent account
  };
  const std::vector<Case> cases = {
      {"forget", "LOGOUT", [](Pool& p, const std::string& id) { p.forget(id); }},
      {"take", "NOOP", [](Pool& p, const std::string& id) { p.take(id); }},
  };
  rig::User other = rig::new_user();
  rig::append(other, "INBOX", "Subject: x\r\n\r\ny\r\n");
  const std::string busy = save(other);
  pool_.give_back(busy, pool_.take(busy));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto script = std::make_unique<S>(
        std::vector<S::Step>{S::send("* OK hi\r\n"), S::expect_tagged("LOGIN"), S::tagged("OK in\r\n"),
                             S::expect_tagged(c.command), S::wait(30s)},
        S::Tls::implicit);
    const std::string silent = save(rig::new_user(), script->port());
    pool_.give_back(silent, pool_.take(silent));
    auto hanging = std::async(std::launch::async, [&] { try { c.run(pool_, silent); } catch (const Error&) {} });
    for (int i = 0; i < 400; ++i) {
      auto lines = script->received();
      if (!lines.empty() && lines.back().find(c.command) != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(hanging.wait_for(0s), std::future_status::timeout) << "the server's silence was not waited for";

    auto [s, box] = pool_.take_selected(busy, "INBOX");
    EXPECT_EQ(box.exists, 1u);
    pool_.give_back(busy, std::move(s));
    EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout) << "the other account waited for the silent server";

    script.reset();  // ends the silence
    hanging.wait();
  }
}

}  // namespace
}  // namespace corvelline::imap
