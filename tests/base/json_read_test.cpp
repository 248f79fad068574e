// read_json against Json::parse: the same values, the same refusals.
#include <gtest/gtest.h>

#include "base/json.hpp"

namespace corvelline {
namespace {

TEST(ReadJson, AgreesWithJsonParse) {
  const std::string texts[] = {
      // Accepted.
      "{}", "[]", " \t\r\n{\"a\":1} \n", "\"x\"", "0", "-0", "1.5e3", "-12", "1E+2", "2.50",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "true", "[null,false,true]", R"({"a":1,"b":[{"c":{}}],"a":2})",
      R"("\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t")", R"("\u0000x")", "\"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\"",
      "\xEF\xBB\xBF{\"bom\":1}", R"({"k":"" , "l" : [ 1 , 2 ] })",
      // Refused.
      "", " ", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[1 2]", "[1]]", "{} x", "01", "1.", ".5", "+1",
      "-", "1e", "1e+", "NaN", "tru", "nul", "'a'", "{a:1}", "\"abc", "\"a\x01b\"", "\"a\nb\"", R"("\x")",
      R"("\u12")", R"("\u12g4")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")",
      "\"\xc3\x28\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xff\"",
      "\"\xc3\"", "\"\\",
  };
  for (const auto& t : texts) {
    Json expected = Json::parse(t, nullptr, false);
    std::optional<Json> got = read_json(t);
    if (expected.is_discarded()) {
      EXPECT_FALSE(got) << t << " -> " << got->dump();
      continue;
    }
    ASSERT_TRUE(got) << t;
    EXPECT_EQ(got->dump(), expected.dump()) << t;
    EXPECT_EQ(got->type(), expected.type()) << t;
  }
}

TEST(ReadJson, NestingIsBounded) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(read_json(nested(500)), Json::parse(nested(500)));
  EXPECT_FALSE(read_json(nested(100000)));
}

TEST(ReadJson, LongStringsWhole) {
  std::string data(3 << 20, 'A');
  data[12345] = '+';
  std::optional<Json> got = read_json("{\"data\":\"" + data + "\\n\"}");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["data"].get<std::string>(), data + "\n");
}

}  // namespace
}  // namespace corvelline
