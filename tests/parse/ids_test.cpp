#include "parse/ids.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse/full.hpp"

namespace corvelline::parse {
namespace {

Full open(const std::string& head) {
  auto f = full(1, head + "Subject: s\r\n\r\nbody\r\n");
  if (!f) throw std::runtime_error("no message");
  return *f;
}

// Every id that can be read, in order, however the list is written.
TEST(Ids, ReferencesKeepEveryIdThatCanBeRead) {
  struct Case {
    std::string value, want;
  } cases[] = {
      {"<a1@x> <a2@x> <a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"<a1@x>, <a2@x>, <a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"<a1@x>,<a2@x>;<a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"a1@x <a2@x> <a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"<a1@x> a2@x <a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"<a1@x><a2@x>", "<a1@x> <a2@x>"},
      {"<a1@x>\r\n\t<a2@x>\r\n <a3@x>", "<a1@x> <a2@x> <a3@x>"},
      {"<a1@x> (a comment <c@x>) <a2@x>", "<a1@x> <a2@x>"},
      {"Re: \"the <q@x> thread\" <a1@x>", "<a1@x>"},
      {"<> <a1@x> @x a@ <a2@x>", "<a1@x> <a2@x>"},
      {"<a1@x <a2@x>", "<a1@x> <a2@x>"},
      {"< a1 @x >", "<a1@x>"},
      {"<no-at-sign> <a1@x>", "<no-at-sign> <a1@x>"},
      {"junk only", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(open("References: " + c.value + "\r\n").references, c.want);
  }
}

TEST(Ids, MessageIdIsTheIdItHolds) {
  struct Case {
    std::string head, want;
  } cases[] = {
      {"Message-ID: <m@x>\r\n", "<m@x>"},
      {"Message-ID: m@x\r\n", "<m@x>"},
      {"Message-ID: <m@x> (added by the server)\r\n", "<m@x>"},
      {"Message-ID: (c) m@x\r\n", "<m@x>"},
      {"Message-ID: Re: a note <m@x>\r\n", "<m@x>"},
      {"Message-ID: <m@x>, <n@x>\r\n", "<m@x>"},
      {"Message-ID: <m @x>\r\n", "<m@x>"},
      {"Message-ID: not-an-id\r\n", "<not-an-id>"},
      {"Message-ID: <first@x>\r\nMessage-ID: <last@x>\r\n", "<last@x>"},
      {"Message-ID: \r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(open(c.head).message_id, c.want);
  }
}

}  // namespace
}  // namespace corvelline::parse
