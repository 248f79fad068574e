// Scheduling, snoozing and the starred view through the real dispatcher,
// against the rig's Dovecot and SMTP server, with a clock the test sets.
#pragma once

#include <algorithm>
#include <future>
#include <memory>

#include "commands/fixture.hpp"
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

  // Takes the right to write flags and keywords ("w") from the owner of
  // `folder`, like rig::refuse_deleted_flag does for "t".
  static void refuse_keywords(const rig::User& u, const std::string& folder) {
    std::string path =
        rig::util::run_ok({"doveadm", "-c", rig::util::env("dovecot_conf"), "mailbox", "path", "-u", u.name, folder});
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    rig::util::replace_file(path + "/dovecot-acl", "owner lrstipekxa\n");
  }

  // A small message as another program would write it.
  static std::string mail(const std::string& subject) {
    return "From: Ann <ann@example.com>\r\nTo: me@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\nHello.\r\n";
  }
};

}  // namespace corvelline::testing
