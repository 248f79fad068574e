// Scheduling, snoozing and the starred view through the real dispatcher,
// against the rig's Dovecot and SMTP server, with a clock the test sets.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "commands/fixture.hpp"
#include "imap/connect.hpp"
#include "rig_util.hpp"
#include "schedule/clock.hpp"

namespace corvelline::testing {

class ScheduleTest : public CommandTest {
 protected:
  void TearDown() override {
    schedule::testing::set_now(std::nullopt);
    CommandTest::TearDown();
  }

  static void at(int64_t seconds) { schedule::testing::set_now(seconds); }

  static Json draft(std::vector<std::string> to, std::vector<std::string> cc = {}, std::vector<std::string> bcc = {},
                    std::string subject = "Plans") {
    return {{"to", to},
            {"cc", cc},
            {"bcc", bcc},
            {"subject", subject},
            {"html", "<p>See you.</p>"},
            {"text", "See you.\n"}};
  }

  // Starts the command and answers later, so that calls can overlap.
  std::future<Answer> start(const std::string& name, Json args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    dispatcher_.call(name, std::move(args), [p](Answer a) { p->set_value(std::move(a)); });
    return f;
  }

  // Saves a rig user's account whose IMAP server is reached on
  // `imap_port` (a proxy in front of Dovecot); returns its id.
  std::string add_via(const rig::User& u, uint16_t imap_port) {
    Json input = form(u);
    input["imap_port"] = imap_port;
    return ok("save_account", {{"input", input}, {"password", u.password}})["id"];
  }

  // Saves the account of `u` with its IMAP server on `imap_port` and its
  // SMTP server (implicit TLS) on `smtp_port`; its id.
  std::string add_servers(const rig::User& u, uint16_t imap_port, uint16_t smtp_port) {
    Json input = form(u);
    input["imap_port"] = imap_port;
    input["smtp_port"] = smtp_port;
    input["smtp_security"] = "tls";
    return ok("save_account", {{"input", input}, {"password", u.password}})["id"];
  }

  static Json due(uint32_t sent, uint32_t woke, uint32_t held = 0) {
    return {{"sent", sent}, {"woke", woke}, {"held", held}};
  }

  static bool has(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<uint32_t> uids(const std::vector<rig::Msg>& msgs) {
    std::vector<uint32_t> out;
    for (const auto& m : msgs) out.push_back(m.uid);
    return out;
  }

  // A small message as another program would write it.
  static std::string mail(const std::string& subject) {
    return "From: Ann <ann@example.com>\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\nHello.\r\n";
  }
};

// A stored scheduled message from `user` to `rcpt`, due at `at`.
inline std::string scheduled(int64_t at, const std::string& rcpt, const std::string& user) {
  return "X-Corvelline-Send-At: " + std::to_string(at) + "\r\nX-Corvelline-Rcpt: " + rcpt + "\r\nFrom: " + user +
         "@example.org\r\nTo: " + rcpt + "\r\nSubject: for " + rcpt + "\r\n\r\nHi\r\n";
}

// `scheduled`, with a body of numbered lines that makes it `size` bytes or
// a little more.
inline std::string scheduled_large(int64_t at, const std::string& rcpt, const std::string& user, size_t size) {
  std::string out = scheduled(at, rcpt, user);
  for (int i = 0; out.size() < size; ++i) out += std::to_string(i) + std::string(70, '.') + "\r\n";
  return out;
}

// The steps of a scripted SMTP server (`rig::Script`, AUTH PLAIN) from its
// greeting through the end of the message data.
inline std::vector<rig::Script::Step> smtp_to_data_end() {
  using S = rig::Script;
  std::vector<S::Step> steps = {S::send("220 hi\r\n")};
  for (auto [asked, answer] : {std::pair{"EHLO", "250-hi\r\n250 AUTH PLAIN\r\n"},
                               {"AUTH PLAIN", "235 ok\r\n"},
                               {"MAIL FROM:", "250 ok\r\n"},
                               {"RCPT TO:", "250 ok\r\n"},
                               {"DATA", "354 go on\r\n"}}) {
    steps.push_back(S::expect(asked));
    steps.push_back(S::send(answer));
  }
  steps.push_back(S::read_until("\r\n.\r\n"));
  return steps;
}

// Waits until `ready` holds, up to `limit`; whether it did.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How often each recipient got a message from `user`.
inline std::map<std::string, int> received(const std::string& user, size_t expected) {
  std::map<std::string, int> times;
  // A little longer than needed, so that a second delivery shows.
  for (const auto& d : rig::wait_deliveries(user, expected + 1, std::chrono::seconds(2)))
    for (const auto& r : d.rcpts) ++times[r];
  return times;
}

// An IMAP session of `u` straight to Dovecot, past any proxy.
inline imap::Session signed_in(const rig::User& u) {
  accounts::Account a;
  a.username = u.name;
  a.imap_host = "localhost";
  a.imap_port = rig::imap_tls_port();
  return imap::connect(a, u.password);
}

// The messages of `folder` not marked \Deleted.
inline std::vector<rig::Msg> waiting(const rig::User& u, const std::string& folder) {
  std::vector<rig::Msg> out;
  for (auto& m : rig::messages(u, folder))
    if (std::find(m.flags.begin(), m.flags.end(), "\\Deleted") == m.flags.end()) out.push_back(std::move(m));
  return out;
}

inline bool any_claim(const std::vector<std::string>& flags) {
  return std::any_of(flags.begin(), flags.end(),
                     [](const std::string& f) { return f.starts_with("$CorvellineClaim"); });
}

// The filter that a copy of the program running `run_due` once is started
// with (claims_test.cpp's DueCopy).
inline constexpr const char* due_copy_filter = "Claims.*";

// One copy of the program for `run_due_in`: its clock, and its
// configuration home (XDG_CONFIG_HOME), the test's own when empty.
struct DueCopyAt {
  int64_t now;
  std::string config_home = {};
};

// The environment of a copy that runs `run_due` for `id` once, as `c` says.
inline std::vector<std::string> due_copy_env(const std::string& id, const DueCopyAt& c) {
  std::vector<std::string> env = {"CORVELLINE_DUE_ACCOUNT=" + id, "CORVELLINE_DUE_NOW=" + std::to_string(c.now)};
  if (!c.config_home.empty()) env.push_back("XDG_CONFIG_HOME=" + c.config_home);
  return env;
}

// The answer a copy started with `due_copy_env` printed ("ok {...}" or
// "error ...").
inline std::string due_answer(const rig::util::Output& out) {
  const size_t at = out.out.find("run_due: ");
  std::string answer = at == std::string::npos ? "error no answer: " + out.out + out.err : out.out.substr(at + 9);
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

// `run_due` for `id` in one process for each of `copies`, all at once;
// their answers.
inline std::vector<std::string> run_due_in(const std::string& id, const std::vector<DueCopyAt>& copies) {
  std::vector<std::vector<std::string>> envs;
  for (const DueCopyAt& c : copies) envs.push_back(due_copy_env(id, c));
  std::vector<std::string> answers;
  for (const rig::util::Output& out : rig::util::run_copies(due_copy_filter, envs)) answers.push_back(due_answer(out));
  return answers;
}

// `run_due` for `id` in `copies` processes at once, their clocks at `now`.
inline std::vector<std::string> run_due_in_copies(const std::string& id, int64_t now, int copies) {
  return run_due_in(id, std::vector<DueCopyAt>(size_t(copies), DueCopyAt{now}));
}

}  // namespace corvelline::testing
