#include <gtest/gtest.h>

#include "base/error.hpp"
#include "smtp/client.hpp"
#include "smtp/reply.hpp"

namespace corvelline::smtp {
namespace {

struct Expected {
  int code;
  std::vector<std::string> lines;
};

struct Transcript {
  const char* name;
  std::string bytes;
  std::vector<Expected> replies;
  std::string error;  // the reader's complaint after the replies, if any
};

const std::vector<Transcript>& transcripts() {
  static const std::vector<Transcript> t = {
      {"greeting", "220 mail.example ESMTP ready\r\n", {{220, {"mail.example ESMTP ready"}}}, ""},
      {"ehlo",
       "250-mail.example Hello\r\n250-PIPELINING\r\n250-AUTH PLAIN LOGIN\r\n250-8BITMIME\r\n250 STARTTLS\r\n",
       {{250, {"mail.example Hello", "PIPELINING", "AUTH PLAIN LOGIN", "8BITMIME", "STARTTLS"}}},
       ""},
      {"two replies and a bare code", "334 \r\n235 2.7.0 Authentication successful\r\n250\r\n",
       {{334, {""}}, {235, {"2.7.0 Authentication successful"}}, {250, {""}}},
       ""},
      {"lone LF line ends", "250-a\n250 b\n", {{250, {"a", "b"}}}, ""},
      {"not a reply", "220 ok\r\nhello there\r\n", {{220, {"ok"}}}, "invalid reply line: hello there"},
      {"code changes", "250-a\r\n251 b\r\n", {}, "reply code changed within a reply"},
      {"bad code", "099 x\r\n", {}, "invalid reply line: 099 x"},
      {"four digits", "2500 x\r\n", {}, "invalid reply line: 2500 x"},
      {"short", "25\r\n", {}, "invalid reply line: 25"},
  };
  return t;
}

// Feeds `chunks` one by one, collecting replies as they complete.
void play(const Transcript& t, const std::vector<std::string>& chunks, const std::string& how) {
  ReplyReader r;
  std::vector<Reply> got;
  std::string error;
  try {
    for (const auto& c : chunks) {
      r.feed(c);
      while (auto reply = r.next()) got.push_back(*reply);
    }
  } catch (const Error& e) {
    error = err(e);
  }
  EXPECT_EQ(error, t.error) << t.name << " " << how;
  ASSERT_EQ(got.size(), t.replies.size()) << t.name << " " << how;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, t.replies[i].code) << t.name << " " << how;
    EXPECT_EQ(got[i].lines, t.replies[i].lines) << t.name << " " << how;
  }
  if (t.error.empty()) {
    EXPECT_FALSE(r.pending()) << t.name;
  }
}

TEST(ReplyReader, TranscriptsWholeBytewiseAndCut) {
  for (const auto& t : transcripts()) {
    play(t, {t.bytes}, "whole");
    std::vector<std::string> bytes;
    for (char c : t.bytes) bytes.emplace_back(1, c);
    play(t, bytes, "byte by byte");
    for (size_t cut = t.bytes.find('\r'); cut != std::string::npos; cut = t.bytes.find('\r', cut + 1))
      play(t, {t.bytes.substr(0, cut + 1), t.bytes.substr(cut + 1)}, "cut at " + std::to_string(cut));
  }
}

TEST(ReplyReader, NeedsMoreUntilTheLastLine) {
  ReplyReader r;
  r.feed("250-first\r\n250-sec");
  EXPECT_FALSE(r.next());
  EXPECT_TRUE(r.pending());
  r.feed("ond\r\n250 last");
  EXPECT_FALSE(r.next());
  r.feed("\r\n");
  auto reply = r.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text(), "first second last");
  r.feed("220 after TLS\r\n");
  r.clear();
  EXPECT_FALSE(r.pending());
  EXPECT_FALSE(r.next());
}

TEST(ReplyReader, LimitsBoundMemory) {
  ReplyReader r;
  r.feed("250 " + std::string(ReplyReader::max_line, 'x'));
  EXPECT_THROW(r.next(), Error);
  ReplyReader many;
  std::string lines;
  for (size_t i = 0; i <= ReplyReader::max_lines; ++i) lines += "250-x\r\n";
  many.feed(lines);
  try {
    many.next();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "too many reply lines");
  }
}

TEST(Reply, EnhancedCodesAndClasses) {
  struct Case {
    int code;
    std::string line;
    std::string enhanced;
  } cases[] = {
      {250, "2.0.0 OK", "2.0.0"},
      {535, "5.7.8 Authentication credentials invalid", "5.7.8"},
      {550, "5.1.1", "5.1.1"},
      {451, "4.123.456 later", "4.123.456"},
      {550, "4.1.1 class differs", ""},
      {250, "2.1 short", ""},
      {250, "2.1.5x", ""},
      {250, "2.1234.5 long", ""},
      {250, "OK", ""},
      {250, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ((Reply{c.code, {c.line}}.enhanced()), c.enhanced) << c.line;
  EXPECT_TRUE((Reply{250, {}}).positive());
  EXPECT_TRUE((Reply{354, {}}).intermediate());
  EXPECT_TRUE((Reply{421, {}}).transient());
  EXPECT_TRUE((Reply{554, {}}).permanent());
}

TEST(DotStuffing, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ".\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {"a", "a\r\n.\r\n"},
      {".\r\n", "..\r\n.\r\n"},
      {".a\r\nb\r\n..c\r\n", "..a\r\nb\r\n...c\r\n.\r\n"},
      {"a.\r\n.", "a.\r\n..\r\n.\r\n"},
      // Lone CR or LF never reach the wire: each ends a line, so neither
      // "\n.\r\n" nor "\r\n.\n" can end the data early.
      {"x\n.\r\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"x\r\n.\ny", "x\r\n..\r\ny\r\n.\r\n"},
      {"x\r.\r\n", "x\r\n..\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dot_stuffed(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvelline::smtp
