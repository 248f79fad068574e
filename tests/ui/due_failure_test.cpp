// The page's due runs: one that fails for an account says so, naming the
// account and the cause, once: the failures of several accounts in one
// toast, and a failure that lasts not again at the next run. One account's
// long run holds up no other's.
#include <ctime>

#include "proxy.hpp"
#include "views.hpp"

namespace pagetest {
namespace {

using DueFailureTest = ViewTest;

std::string due_message(const std::string& rcpt) {
  return "X-Corvelline-Send-At: " + std::to_string(std::time(nullptr) - 60) + "\r\nX-Corvelline-Rcpt: " + rcpt +
         "\r\nFrom: user@example.org\r\nTo: " + rcpt + "\r\nSubject: Due\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\n\r\n"
         "See you.\r\n";
}

TEST_F(DueFailureTest, ToldOnceNamingTheAccountAndTheCause) {
  // Two accounts whose due message cannot be sent: their servers do not let
  // it be deleted from Scheduled afterwards.
  const std::vector<std::string> emails = {"ann@example.org", "bob@example.org"};
  std::vector<rig::User> users = {rig::new_user(), rig::new_user()};
  for (const auto& u : users) {
    rig::append(u, "Scheduled", due_message("carl@example.com"), "\\Seen");
    rig::refuse_deleted_flag(u, "Scheduled");
  }
  start();
  for (size_t i = 0; i < users.size(); ++i) add_account(users[i], emails[i], "User " + std::to_string(i));
  until("return state.accounts.length === 2");

  // What the toast says: each account's failure as run_due gives it.
  std::string told;
  for (const auto& email : emails) {
    const Json why = session_->wait(R"JS(
      const done = arguments[arguments.length - 1];
      const a = state.accounts.find((x) => x.email === arguments[0]);
      invoke('run_due', { account: a.id }).then(() => done('answered'), (e) => done(String(e)));
    )JS",
                                    {email});
    ASSERT_NE(why, Json("answered"));
    told += "Scheduled sending and snoozing for " + email + " failed: " + why.get<std::string>();
  }

  // The page's due run, as its timer makes it (unless the timer was first).
  session_->wait("runDue().then(() => arguments[0](true), (e) => arguments[0](String(e)))");
  until("return document.getElementById('toast').textContent === arguments[0]", {told});
  EXPECT_EQ(session_->run("const t = document.getElementById('toast'); "
                          "return [t.querySelectorAll('br').length, t.querySelectorAll('bdi').length]"),
            Json({1, 4}));

  // The next run fails alike, and says nothing.
  until("return dueRunning.size === 0");
  session_->run("const t = document.getElementById('toast'); t.hidden = true; t.replaceChildren();");
  session_->wait("runDue().then(() => arguments[0](true), (e) => arguments[0](String(e)))");
  until("return dueRunning.size === 0");
  EXPECT_EQ(session_->run("const t = document.getElementById('toast'); return [t.hidden, t.textContent]"),
            Json({true, ""}));
  EXPECT_TRUE(rig::deliveries(users[0].name).empty());
}

// While one account's due message is going out slowly (its SMTP server
// answers nothing until the test lets it), the next account's due message
// goes out all the same; the slow one goes once its server answers.
TEST_F(DueFailureTest, OneAccountsLongRunHoldsUpNoOther) {
  rig::User slow_user = rig::new_user();
  rig::User quick_user = rig::new_user();
  rig::append(slow_user, "Scheduled", due_message("dora@example.com"), "\\Seen");
  rig::append(quick_user, "Scheduled", due_message("eric@example.com"), "\\Seen");
  corvelline::testing::Relay slow(rig::smtp_tls().port);
  slow.hold();
  start();
  add_account(slow_user, "slow@example.org", "Slow", {{"smtp_port", std::to_string(slow.port())}, {"smtp_security", "tls"}});
  add_account(quick_user, "quick@example.org", "Quick");
  until("return state.accounts.length === 2 && state.accounts[0].email === 'slow@example.org'");

  // The page's timer may have started a round already; either way the
  // quick account's message goes while the slow one's run is still going.
  session_->run("runDue(); return true");
  EXPECT_EQ(rig::wait_deliveries("eric@example.com", 1, std::chrono::seconds(20)).size(), 1u);
  EXPECT_TRUE(rig::deliveries("dora@example.com").empty());
  EXPECT_EQ(session_->run("return dueRunning.has(state.accounts[0].id)"), Json(true));

  slow.release();
  EXPECT_EQ(rig::wait_deliveries("dora@example.com", 1, std::chrono::seconds(30)).size(), 1u);
  until("return dueRunning.size === 0");
  EXPECT_EQ(rig::deliveries("eric@example.com").size(), 1u);
}

}  // namespace
}  // namespace pagetest
