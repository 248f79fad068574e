// The bridge's messages: who may send them, and the answers' form.
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "shell/bridge.hpp"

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

TEST(ShellBridge, AnswerText) {
  EXPECT_EQ(answer_text(3, Answer::success(Json::parse(R"([{"id":"x"}])"))), R"({"id":3,"ok":true,"value":[{"id":"x"}]})");
  EXPECT_EQ(answer_text(4, Answer::success(nullptr)), R"({"id":4,"ok":true,"value":null})");
  EXPECT_EQ(answer_text(5, Answer::failure("sign-in refused: \"no\"")),
            R"({"id":5,"ok":false,"error":"sign-in refused: \"no\""})");
}

}  // namespace
