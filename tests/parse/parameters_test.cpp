// Parameters in the extended form, read with every byte kept.
#include "parse/parameters.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvelline::parse {
namespace {

using namespace std::string_literals;

TEST(ExtendedParameter, PiecesJoinedInOrderWithEveryByte) {
  struct Case {
    std::string header;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"attachment; filename*=utf-8''a%00b.txt", "a\0b.txt"s},
      {"attachment; FileName*=UTF-8'en'%E2%82%AC%00.txt", "\u20ac\0.txt"s},
      {"attachment; filename*1=\"b \\\"c\\\".txt\"; filename*0*=utf-8''a%00", "a\0b \"c\".txt"s},
      {"attachment; filename*0*=utf-8''a;\r\n filename*2*=%00; filename*1=b", "ab\0"s},
      {"attachment; filename*=''%41%00", "A\0"s},                      // no charset
      {"attachment; filename*=%41%0%4G", "A%0%4G"s},                   // no charset part, broken escapes
      {"attachment; filename*=\"utf-8''x%00y\"", "x\0y"s},             // quoted
      {"attachment; filename*0*=utf-8''a%00; filename*1=\"b\\", "a\0b"s},  // cut off inside a quoted pair
      {"attachment; filename=\"plain\"; filenames*=x", std::nullopt},
      {"attachment; filename*x=y; filename", std::nullopt},
      {"attachment", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extended_parameter(c.header, "filename"), c.value) << c.header;
}

}  // namespace
}  // namespace corvelline::parse
