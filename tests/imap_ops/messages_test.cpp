// Message pages and search, through the dispatcher against the rig's Dovecot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "imap/summarise.hpp"
#include "proxy.hpp"

namespace corvelline::testing {
namespace {

using Range = std::optional<std::pair<uint32_t, uint32_t>>;

TEST(Window, ArithmeticNeverWraps) {
  struct Case {
    uint32_t exists, before, limit;
    Range range;
  };
  const std::vector<Case> cases = {
      {0, 0, 50, std::nullopt},        {120, 120, 50, std::nullopt},      {120, 500, 50, std::nullopt},
      {120, 0, 50, Range({71, 120})},  {120, 50, 50, Range({21, 70})},    {120, 100, 50, Range({1, 20})},
      {120, 0, 1, Range({120, 120})},  {120, 10, 0, Range({1, 110})},     {UINT32_MAX, 0, 0, Range({1, UINT32_MAX})},
      {UINT32_MAX, 0, 200, Range({UINT32_MAX - 199, UINT32_MAX})},       {5, 0, 200, Range({1, 5})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imap::window(c.exists, c.before, c.limit), c.range) << c.exists << " " << c.before << " " << c.limit;
}

TEST(Summarise, FlagsAsSentWithSystemFlagsSpelledOut) {
  imap::Fetch f;
  EXPECT_EQ(imap::summarise(f), std::nullopt);  // no UID, no row
  f.uid = 12;
  f.flags = std::vector<std::string>{"\\SEEN", "$SnoozedUntil1767225600", "\\flagged", "\\Custom"};
  f.size = 321;
  EXPECT_EQ(imap::summarise(f), std::nullopt);  // another client's flag change, not a row
  f.sections.push_back({"HEADER", std::nullopt, "Subject: Hi\r\n\r\n"});
  auto row = imap::summarise(f);
  ASSERT_TRUE(row);
  EXPECT_EQ(dump(parse::to_json(*row)),
            R"({"uid":12,"from":{"name":"","email":""},"to":[],"subject":"Hi","date":0,"seen":true,)"
            R"("flagged":true,"answered":false,"size":321,"send_at":0,"snoozed_until":1767225600,"held":""})");
  EXPECT_EQ(imap::flag_name("\\RECENT"), "\\Recent");
  EXPECT_EQ(imap::flag_name("$Forwarded"), "$Forwarded");
  EXPECT_EQ(imap::flag_name("\\Seenish"), "\\Seenish");
}

class Messages : public OpsTest {
 protected:
  // Runs doveadm `what` ("expunge", or "flags add \\Deleted") on the
  // messages of the user's inbox whose uids are in `set`, as another client
  // would.
  void doveadm(const std::vector<std::string>& what, const std::string& set) {
    rig::doveadm(user, what, {"mailbox", "INBOX", "uid", set});
  }
  Json page(const std::string& folder, uint32_t before, uint32_t limit) {
    return ok("messages", {{"account", id}, {"folder", folder}, {"before", before}, {"limit", limit}});
  }
  static std::vector<uint32_t> down(uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t u = from; u >= to && u > 0; --u) out.push_back(u);
    return out;
  }
  static std::string numbered(size_t i) { return mail("message " + std::to_string(i + 1)); }
};

TEST_F(Messages, PagesOfAFolderOf250NewestFirst) {
  rig::seed(user, "Big", 250, numbered);
  save(user);
  Json first = page("Big", 0, 50);
  EXPECT_EQ(first.at("total"), 250);
  EXPECT_EQ(uids(first.at("items")), down(250, 201));
  EXPECT_EQ(first.at("items").at(0).at("subject"), "message 250");
  EXPECT_EQ(uids(page("Big", 50, 50).at("items")), down(200, 151));
  EXPECT_EQ(uids(page("Big", 240, 50).at("items")), down(10, 1));
  Json past = page("Big", 250, 50);
  EXPECT_EQ(past.at("items"), Json::array());
  EXPECT_EQ(past.at("total"), 250);
  EXPECT_EQ(past.at("next"), nullptr);
  EXPECT_EQ(page("Big", 0, 1000).at("items").size(), 200u);  // at most 200 rows
  EXPECT_EQ(uids(page("Big", 0, 0).at("items")), down(250, 250));  // 0 counts as 1
}

TEST_F(Messages, PagesOfAFolderOf120AndOfASmallOne) {
  rig::seed(user, "Mid", 120, numbered);
  rig::seed(user, "Small", 7, numbered);
  save(user);
  EXPECT_EQ(uids(page("Mid", 0, 50).at("items")), down(120, 71));
  EXPECT_EQ(uids(page("Mid", 50, 50).at("items")), down(70, 21));
  Json last = page("Mid", 100, 50);
  EXPECT_EQ(uids(last.at("items")), down(20, 1));
  EXPECT_EQ(last.at("total"), 120);
  Json small = page("Small", 0, 50);
  EXPECT_EQ(uids(small.at("items")), down(7, 1));
  EXPECT_EQ(small.at("total"), 7);
  Json empty = page("INBOX", 0, 50);
  EXPECT_EQ(empty.at("items"), Json::array());
  EXPECT_EQ(empty.at("total"), 0);
  EXPECT_EQ(empty.at("next"), nullptr);
}

// A page asked below a uid is the one just older than that message, however
// many messages were marked deleted (rows left out), expunged or added since
// the page before: `next` goes on from its oldest message, row or not, and
// is null once the oldest message is listed.
TEST_F(Messages, PagesBelowAUidSkipNothing) {
  rig::seed(user, "INBOX", 120, numbered);
  save(user);
  auto below = [&](uint32_t uid, uint32_t limit) {
    return ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", limit}, {"below", uid}});
  };
  Json first = page("INBOX", 0, 50);
  EXPECT_EQ(first.at("next"), 71);

  // Ten messages arrive (121 to 180), another client marks 61 to 120
  // deleted and expunges 41 to 60.
  for (size_t n = 120; n < 180; ++n) rig::append(user, "INBOX", numbered(n));
  doveadm({"flags", "add", "\\Deleted"}, "61:120");
  doveadm({"expunge"}, "41:60");
  Json next = below(71, 50);
  EXPECT_EQ(uids(next.at("items")), down(40, 1));
  EXPECT_EQ(next.at("next"), nullptr);
  EXPECT_EQ(next.at("total"), 160);

  // Down from the newest: a window of deleted messages gives no rows but
  // keeps the way down.
  Json top = page("INBOX", 0, 50);
  EXPECT_EQ(uids(top.at("items")), down(180, 131));
  EXPECT_EQ(top.at("next"), 131);
  Json newer = below(131, 50);
  EXPECT_EQ(uids(newer.at("items")), down(130, 121));
  EXPECT_EQ(newer.at("next"), 81);
  Json deleted = below(121, 40);
  EXPECT_EQ(deleted.at("items"), Json::array());
  EXPECT_EQ(deleted.at("next"), 81);
  Json older = below(81, 50);
  EXPECT_EQ(uids(older.at("items")), down(40, 11));
  EXPECT_EQ(older.at("next"), 11);
  EXPECT_EQ(uids(below(11, 50).at("items")), down(10, 1));
  // Below the oldest, or beyond the newest.
  EXPECT_EQ(below(1, 50).at("items"), Json::array());
  EXPECT_EQ(below(1, 50).at("next"), nullptr);
  EXPECT_EQ(uids(below(1000, 3).at("items")), down(180, 178));
}

TEST_F(Messages, RowsCarryFlagsAndListingNeverSetsSeen) {
  rig::append(user, "INBOX", mail("plain"));
  rig::append(user, "INBOX", mail("marked"), "\\Seen \\Flagged \\Answered $SnoozedUntil1767225600");
  save(user);
  Json items = page("INBOX", 0, 50).at("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(dump(items[0]),
            R"({"uid":2,"from":{"name":"Ann Example","email":"ann@example.org"},"to":[{"name":"","email":"bob@example.org"}],)"
            R"("subject":"marked","date":1772445600,"seen":true,"flagged":true,"answered":true,"size":)" +
                std::to_string(mail("marked").size()) + R"(,"send_at":0,"snoozed_until":1767225600,"held":""})");
  EXPECT_FALSE(items[1].at("seen"));
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Seen"));
}

TEST_F(Messages, AMissingFolderFailsAndDropsTheSession) {
  save(user);
  page("INBOX", 0, 50);
  EXPECT_EQ(settle(1), 1);
  EXPECT_THAT(fails("messages", {{"account", id}, {"folder", "Nope"}, {"before", 0}, {"limit", 50}}),
              ::testing::StartsWith("no response: Mailbox doesn't exist: Nope"));
  EXPECT_EQ(settle(0), 0);
  page("INBOX", 0, 50);
  EXPECT_EQ(rig::logins(user, 2).size(), 2u);
}

TEST_F(Messages, SearchFindsNonAsciiTextNewestFirst) {
  rig::append(user, "INBOX", mail("Grüße aus Köln", "Wir sehen uns übermorgen.\r\n"));
  rig::append(user, "INBOX", mail("Other", "Nothing here.\r\n"));
  rig::append(user, "INBOX", mail("Wieder Köln", "Noch einmal.\r\n"));
  save(user);
  EXPECT_EQ(uids(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "Köln"}})),
            (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(uids(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "übermorgen"}})),
            (std::vector<uint32_t>{1}));
  EXPECT_EQ(dump(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "zzz-none"}})), "[]");
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Seen"));
}

