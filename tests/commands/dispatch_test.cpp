#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "imap/pool.hpp"

namespace corvelline {
namespace {

// Every test gets its own configuration folder, so that bodies reached
// after their arguments touch nothing outside it.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("cvl-dispatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Answer call(const std::string& name, Json args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    dispatcher_.call(name, std::move(args), [&p](Answer a) { p.set_value(std::move(a)); });
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return Answer::failure("no answer");
    }
    return f.get();
  }

  std::filesystem::path dir_;
  imap::Pool pool_;
  Tasks tasks_;
  Dispatcher dispatcher_{pool_, tasks_};
};

Json account_input_array(size_t n) {
  // Blank hosts: a body that gets this far refuses the input without
  // touching the network.
  Json all = Json::array({nullptr, "Ann", "ann@example.org", "ann", "imap", "", 993, "tls", "", 587,
                          "starttls", false, ""});
  Json out = Json::array();
  for (size_t i = 0; i < n && i < all.size(); ++i) out.push_back(all[i]);
  while (out.size() < n) out.push_back("");
  return out;
}

const char* kInvalid = "invalid args `";

TEST_F(DispatchTest, ArgumentFailuresAnswerTheBoundaryTexts) {
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nope", Json::object(), "Command nope not found"},
      {"Folders", Json::object(), "Command Folders not found"},
      {"folders ", Json::object(), "Command folders  not found"},
      {"", Json::object(), "Command  not found"},
      {"folders", Json::object(),
       "invalid args `account` for command `folders`: command folders missing required key account"},
      {"folders", {{"account", nullptr}},
       "invalid args `account` for command `folders`: invalid type: null, expected a string"},
      {"messages", {{"account", "a"}, {"folder", "INBOX"}, {"before", 0}, {"limit", "50"}},
       "invalid args `limit` for command `messages`: invalid type: string \"50\", expected u32"},
      {"messages", {{"account", "a"}, {"folder", "INBOX"}, {"before", 0}},
       "invalid args `limit` for command `messages`: command messages missing required key limit"},
      {"messages", {{"account", "a"}, {"folder", "INBOX"}, {"before", 1.5}, {"limit", 50}},
       "invalid args `before` for command `messages`: invalid type: floating point `1.5`, expected u32"},
      {"open_message", {{"account", "a"}, {"folder", "INBOX"}, {"uid", -1}},
       "invalid args `uid` for command `open_message`: invalid value: integer `-1`, expected u32"},
      {"open_message", {{"account", "a"}, {"folder", "INBOX"}, {"uid", 4294967296}},
       "invalid args `uid` for command `open_message`: invalid value: integer `4294967296`, expected u32"},
      {"open_message", {{"account", "a"}, {"folder", "INBOX"}, {"uid", 1}, {"markRead", "yes"}},
       "invalid args `markRead` for command `open_message`: invalid type: string \"yes\", expected a boolean"},
      {"set_flag", {{"account", "a"}, {"folder", "INBOX"}, {"uid", 1}, {"flag", "seen"}, {"on", 1}},
       "invalid args `on` for command `set_flag`: invalid type: integer `1`, expected a boolean"},
      {"snooze", {{"account", "a"}, {"folder", "INBOX"}, {"uid", 1}, {"until", "soon"}},
       "invalid args `until` for command `snooze`: invalid type: string \"soon\", expected i64"},
      // The first bad key in reading order wins.
      {"messages", {{"limit", "x"}, {"before", -1}, {"folder", 2}, {"account", 1}},
       "invalid args `account` for command `messages`: invalid type: integer `1`, expected a string"},
      {"save_account", {{"input", account_input_array(10)}, {"password", "pw"}},
       "invalid args `input` for command `save_account`: invalid length 10, expected struct AccountInput with 13 "
       "elements"},
      {"save_account", {{"input", account_input_array(14)}, {"password", "pw"}},
       "invalid args `input` for command `save_account`: invalid length 14, expected fewer elements in array"},
      {"save_account", {{"input", "ann@example.org"}, {"password", "pw"}},
       "invalid args `input` for command `save_account`: invalid type: string \"ann@example.org\", expected "
       "struct AccountInput"},
      {"save_account", {{"input", Json::object({{"name", "Ann"}})}, {"password", "pw"}},
       "invalid args `input` for command `save_account`: missing field `email`"},
      {"save_account",
       {{"input",
         {{"name", "Ann"}, {"email", "a@b"}, {"username", "a"}, {"imap_host", "h"}, {"imap_port", 993},
          {"incoming_security", "tls"}, {"smtp_host", "h"}, {"smtp_port", 587}, {"smtp_security", "tls"}}},
        {"password", "pw"}},
       "invalid args `input` for command `save_account`: missing field `protocol`"},
      {"save_account",
       {{"input",
         {{"name", "Ann"}, {"email", "a@b"}, {"username", "a"}, {"protocol", "IMAP"}, {"imap_host", "h"},
          {"imap_port", 993}, {"incoming_security", "tls"}, {"smtp_host", "h"}, {"smtp_port", 587},
          {"smtp_security", "tls"}}},
        {"password", "pw"}},
       "invalid args `input` for command `save_account`: unknown variant `IMAP`, expected `imap` or `pop3`"},
      {"save_account", {{"input", [] { Json a = account_input_array(13); a[6] = 70000; return a; }()}},
       "invalid args `input` for command `save_account`: invalid value: integer `70000`, expected u16"},
      {"save_account", {{"input", account_input_array(13)}},
       "invalid args `password` for command `save_account`: command save_account missing required key password"},
      {"guess_settings", {{"email", "a@b"}, {"provider", ""}, {"protocol", "smtp"}},
       "invalid args `protocol` for command `guess_settings`: unknown variant `smtp`, expected `imap` or `pop3`"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(a.error, c.error) << c.name << " " << c.args.dump();
  }
}

