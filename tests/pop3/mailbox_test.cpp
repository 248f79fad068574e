#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "pop3/client.hpp"
#include "pop3/mailbox.hpp"
#include "pop3/state.hpp"
#include "rig.hpp"

namespace corvelline::pop3 {
namespace {

std::string message(const std::string& subject, const std::string& body = "Hello.\r\n") {
  return "From: Ann Sender <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2023 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
}

class Pop3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    rig::no_keyring();
    dir_ = std::filesystem::temp_directory_path() / ("cvl-pop3-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
    user_ = rig::new_user();
    account_ = make_account(accounts::Security::tls);
    // Saved, since the state of an account that is not saved is not kept.
    accounts::upsert(account_, user_.password);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  accounts::Account make_account(accounts::Security security) {
    accounts::Account a;
    a.id = "pop-" + std::to_string(::getpid());
    a.email = user_.name + "@example.org";
    a.username = user_.name;
    a.protocol = accounts::Protocol::pop3;
    a.imap_host = rig::host;
    a.imap_port = security == accounts::Security::tls ? rig::pop3_tls_port() : rig::pop3_stls_port();
    a.incoming_security = security;
    return a;
  }

  std::vector<std::string> subjects(const std::vector<parse::Summary>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.subject);
    return out;
  }

  std::filesystem::path dir_;
  rig::User user_;
  accounts::Account account_;
};

TEST_F(Pop3Test, ListsWindowsOverTlsAndStls) {
  for (int i = 1; i <= 5; ++i) rig::append(user_, "INBOX", message("m" + std::to_string(i)));
  for (auto security : {accounts::Security::tls, accounts::Security::starttls}) {
    auto a = make_account(security);
    auto [rows, total, next] = messages(a, 0, 3);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(subjects(rows), (std::vector<std::string>{"m3", "m4", "m5"}));
    EXPECT_EQ(rows[0].uid, 3u);
    EXPECT_EQ(rows[0].from.email, "ann@example.org");
    EXPECT_GT(rows[0].size, 0u);
  }
  EXPECT_EQ(subjects(messages(account_, 3, 50).rows), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_TRUE(messages(account_, 5, 50).rows.empty());
  EXPECT_TRUE(messages(account_, 0, 0).rows.empty());
  EXPECT_EQ(messages(account_, 99, 50).total, 5u);
}

TEST_F(Pop3Test, IdsStayStableWhenAnotherClientDeletes) {
  for (int i = 1; i <= 3; ++i) rig::append(user_, "INBOX", message("m" + std::to_string(i)));
  auto first = messages(account_, 0, 50).rows;
  ASSERT_EQ(first.size(), 3u);
  set_flag(account_, 2, "\\Seen", true);
  set_flag(account_, 2, "\\Flagged", true);
  set_flag(account_, 3, "\\Flagged", true);

  // Another client removes the second message; a fourth arrives.
  {
    Pop other = open(account_, user_.password);
    auto listing = other.uidl();
    other.cmd("DELE " + std::to_string(listing[1].first));
    other.cmd("QUIT");
  }
  rig::append(user_, "INBOX", message("m4"));

  auto rows = messages(account_, 0, 50).rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(subjects(rows), (std::vector<std::string>{"m1", "m3", "m4"}));
  EXPECT_EQ(rows[0].uid, 1u);
  EXPECT_EQ(rows[1].uid, 3u);
  EXPECT_EQ(rows[2].uid, 4u);
  EXPECT_TRUE(rows[1].flagged);
  EXPECT_FALSE(rows[2].flagged);  // id 4 never inherits a mark
  State s = load_state(account_.id);
  EXPECT_EQ(s.next, 4u);
  EXPECT_EQ(s.seen.count(2), 0u);
  EXPECT_EQ(unread(account_), 3u);
}

TEST_F(Pop3Test, RetrIsByteExact) {
  const std::string body = ".starts with a dot\r\n..two dots\r\n.\r\n\xE9t\xE9 8-bit \xFF\r\n. \r\nend\r\n";
  const std::string raw_message = message("dots", body);
  rig::append(user_, "INBOX", raw_message);
  messages(account_, 0, 50);
  EXPECT_EQ(raw(account_, 1, false), raw_message);
  EXPECT_FALSE(messages(account_, 0, 50).rows[0].seen);
  raw(account_, 1, true);
  EXPECT_TRUE(messages(account_, 0, 50).rows[0].seen);
  EXPECT_EQ(unread(account_), 0u);
}

// Search finds text canonically equal to the query, whatever its case and
// however its letters are composed: a subject written in windows-1258 (tone
// marks as combining characters), one in decomposed UTF-8, a sender's name.
TEST_F(Pop3Test, SearchComparesCanonicallyEqualText) {
  auto with = [](const std::string& subject, const std::string& from) {
    return "From: " + from + "\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Mon, 2 Jan 2023 10:00:00 +0000\r\n\r\nHello.\r\n";
  };
  rig::append(user_, "INBOX", with("=?windows-1258?Q?Ti=EA=ECng_Vi=EA=F2t?=", "Ann <ann@example.org>"));
  rig::append(user_, "INBOX", with("Vie\xCC\x82\xCC\xA3t Nam", "Ann <ann@example.org>"));
  rig::append(user_, "INBOX", with("Lunch", "=?utf-8?q?J=C3=9CRGEN_STRASSE?= <j@example.org>"));
  auto rows = messages(account_, 0, 50).rows;
  ASSERT_EQ(rows.size(), 3u);
  // Shown composed, as it was written in any other charset.
  EXPECT_EQ(rows[0].subject, "Ti\u1EBFng Vi\u1EC7t");
  for (const char* query : {"Vi\u1EC7t", "vie\xCC\xA3\xCC\x82t", "VI\u1EC6T"})
    EXPECT_EQ(subjects(search(account_, query)), (std::vector<std::string>{"Vie\xCC\x82\xCC\xA3t Nam", rows[0].subject}))
        << query;
  EXPECT_EQ(subjects(search(account_, "ti\u1EBFng")), std::vector<std::string>{rows[0].subject});
  EXPECT_EQ(subjects(search(account_, "J\u00FCrgen Stra\u00DFe")), std::vector<std::string>{"Lunch"});
  EXPECT_EQ(search(account_, "Viet").size(), 0u);
}

// Raw Shift_JIS in the headers of a multipart message whose first text part
// names the charset: the row reads it with the first lines of the body. Raw
// KOI8-R beside a text part in UTF-8 (which raw header bytes are not) and an
// HTML part in KOI8-R reads as the opened message reads it.
TEST_F(Pop3Test, RawHeaderBytesInTheFirstTextPartsCharset) {
  const std::string quote = "\x8C\xA9\x90\xCF\x8F\x91", tanaka = "\x93\x63\x92\x86";  // 見積書, 田中
  rig::append(user_, "INBOX",
              "From: " + tanaka + " <tanaka@example.jp>\r\nSubject: " + quote +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "This is a message in MIME format.\r\n\r\n--b\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
                  "x\r\n--b\r\nContent-Type: application/pdf; name=\"" + quote + ".pdf\"\r\n\r\nx\r\n--b--\r\n");
  const std::string privet = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет
  rig::append(user_, "INBOX",
              "From: a@example.ru\r\nSubject: " + privet +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
                  "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx\r\n"
                  "--a\r\nContent-Type: text/html; charset=koi8-r\r\n\r\n<p>x</p>\r\n--a--\r\n");
  rig::append(user_, "INBOX", message("Plain"));
  auto rows = messages(account_, 0, 50).rows;
  EXPECT_EQ(subjects(rows), (std::vector<std::string>{"見積書", "Привет", "Plain"}));
  EXPECT_EQ(rows[0].from.name, "田中");
  EXPECT_EQ(subjects(search(account_, "見積")), std::vector<std::string>{"見積書"});
}

TEST_F(Pop3Test, DeleteAndMissingMessages) {
  rig::append(user_, "INBOX", message("a"));
  rig::append(user_, "INBOX", message("b"));
  messages(account_, 0, 50);
  remove(account_, 1);
  // The state keeps the id until the next listing finds it gone.
  EXPECT_EQ(unread(account_), 2u);
  auto rows = messages(account_, 0, 50).rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subject, "b");
  for (uint32_t id : {1u, 7u}) {
    try {
      raw(account_, id, false);
      ADD_FAILURE() << id;
    } catch (const Error& e) {
      EXPECT_EQ(err(e), "message not found - it may have been deleted");
    }
  }
}

TEST_F(Pop3Test, MarksAndSearch) {
  rig::append(user_, "INBOX", message("Your invoice"));
  rig::append(user_, "INBOX", message("Lunch"));
  rig::append(user_, "INBOX", message("Invoice reminder"));
  messages(account_, 0, 50);
  auto found = search(account_, "INVOICE");
  EXPECT_EQ(subjects(found), (std::vector<std::string>{"Invoice reminder", "Your invoice"}));
  EXPECT_EQ(search(account_, "bob@example.org").size(), 0u);  // recipients are not searched
  EXPECT_EQ(search(account_, "ann sender").size(), 3u);
  EXPECT_EQ(search(account_, "").size(), 3u);

  // Only the exact texts touch the state; others do not even write it.
  auto path = accounts::account_file(account_.id, "pop3.json");
  auto before = std::filesystem::last_write_time(path);
  set_flag(account_, 1, "\\seen", true);
  set_flag(account_, 1, "\\Answered", true);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  set_flag(account_, 1, "\\Seen", true);
  set_flag(account_, 1, "\\Seen", false);
  EXPECT_EQ(load_state(account_.id).seen.size(), 0u);
}

TEST_F(Pop3Test, SignInFailures) {
  struct Case {
    std::string user, password, error_prefix;
  };
  std::vector<Case> cases = {
      {user_.name, "wrong", "sign-in refused: "},
      {user_.name, "a\r\nDELE 1", "sign-in refused: the user name or password holds a line break or NUL"},
      {std::string("x\0y", 3), user_.password, "sign-in refused: the user name or password holds"},
  };
  for (const auto& c : cases) {
    auto a = account_;
    a.username = c.user;
    try {
      connect(a, c.password);
      ADD_FAILURE() << c.password;
    } catch (const Error& e) {
      EXPECT_EQ(err(e).rfind(c.error_prefix, 0), 0u) << err(e);
    }
  }
  connect(account_, user_.password);
}

TEST_F(Pop3Test, StateFileForms) {
  struct Case {
    std::string text;
    bool readable;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"next":3,"ids":{"a":1,"b":3},"seen":[1,1],"flagged":[3]})", true},
           {"  {\"flagged\":[],\"seen\":[],\"x\":true,\"ids\":{},\"next\":0}\n", true},
           {R"([2,{"a":2},[],[2]])", true},
           {R"({"next":3,"ids":{},"seen":[]})", false},
           {R"({"next":3,"next":4,"ids":{},"seen":[],"flagged":[]})", false},
           {R"({"next":3,"ids":{},"seen":[],"flagged":[]} x)", false},
           {R"({"next":4294967296,"ids":{},"seen":[],"flagged":[]})", false},
           {R"({"next":-1,"ids":{},"seen":[],"flagged":[]})", false},
           {R"({"next":1,"ids":{"a":1},"seen":[],"flagged":[],"sizes":{"1":10}})", true},
           {R"({"next":1,"ids":{"a":1},"seen":[],"flagged":[],"sizes":{"one":10}})", true},
           {R"([1,{"a":1},[],[],{"1":10}])", true},
           {R"([1,{"a":1},[],[],{},{}])", false},
           {R"({"next":1,"ids":{"a":"1"},"seen":[],"flagged":[]})", false},
           {R"({"next":1,"ids":{"a":1},"seen":[[1]],"flagged":[]})", false},
           {R"({"next":1,"ids":{"a":1},"seen":[],"flagged":{}})", false},
           {R"({"next":1,"ids":{"a":1},"seen":[],"flagged":[],"x":{"y":[[{"next":"z"}]]}})", true},
           {R"({"next":1,"ids":{"a":1},"seen":[],"flagged":[],"listed":{"1":[3,"00000000000000ff"]}})", true},
           {"[]", false},
           {"7", false},
           {"", false},
       }) {
    EXPECT_EQ(state_from_text(c.text).has_value(), c.readable) << c.text;
  }
  auto s = state_from_text(R"({"next":3,"ids":{"a":1,"b":3,"a":2},"seen":[1,1],"flagged":[3]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ids["a"], 2u);
  EXPECT_EQ(s->seen.size(), 1u);
  EXPECT_EQ(state_text(State{}), R"({"next":0,"ids":{},"seen":[],"flagged":[]})");
  // Sizes are kept when they read well; damaged ones are dropped alone.
  EXPECT_EQ(state_from_text(R"([1,{"a":1},[],[],{"1":10}])")->sizes.at(1), 10u);
  auto damaged = state_from_text(R"({"next":1,"ids":{"a":1},"seen":[1],"flagged":[],"sizes":{"1":-3}})");
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->sizes.empty());
  EXPECT_EQ(damaged->ids.at("a"), 1u);
  State sized;
  sized.sizes[4] = 99;
  EXPECT_EQ(state_text(sized), R"({"next":0,"ids":{},"seen":[],"flagged":[],"sizes":{"4":99}})");
  // What was listed is dropped alone when any of it is damaged.
  for (const char* listed : {R"({"1":[3,"xyz"]})", R"({"1":[3]})", R"({"1":[3,"00000000000000FF",1]})",
                             R"({"+1":[3,"00000000000000FF"]})", R"({"1":{"n":3}})", R"([])"}) {
    auto read = state_from_text(std::string(R"({"next":1,"ids":{"a":1},"seen":[1],"flagged":[],"listed":)") + listed +
                                R"(,"sizes":{"1":10}})");
    ASSERT_TRUE(read) << listed;
    EXPECT_TRUE(read->listed.empty()) << listed;
    EXPECT_EQ(read->sizes.at(1), 10u) << listed;
    EXPECT_EQ(read->seen.count(1), 1u) << listed;
  }

  // Written and read back whole, keys that need escaping included; the
  // four members come first and in their order, as earlier versions read
  // them (they pass over the others).
  State full;
  full.next = 4000000000u;
  full.ids = {{"plain", 1}, {"quote\" and \\ back", 2}, {" %80%FF", 3}, {"dup 2", 4}, {"caf\xC3\xA9\x01", 5}};
  full.seen = {1, 5};
  full.flagged = {2};
  full.sizes = {{1, 10}, {4, 4294967295u}};
  full.listed = {{1, {7, 0xFEDCBA9876543210ull}}, {5, {4294967295u, 0}}};
  const std::string text = state_text(full);
  auto back = state_from_text(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(back->next, full.next);
  EXPECT_EQ(back->ids, full.ids);
  EXPECT_EQ(back->seen, full.seen);
  EXPECT_EQ(back->flagged, full.flagged);
  EXPECT_EQ(back->sizes, full.sizes);
  ASSERT_EQ(back->listed.size(), 2u);
  EXPECT_EQ(back->listed.at(1).number, 7u);
  EXPECT_EQ(back->listed.at(1).mark, 0xFEDCBA9876543210ull);
  EXPECT_EQ(back->listed.at(5).number, 4294967295u);
  std::vector<std::string> keys;
  const Json parsed = Json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"next", "ids", "seen", "flagged", "sizes", "listed"}));

  // A state file that exists but cannot be read fails instead of starting
  // the numbering again.
  auto path = accounts::account_file(account_.id, "pop3.json");
  std::ofstream(path) << R"({"next":9,"ids":{},"seen":[],"flagged":[]})";
  EXPECT_EQ(load_state(account_.id).next, 9u);
  if (::geteuid() != 0) {
    ::chmod(path.c_str(), 0);
    EXPECT_THROW(load_state(account_.id), Error);
    ::chmod(path.c_str(), 0600);
  }
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);  // unreadable as a file, for root too
  EXPECT_THROW(load_state(account_.id), Error);
  EXPECT_THROW(set_flag(account_, 1, "\\Seen", true), Error);
  EXPECT_EQ(unread(account_), 0u);
}

}  // namespace
}  // namespace corvelline::pop3
