// The bridge's messages: who may send them, and the answers' form.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "imap/pool.hpp"
#include "rig.hpp"
#include "shell/bridge.hpp"
#include "shell/opener.hpp"

namespace {

using corvelline::Answer;
using corvelline::Json;
using namespace corvelline::shell;

constexpr const char* kPage = "corvelline://app/index.html";
constexpr const char* kCall = R"({"id":7,"kind":"invoke","name":"messages","args":{"account":"a","limit":50}})";

TEST(ShellBridge, ReadsACallFromThePage) {
  Call c = read_call(kCall, kPage, true, kPage);
  EXPECT_EQ(c.id, 7);
  EXPECT_EQ(c.kind, "invoke");
  EXPECT_EQ(c.name, "messages");
  EXPECT_EQ(c.args, Json::parse(R"({"account":"a","limit":50})"));
  EXPECT_EQ(read_call(R"({"id":1,"kind":"open_url","name":"","args":{"url":"https://x.example/"}})", kPage, true,
                      kPage).kind,
            "open_url");
  EXPECT_EQ(read_call(R"({"id":2,"kind":"reveal","name":"","args":{"path":"/tmp/a"}})", kPage, true, kPage).kind,
            "reveal");
}

TEST(ShellBridge, RefusesOtherSendersAndMalformedMessages) {
  struct Case {
    const char* what;
    const char* text;
    const char* href;
    bool top;
    const char* view;
  } cases[] = {
      {"a sub-frame", kCall, kPage, false, kPage},
      {"a sub-frame document", kCall, "about:srcdoc", false, kPage},
      {"another scheme", kCall, "https://example.com/", true, kPage},
      {"another host", kCall, "corvelline://app.example/index.html", true, kPage},
      {"a look-alike host", kCall, "corvelline://apple/", true, kPage},
      {"a window showing something else", kCall, kPage, true, "about:blank"},
      {"not JSON", "{", kPage, true, kPage},
      {"not an object", "[1]", kPage, true, kPage},
      {"no id", R"({"kind":"invoke","name":"x","args":{}})", kPage, true, kPage},
      {"an id that is no integer", R"({"id":"1","kind":"invoke","name":"x","args":{}})", kPage, true, kPage},
      {"no args", R"({"id":1,"kind":"invoke","name":"x"})", kPage, true, kPage},
      {"an unknown kind", R"({"id":1,"kind":"open_path","name":"","args":{"path":"/"}})", kPage, true, kPage},
  };
  for (const auto& c : cases) {
    try {
      read_call(c.text, c.href, c.top, c.view);
      ADD_FAILURE() << "accepted " << c.what;
    } catch (const corvelline::Error& e) {
      EXPECT_EQ(corvelline::err(e), "the command bridge answers only the program's own page") << c.what;
    }
  }
}

// The process's peak memory so far, in bytes (VmHWM), after setting it
// back to what the process holds now; none where the system cannot.
std::optional<size_t> peak_memory(bool reset) {
  if (reset) {
    std::ofstream clear("/proc/self/clear_refs");
    if (!(clear << "5" << std::flush)) return std::nullopt;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}

// A message far longer than any call needs is refused without costing
// more than it weighs: a number is refused as it is read.
TEST(ShellBridge, AHugeNumberIsRefusedWhileRead) {
  const size_t size = 100u << 20;
  std::string text = R"({"id":1,"kind":"invoke","name":"messages","args":{"account":"a","uid":)";
  text.append(size, '7');
  text += "}}";
  const auto before = peak_memory(true);
  EXPECT_THROW(read_call(text, kPage, true, kPage), corvelline::Error);
  const auto after = peak_memory(false);
  if (!before || !after) GTEST_SKIP() << "the peak memory of the process cannot be measured here";
  EXPECT_LT(*after - *before, size / 4) << "extra memory for a refused number";
  // Ordinary numbers still read, the longest ones included.
  for (const char* n : {"18446744073709551615", "-9223372036854775808", "-2.2250738585072014e-308", "1e308", "0.5"}) {
    const std::string call = std::string(R"({"id":1,"kind":"invoke","name":"x","args":{"n":)") + n + "}}";
    EXPECT_EQ(read_call(call, kPage, true, kPage).args["n"], Json::parse(n)) << n;
  }
}

// Error texts quote a short, cut piece of what they refuse, however much
// the page sent: the call goes through the bridge and the dispatcher.
TEST(ShellBridge, ErrorsQuoteOnlyAPieceOfTheInput) {
  rig::no_keyring();  // the password goes to a file of the test's folder
  char config[] = "/tmp/cvl-bridge-XXXXXX";
  ASSERT_TRUE(mkdtemp(config));
  ::setenv("XDG_CONFIG_HOME", config, 1);
  corvelline::accounts::Account account;
  account.id = "acct";
  account.email = account.username = "user@example.org";
  account.imap_host = account.smtp_host = "localhost";
  account.imap_port = account.smtp_port = 1;
  corvelline::accounts::upsert(account, "password");

  corvelline::imap::Pool pool;
  corvelline::Tasks tasks;
  corvelline::Dispatcher dispatcher(pool, tasks);
  const std::string huge(10u << 20, 'Z');
  auto input = [&](const std::string& protocol, const std::string& host) {
    return R"({"name":"n","email":"e@example.org","username":"u","protocol":")" + protocol + R"(","imap_host":")" +
           host + R"(","imap_port":993,"incoming_security":"tls","smtp_host":"h","smtp_port":465,)"
                  R"("smtp_security":"tls"})";
  };
  const std::string draft = R"({"to":[")" + huge + R"("],"subject":"s","html":"","text":"t"})";
  struct Case {
    const char* what;
    std::string name;
    std::string args;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {"an unknown command", "no_such_" + huge, "{}", "Command no_such_ZZZ"},
      {"an account id", "folders", R"({"account":")" + huge + R"("})", "not a valid account id: \"ZZZ"},
      {"a text for a number", "messages", R"({"account":"a","folder":"INBOX","before":")" + huge + R"("})",
       "invalid args `before` for command `messages`: invalid type: string \"ZZZ"},
      {"an unknown word", "save_account", R"({"input":)" + input(huge, "h") + R"(,"password":""})",
       "invalid args `input` for command `save_account`: unknown variant `ZZZ"},
      {"a host name", "save_account", R"({"input":)" + input("imap", huge) + R"(,"password":"p"})",
       "could not reach ZZZ"},
      {"an address", "send", R"({"account":"acct","draft":)" + draft + "}", "not a valid address: ZZZ"},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"id":9,"kind":"invoke","name":")" + c.name + R"(","args":)" + c.args + "}";
    Call call = read_call(text, kPage, true, kPage);
    std::promise<Answer> answered;
    dispatcher.call(call.name, std::move(call.args), [&](Answer a) { answered.set_value(std::move(a)); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
    const Answer a = future.get();
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_TRUE(a.error.starts_with(c.starts)) << c.what << ": " << a.error.substr(0, 200);
    EXPECT_LT(a.error.size(), 400u) << c.what;
  }
  std::filesystem::remove_all(config);

  // The opener's calls, which the bridge hands on beside the commands.
  try {
    open_url("ftp://" + huge);
    ADD_FAILURE() << "opened an ftp address";
  } catch (const corvelline::Error& e) {
    EXPECT_TRUE(corvelline::err(e).starts_with("this address cannot be opened: ftp://ZZZ"));
    EXPECT_LT(corvelline::err(e).size(), 200u);
  }
  std::string refused;
  reveal("relative/" + huge, [&](std::string error) { refused = std::move(error); });
  EXPECT_TRUE(refused.starts_with("not a saved file: relative/ZZZ")) << refused.substr(0, 200);
  EXPECT_LT(refused.size(), 200u);
}

TEST(ShellBridge, AnswerText) {
  EXPECT_EQ(answer_text(3, Answer::success(Json::parse(R"([{"id":"x"}])"))), R"({"id":3,"ok":true,"value":[{"id":"x"}]})");
  EXPECT_EQ(answer_text(4, Answer::success(nullptr)), R"({"id":4,"ok":true,"value":null})");
  EXPECT_EQ(answer_text(5, Answer::failure("sign-in refused: \"no\"")),
            R"({"id":5,"ok":false,"error":"sign-in refused: \"no\""})");
}

}  // namespace