// Values the reader must accept: the call gets past its arguments (whatever
// the body then answers, it is not an argument failure).
TEST_F(DispatchTest, ArgumentsThatReadReachTheBody) {
  struct Case {
    std::string name;
    Json args;
  };
  const std::vector<Case> cases = {
      {"open_message", {{"account", "nobody-here"}, {"folder", "INBOX"}, {"uid", 4294967295u}, {"markRead", nullptr}}},
      {"open_message", {{"account", "nobody-here"}, {"folder", "INBOX"}, {"uid", 0}}},
      {"messages", {{"account", "nobody-here"}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}, {"extra", true}}},
      {"save_account", {{"input", account_input_array(11)}, {"password", ""}}},
      {"save_account", {{"input", account_input_array(12)}, {"password", ""}}},
      {"save_account", {{"input", account_input_array(13)}, {"password", ""}}},
      {"send", {{"account", "nobody-here"}, {"draft", {{"to", Json::array()}, {"subject", ""}, {"html", ""}, {"text", ""}}},
                {"replyToUid", nullptr}, {"replyFolder", nullptr}}},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_EQ(a.error.rfind(kInvalid, 0), std::string::npos) << c.name << " " << c.args.dump() << ": " << a.error;
  }
}

TEST_F(DispatchTest, ImmediateCommandsAnswerBeforeDispatchReturns) {
  for (const char* name : {"providers", "list_accounts", "guess_settings", "password_plan"}) {
    bool answered = false;
    EXPECT_TRUE(dispatcher_.dispatch(name, Json::object(), [&](Answer) { answered = true; }));
    EXPECT_TRUE(answered) << name;
  }
}

TEST_F(DispatchTest, EveryCommandNameIsKnown) {
  const std::vector<std::string> names = {
      "providers", "list_accounts", "guess_settings", "password_plan", "save_account", "remove_account",
      "change_password", "save_new_password", "folders", "messages", "open_message", "set_flag",
      "move_message", "save_attachment", "search", "delete_message", "unread", "create_folder",
      "rename_folder", "delete_folder", "send", "schedule_send", "send_scheduled_now", "unschedule", "snooze",
      "unsnooze", "run_due", "starred", "clean_html", "read_picture", "settings", "save_setting"};
  for (const auto& n : names) {
    // With no arguments every command answers, and never with the not-found text.
    Answer a = call(n, Json::object());
    EXPECT_NE(a.error, "Command " + n + " not found");
  }
  EXPECT_FALSE(dispatcher_.dispatch("starred2", Json::object(), [](Answer) {}));
}

// Bodies that fail on a worker still answer, each exactly once, and many
// calls in flight together all come back.
TEST_F(DispatchTest, ManyTasksAtOnceAllAnswerOnce) {
  constexpr int kCalls = 300;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> answers(kCalls, 0);
  int done = 0;
  for (int i = 0; i < kCalls; ++i) {
    dispatcher_.call("unread", Json::object({{"account", i}}), [&, i](Answer a) {
      std::lock_guard lock(mu);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error,
                "invalid args `account` for command `unread`: invalid type: integer `" + std::to_string(i) +
                    "`, expected a string");
      ++answers[i];
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done >= kCalls; }));
  for (int n : answers) EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace corvelline
