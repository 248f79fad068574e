// dump against Json::dump (compact, invalid UTF-8 replaced): the same text,
// byte for byte, for every kind of value and every byte in a string.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "base/json.hpp"

namespace corvelline {
namespace {

std::string reference(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(Dump, AgreesWithJsonDump) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  const std::string long_run(100, 'A');
  const Json values[] = {
      Json::object(), Json::array(), nullptr, true, false, 0, -1, std::numeric_limits<int64_t>::min(),
      std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(), 1.5, -0.0, 1e300, 0.1,
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), Json::binary({1, 2, 255}),
      Json(Json::value_t::discarded), "", every_ascii, "\x7f", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
      // Escapes on either side of the sixteen bytes read at a time.
      long_run.substr(0, 15) + "\"" + long_run, long_run.substr(0, 16) + "\n" + long_run,
      long_run.substr(0, 17) + "\xc3\xa9" + long_run, long_run + "\\",
      // Invalid UTF-8: cut short, stray continuation, overlong, surrogate,
      // past U+10FFFF, a byte never used; at the start, inside, at the end.
      "\xc3", "a\xc3(b", "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff",
      "\xf0\x9f\x98", long_run + "\xe6\x97" + "\"\n" + long_run, "\x01\xfe\"",
      Json::parse(R"({"b":1,"a":[1,"x",{"":null}],"c\n":{"d":[]}})"),
      Json::object({{"k\xc3", "v\xff"}, {"\x7f", "\t"}}),
      Json::array({Json::array({Json::array()}), Json::object(), "\x1f"}),
  };
  for (const Json& j : values) EXPECT_EQ(dump(j), reference(j)) << reference(j);
}

// Random trees of strings drawn mostly from the bytes that matter: the
// escaped ones, DEL, the lead and continuation bytes of UTF-8, whole valid
// sequences, and plain letters in runs long and short.
TEST(Dump, AgreesWithJsonDumpOnRandomTrees) {
  std::mt19937 random(5);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::string pieces[] = {"a", "Z", "0", "\"", "\\", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'),
                                "\x1b", "\x7f", "\x80", "\xbf", "\xc2", "\xc3\xa9", "\xe0\xa0\x80", "\xed\x9f\xbf",
                                "\xed\xa0", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf5", "\xff",
                                std::string(20, 'x'), std::string(40, '/')};
  auto text = [&] {
    std::string s;
    for (size_t n = pick(12); n > 0; --n) s += pieces[pick(std::size(pieces))];
    if (pick(4) == 0) s = std::string(pick(40), 'q') + s + std::string(pick(40), 'q');
    return s;
  };
  auto bytes = [&] {
    std::string s(pick(40), '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  };
  std::function<Json(int)> tree = [&](int depth) -> Json {
    switch (depth > 3 ? pick(4) : pick(6)) {
      case 0:
        return text();
      case 1:
        return bytes();
      case 2:
        return static_cast<int64_t>(random()) - (int64_t{1} << 31);
      case 3:
        return pick(2) ? Json(nullptr) : Json(pick(2) == 1);
      case 4: {
        Json a = Json::array();
        for (size_t n = pick(5); n > 0; --n) a.push_back(tree(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (size_t n = pick(5); n > 0; --n) o[pick(2) ? text() : bytes()] = tree(depth + 1);
        return o;
      }
    }
  };
  for (int round = 0; round < 20000; ++round) {
    const Json j = tree(0);
    ASSERT_EQ(dump(j), reference(j)) << reference(j);
  }
}

}  // namespace
}  // namespace corvelline
