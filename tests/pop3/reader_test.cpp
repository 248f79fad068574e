#include <gtest/gtest.h>

#include "base/error.hpp"
#include "pop3/reader.hpp"

namespace corvelline::pop3 {
namespace {

std::string status_error(std::string_view line) {
  try {
    status(line);
  } catch (const Error& e) {
    return err(e);
  }
  return "(positive)";
}

TEST(Pop3Reader, StatusLines) {
  EXPECT_EQ(status("+OK 2 messages"), "2 messages");
  EXPECT_EQ(status("+OK"), "");
  EXPECT_EQ(status("+OKAY"), "AY");
  EXPECT_EQ(status_error("+ok 2 messages"), "+ok 2 messages");
  EXPECT_EQ(status_error("-ERR  no such message  "), "no such message");
  EXPECT_EQ(status_error("-ERR"), "");
  EXPECT_EQ(status_error("-ERR [IN-USE] mailbox locked"), "[IN-USE] mailbox locked");
  EXPECT_EQ(status_error("* nonsense "), "* nonsense");
  EXPECT_EQ(decode_line("+OK caf\xE9\r\n"), "+OK caf\xEF\xBF\xBD");
}

// The same bytes give the same lines and bodies however they are cut.
TEST(Pop3Reader, BodiesAreUnstuffedWhateverTheCuts) {
  const std::string wire = "+OK\r\na\r\n..b\r\n..\r\n. \r\n.\r\n+OK lf\n.x\nend\n.\n";
  for (size_t step : {wire.size(), size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    Reader r;
    std::vector<std::string> got;
    size_t fed = 0;
    int phase = 0;  // 0 status, 1 body, 2 status, 3 body
    while (phase < 4) {
      std::optional<std::string> v = phase % 2 == 0 ? r.line() : r.body();
      if (v) {
        got.push_back(*v);
        ++phase;
        continue;
      }
      ASSERT_LT(fed, wire.size()) << "step " << step;
      r.feed(std::string_view(wire).substr(fed, step));
      fed += step;
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "+OK\r\n");
    EXPECT_EQ(got[1], "a\r\n.b\r\n.\r\n. \r\n");
    EXPECT_EQ(got[2], "+OK lf\n");
    EXPECT_EQ(got[3], ".x\nend\n");
    EXPECT_EQ(r.buffered(), 0u);
  }
}

TEST(Pop3Reader, ListingsSkipMalformedLines) {
  auto pairs = parse_uidl("1 abc\r\n+2 def\r\n3\r\nx ghi\r\n4 jkl extra\r\n4294967296 mno\r\n-5 p\r\n+ q\r\n");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<uint32_t, std::string>{1, "abc"}));
  EXPECT_EQ(pairs[1], (std::pair<uint32_t, std::string>{2, "def"}));
  EXPECT_EQ(pairs[2], (std::pair<uint32_t, std::string>{4, "jkl"}));
  // A last line without LF still counts.
  EXPECT_EQ(parse_uidl("7 Z").size(), 1u);
  // Ids keep their exact bytes, UTF-8 or not.
  auto odd = parse_uidl("1 id\x80\r\n2\tid\x81\r\n3 \xC3\xA9t\xC3\xA9\r\n");
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[0].second, "id\x80");
  EXPECT_EQ(odd[1].second, "id\x81");
  EXPECT_EQ(odd[2].second, "\xC3\xA9t\xC3\xA9");

  auto sizes = parse_sizes("1 120\r\n1 300\r\n2 big\r\n3 4294967295\n");
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], 300u);
  EXPECT_EQ(sizes.count(2), 0u);
  EXPECT_EQ(sizes[3], 4294967295u);

  // The replies to "UIDL n" and "LIST n", after their "+OK", line break and all.
  EXPECT_EQ(parse_uidl_line(" 3 id\x80\r\n"), (std::pair<uint32_t, std::string>{3, "id\x80"}));
  EXPECT_EQ(parse_size_line(" 3 1200 octets\r\n"), (std::pair<uint32_t, uint32_t>{3, 1200}));
  EXPECT_FALSE(parse_uidl_line(" 3\r\n"));
  EXPECT_FALSE(parse_size_line(" 3 -1\r\n"));
}

}  // namespace
}  // namespace corvelline::pop3
