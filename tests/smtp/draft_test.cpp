#include <gtest/gtest.h>

#include "commands/args.hpp"
#include <optional>
#include "smtp/draft.hpp"

namespace corvelline::smtp {
namespace {

// Reads `text` both ways, copying the texts (`from`) and taking them
// (`take`); the two must agree on the draft and on the refusal.
Draft decode(const char* text) {
  Json j = Json::parse(text);
  std::optional<std::string> refused;
  Draft copied;
  try {
    copied = Decode<Draft>::from(j);
  } catch (const DecodeError& e) {
    refused = e.what();
  }
  try {
    Draft taken = corvelline::take<Draft>(j);
    EXPECT_FALSE(refused) << text;
    EXPECT_EQ(taken, copied) << text;
  } catch (const DecodeError& e) {
    EXPECT_EQ(refused.value_or("(accepted)"), e.what()) << text;
  }
  if (refused) throw DecodeError(*refused);
  return copied;
}

TEST(Draft, ObjectFormWithDefaultsAndUnknownKeys) {
  Draft d = decode(R"({"to":["a@example.com"],"subject":"S","html":"<p>h</p>","text":"h","extra":1})");
  EXPECT_EQ(d.to, std::vector<std::string>{"a@example.com"});
  EXPECT_TRUE(d.cc.empty());
  EXPECT_TRUE(d.bcc.empty());
  EXPECT_EQ(d.subject, "S");
  EXPECT_EQ(d.html, "<p>h</p>");
  EXPECT_EQ(d.text, "h");
  EXPECT_EQ(d.in_reply_to, "");
  EXPECT_EQ(d.references, "");
  EXPECT_TRUE(d.attachments.empty());
}

TEST(Draft, ArrayFormsEqualTheObjectForm) {
  Draft full = decode(R"({"to":["a@x.org"],"cc":["c@x.org"],"bcc":["b@x.org"],"subject":"S","html":"H",
      "text":"T","in_reply_to":"<i@x>","references":"<r@x>",
      "attachments":[{"name":"n.txt","mime":"text/plain","data":"aGk="}]})");
  EXPECT_EQ(decode(R"([["a@x.org"],["c@x.org"],["b@x.org"],"S","H","T","<i@x>","<r@x>",[["n.txt","text/plain","aGk="]]])"),
            full);
  EXPECT_EQ(full.attachments, (std::vector<OutgoingFile>{{"n.txt", "text/plain", "aGk="}}));

  Draft six = decode(R"([["a@x.org"],[],[],"S","H","T"])");
  EXPECT_EQ(six, decode(R"({"to":["a@x.org"],"subject":"S","html":"H","text":"T"})"));
}

TEST(Draft, RefusalsCarryTheReaderMessages) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"subject":"S","html":"H","text":"T"})", "missing field `to`"},
      {R"({"to":[],"html":"H","text":"T"})", "missing field `subject`"},
      {R"({"to":[],"cc":null,"subject":"S","html":"H","text":"T"})", "invalid type: null, expected a sequence"},
      {R"({"to":[],"subject":null,"html":"H","text":"T"})", "invalid type: null, expected a string"},
      {R"({"to":[],"subject":"S","html":"H","text":"T","in_reply_to":null})", "invalid type: null, expected a string"},
      {R"({"to":[],"subject":"S","html":"H","text":"T","attachments":null})", "invalid type: null, expected a sequence"},
      {R"({"to":[5],"subject":"S","html":"H","text":"T"})", "invalid type: integer `5`, expected a string"},
      {R"("draft")", "invalid type: string \"draft\", expected struct Draft"},
      {R"([[],[],[],"S","H"])", "invalid length 5, expected struct Draft with 9 elements"},
      {R"([[],[],[],"S","H","T","","",[],"x"])", "invalid length 10, expected fewer elements in array"},
      {R"({"to":[],"subject":"S","html":"H","text":"T","attachments":[["n","m"]]})",
       "invalid length 2, expected struct OutgoingFile with 3 elements"},
      {R"({"to":[],"subject":"S","html":"H","text":"T","attachments":[{"name":"n","mime":"m"}]})",
       "missing field `data`"},
      {R"({"to":[],"subject":"S","html":"H","text":"T","attachments":[true]})",
       "invalid type: boolean `true`, expected struct OutgoingFile"},
  };
  for (const auto& c : cases) {
    try {
      decode(c.json);
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.json;
    }
  }
}

TEST(Draft, CommandArgumentError) {
  Args args("send", Json::parse(R"({"account":"a","draft":{"to":[],"cc":null,"subject":"","html":"","text":""}})"));
  try {
    args.required<Draft>("draft");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "invalid args `draft` for command `send`: invalid type: null, expected a sequence");
  }
  try {
    args.take<Draft>("draft");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "invalid args `draft` for command `send`: invalid type: null, expected a sequence");
  }
}

// `take` leaves the call's JSON without the texts it took: the attachment
// data is held once.
TEST(Draft, TakingMovesTheTextsOutOfTheCall) {
  Args args("send", Json::parse(R"({"draft":{"to":["a@x.org"],"subject":"S","html":"H","text":"T",
      "attachments":[{"name":"n","mime":"m","data":"aGk="}]}})"));
  Draft taken = args.take<Draft>("draft");
  EXPECT_EQ(taken.attachments, (std::vector<OutgoingFile>{{"n", "m", "aGk="}}));
  EXPECT_EQ(args.required<Draft>("draft").attachments, (std::vector<OutgoingFile>{{"", "", ""}}));
}

}  // namespace
}  // namespace corvelline::smtp