TEST_F(Messages, SearchKeepsTheHundredNewestAndSendsTheQueryCleaned) {
  rig::seed(user, "INBOX", 250, numbered);
  save(user);
  rig::record_commands(user);
  EXPECT_EQ(uids(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "message"}})), down(250, 151));
  EXPECT_EQ(dump(ok("search", {{"account", id}, {"folder", "INBOX"}, {"query", "zz\\z\"z\r\n"}})), "[]");
  const std::string sent = recorded();
  EXPECT_NE(sent.find(" UID SEARCH CHARSET UTF-8 TEXT \"message\"\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" UID FETCH 250,249,248,"), std::string::npos) << sent;
  EXPECT_NE(sent.find(",152,151 (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" UID SEARCH CHARSET UTF-8 TEXT \"zzzz\"\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.rfind(" UID FETCH "), sent.find(" UID FETCH ")) << sent;  // none for the empty result
}

// A server that will not search in UTF-8 is asked again in a way it takes;
// a search it refuses fails, and never reads as one that found nothing.
TEST_F(Messages, SearchOnServersThatRefuseIt) {
  rig::append(user, "INBOX", mail("Caf\xc3\xa9 au lait", "Lundi.\r\n"));
  rig::append(user, "INBOX", mail("Report", "Numbers.\r\n"));
  rig::append(user, "INBOX", mail("\xd0\x9f\xd0\xb8\xd1\x80\xd0\xbe\xd0\xb3", "Recipe.\r\n"));  // Pirog in Cyrillic
  struct Case {
    std::string refused, answer;  // the commands the server refuses, and how
    std::string query;
    std::vector<uint32_t> found;
    std::string failure;              // what the search answers when it fails
    std::vector<std::string> asked;  // what the search that found sent
  };
  const std::string ascii_only = "NO [BADCHARSET (US-ASCII)] Unsupported charset";
  const std::string latin = "NO [BADCHARSET (\"US-ASCII\" ISO-8859-1)] Unsupported charset";
  const std::vector<Case> cases = {
      {"UID SEARCH CHARSET UTF-8 ", ascii_only, "report", {2}, "", {" UID SEARCH TEXT \"report\"\r\n"}},
      {"UID SEARCH CHARSET UTF-8 ", "NO [BADCHARSET] Unsupported charset", "lundi", {1}, "",
       {" UID SEARCH TEXT \"lundi\"\r\n"}},
      {"UID SEARCH CHARSET UTF-8 ", ascii_only, "Caf\xc3\xa9", {},
       "the server cannot search for these characters: no response: [BADCHARSET (US-ASCII)] Unsupported charset", {}},
      {"UID SEARCH CHARSET UTF-8 ", latin, "Caf\xc3\xa9", {1}, "",
       {" UID SEARCH CHARSET ISO-8859-1 TEXT {4}\r\n", "Caf\xe9\r\n"}},
      {"UID SEARCH CHARSET UTF-8 ", latin, "\xd0\x9f\xd0\xb8\xd1\x80", {},
       "the server cannot search for these characters: no response: [BADCHARSET (\"US-ASCII\" ISO-8859-1)] "
       "Unsupported charset",
       {}},
      {"UID SEARCH ", "NO [SERVERBUG] Search is broken", "report", {}, "no response: [SERVERBUG] Search is broken", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + " / " + c.query);
    Proxy server(refuse(c.refused, c.answer));
    save(user, server.port());
    pool.forget(id);
    rig::record_commands(user);
    Json args = {{"account", id}, {"folder", "INBOX"}, {"query", c.query}};
    if (c.failure.empty()) {
      EXPECT_EQ(uids(ok("search", args)), c.found);
      const std::string sent = recorded();
      for (const auto& line : c.asked) EXPECT_NE(sent.find(line), std::string::npos) << sent;
    } else {
      EXPECT_EQ(fails("search", args), c.failure);
    }
  }
}

TEST_F(Messages, Pop3InboxNewestFirstWhateverTheFolder) {
  for (int i = 1; i <= 3; ++i) rig::append(user, "INBOX", mail("pop " + std::to_string(i)));
  save_pop3(user);
  Json first = ok("messages", {{"account", id}, {"folder", "Elsewhere"}, {"before", 0}, {"limit", 2}});
  EXPECT_EQ(first.at("total"), 3);
  ASSERT_EQ(first.at("items").size(), 2u);
  EXPECT_EQ(first.at("items").at(0).at("subject"), "pop 3");
  EXPECT_EQ(first.at("items").at(1).at("subject"), "pop 2");
  // The next page goes on below the oldest message listed, by its local id,
  // after another client took the newest.
  ASSERT_TRUE(first.at("next").is_number());
  const Json below = first.at("next");
  doveadm({"expunge"}, "3");
  Json older = ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 2}, {"below", below}});
  ASSERT_EQ(older.at("items").size(), 1u);
  EXPECT_EQ(older.at("items").at(0).at("subject"), "pop 1");
  EXPECT_EQ(older.at("next"), nullptr);
  EXPECT_EQ(older.at("total"), 2);
  Json found = ok("search", {{"account", id}, {"folder", "Elsewhere"}, {"query", "POP"}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at(0).at("subject"), "pop 2");
}

}  // namespace
}  // namespace corvelline::testing
