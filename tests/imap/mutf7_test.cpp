// Mailbox names in modified UTF-7, as servers list non-ASCII names.
#include "imap/mutf7.hpp"

#include <gtest/gtest.h>

namespace corvelline::imap {
namespace {

TEST(ModifiedUtf7, DecodesNamesAndRefusesWhatIsNotTheForm) {
  struct Case {
    std::string name;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"INBOX", "INBOX"},
      {"Gel&APY-schte Elemente", "Gelöschte Elemente"},
      {"&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", "Отправленные"},  // "," stands for "/"
      {"&AMk-l&AOk-ments envoy&AOk-s", "Éléments envoyés"},
      {"&kAFP4W4IMH8wojCkMMYw4A-", "送信済みアイテム"},
      {"&2D3eAA-", "\U0001F600"},  // a surrogate pair
      {"Tom &- Jerry", "Tom & Jerry"},
      {"", ""},
      {"&APY", std::nullopt},       // not closed
      {"&AP-", std::nullopt},       // bits left over
      {"&APZ-", std::nullopt},      // leftover bits not zero
      {"&A/Y-", std::nullopt},      // "/" is not a modified Base64 digit
      {"&2D0-", std::nullopt},      // a lone high surrogate
      {"&3gA-", std::nullopt},      // a lone low surrogate
      {"Caf\xc3\xa9", std::nullopt},  // raw 8-bit
      {"a\tb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_mutf7(c.name), c.decoded) << c.name;
}

}  // namespace
}  // namespace corvelline::imap
