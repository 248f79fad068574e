// Servers whose unique ids repeat, are not UTF-8 or name only the message
// number, and sign-in answers that are not about the password: against the
// rig's own POP3 server, checked by what the maildrop holds afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "pop3/client.hpp"
#include "pop3/mailbox.hpp"
#include "pop3/state.hpp"
#include "pop3d.hpp"
#include "rig.hpp"

namespace corvelline::pop3 {
namespace {

using rig::pop3d::Message;

// A message of `size` bytes or a little more, told apart by its subject.
std::string letter(const std::string& subject, size_t size = 0) {
  std::string m = "From: ann@example.org\r\nSubject: " + subject + "\r\n\r\n";
  std::string body = "Hello.\r\n";
  while (m.size() + body.size() < size) body.insert(0, "Some more words.\r\n");
  return m + body;
}

class Pop3Ids : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::trust_test_ca();
    rig::no_keyring();
    dir_ = std::filesystem::temp_directory_path() / ("cvl-pop3-ids-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    ::setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Saves the account of `box`, so that its state is kept.
  void use(const rig::pop3d::Box& box) {
    box_ = box;
    account_.id = "ids-" + std::to_string(::getpid());
    account_.email = box.user + "@example.org";
    account_.username = box.user;
    account_.protocol = accounts::Protocol::pop3;
    account_.imap_host = rig::host;
    account_.imap_port = rig::pop3d::port();
    account_.incoming_security = accounts::Security::tls;
    accounts::upsert(account_, box.password);
  }

  // Subject → uid of the rows of the whole inbox.
  std::map<std::string, uint32_t> listed() {
    std::map<std::string, uint32_t> out;
    for (const auto& r : messages(account_, 0, 50).rows) {
      EXPECT_FALSE(out.count(r.subject)) << r.subject;
      out[r.subject] = r.uid;
    }
    return out;
  }

  std::vector<std::string> left() {
    std::vector<std::string> out;
    for (const auto& m : rig::pop3d::messages(box_)) {
      const size_t at = m.bytes.find("Subject: ") + 9;
      out.push_back(m.bytes.substr(at, m.bytes.find("\r\n", at) - at));
    }
    return out;
  }

  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return err(e);
    }
    return "(no failure)";
  }

  size_t deletes() {
    auto sent = rig::pop3d::commands(box_);
    return size_t(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("DELE"); }));
  }

  std::filesystem::path dir_;
  rig::pop3d::Box box_;
  accounts::Account account_;
};

// Two messages under one unique id, and two ids that differ only in bytes
// that are not UTF-8: each message keeps a local id of its own, opens as
// itself and is the one deleted, and keeps its id and marks when the other
// one goes. Ids that differ in their bytes stay apart even where the sizes
// cannot tell the messages apart.
TEST_F(Pop3Ids, RepeatedAndNonUtf8IdsStayApart) {
  struct Case {
    const char* what;
    std::string first_id, second_id;
    size_t second_size;
  };
  for (const Case& c : {Case{"repeated", "dup", "dup", 600}, Case{"not UTF-8", "id\x80", "id\x81", 300}}) {
    SCOPED_TRACE(c.what);
    const std::string a = letter("A", 300), b = letter("B", c.second_size);
    use(rig::pop3d::create({{c.first_id, a}, {c.second_id, b}, {"solo", letter("C")}}));
    auto ids = listed();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids["A"], ids["B"]);
    EXPECT_EQ(raw(account_, ids["B"], true), b);
    EXPECT_EQ(raw(account_, ids["A"], false), a);

    remove(account_, ids["A"]);
    EXPECT_EQ(left(), (std::vector<std::string>{"B", "C"}));
    auto again = listed();
    EXPECT_EQ(again["B"], ids["B"]);
    EXPECT_TRUE(messages(account_, 0, 50).rows[0].seen);  // B, opened above
    remove(account_, ids["B"]);
    EXPECT_EQ(left(), (std::vector<std::string>{"C"}));

    // The state file is JSON that reads back as it was written.
    State s = load_state(account_.id);
    auto text = state_text(s);
    auto back = state_from_text(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->ids, s.ids);
    accounts::remove(account_.id);
  }
}

// A server whose unique id is the message number: once another client has
// deleted the first message, every later one carries the id its neighbour
// was listed under. The old rows refuse to open or delete anything; a new
// listing names each message afresh.
TEST_F(Pop3Ids, IdsThatMoveToAnotherMessageAreRefused) {
  const std::vector<Message> all = {{"", letter("n1", 200)}, {"", letter("n2", 400)}, {"", letter("n3", 800)}};
  use(rig::pop3d::create(all, rig::pop3d::Ids::number));
  auto ids = listed();
  rig::pop3d::replace(box_, {all[1], all[2]});

  const std::string refused(replaced);
  EXPECT_EQ(failure([&] { raw(account_, ids["n2"], false); }), refused);
  EXPECT_EQ(failure([&] { remove(account_, ids["n2"]); }), refused);
  EXPECT_EQ(failure([&] { remove(account_, ids["n3"]); }), "message not found - it may have been deleted");
  EXPECT_EQ(deletes(), 0u);
  EXPECT_EQ(left(), (std::vector<std::string>{"n2", "n3"}));

  auto fresh = listed();
  EXPECT_EQ(raw(account_, fresh["n2"], false), all[1].bytes);
  remove(account_, fresh["n2"]);
  EXPECT_EQ(left(), (std::vector<std::string>{"n3"}));
  // That moved n3's id once more: only the next listing reaches it.
  EXPECT_EQ(failure([&] { raw(account_, fresh["n3"], false); }), "message not found - it may have been deleted");
  EXPECT_EQ(raw(account_, listed()["n3"], false), all[2].bytes);
}

// A server whose unique id is the message number, with messages of one
// size: once another client deleted the first message, or put another in
// its place, the message under a listed one's id and size is another one.
// Its header tells them apart: opening (with the read mark) and deleting the
// old row are refused, nothing is deleted, and the next listing names the
// message there afresh, without the old one's marks.
TEST_F(Pop3Ids, AnotherMessageOfTheSameSizeUnderTheSameNumberIsRefused) {
  const Message e1{"", letter("e1", 400)}, e2{"", letter("e2", 400)}, e3{"", letter("e3", 400)};
  ASSERT_EQ(e1.bytes.size(), e2.bytes.size());
  struct Case {
    const char* what;
    std::vector<Message> after;
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{"first deleted", {e2}, {"e2"}}, Case{"another in its place", {e3, e2}, {"e3", "e2"}}}) {
    SCOPED_TRACE(c.what);
    use(rig::pop3d::create({e1, e2}, rig::pop3d::Ids::number));
    auto ids = listed();
    set_flag(account_, ids["e1"], "\\Flagged", true);
    rig::pop3d::replace(box_, c.after);

    const std::string refused(replaced);
    EXPECT_EQ(failure([&] { raw(account_, ids["e1"], true); }), refused);
    EXPECT_EQ(failure([&] { remove(account_, ids["e1"]); }), refused);
    EXPECT_EQ(deletes(), 0u);
    EXPECT_EQ(left(), c.left);
    EXPECT_EQ(load_state(account_.id).seen.size(), 0u);
    if (c.after.size() == 2) {
      EXPECT_EQ(raw(account_, ids["e2"], false), e2.bytes);  // still where it was
    }

    auto rows = messages(account_, 0, 50).rows;
    ASSERT_EQ(rows.size(), c.after.size());
    EXPECT_EQ(rows[0].subject, c.left[0]);
    EXPECT_NE(rows[0].uid, ids["e1"]);
    EXPECT_FALSE(rows[0].flagged);
    if (c.after.size() == 2) {
      EXPECT_EQ(rows[1].uid, ids["e2"]);
    }
    EXPECT_EQ(raw(account_, rows[0].uid, false), c.after[0].bytes);
    remove(account_, rows[0].uid);
    EXPECT_EQ(left(), std::vector<std::string>(c.left.begin() + 1, c.left.end()));
    accounts::remove(account_.id);
  }
}

// A message put in another's place takes a new local id where it stands, so
// local ids no longer grow with the listing there: the pages below a row
// still go on from that row's place, and skip nothing.
TEST_F(Pop3Ids, PagesBelowARowGoOnFromItsPlace) {
  const Message e1{"", letter("e1", 400)}, e2{"", letter("e2", 400)}, e3{"", letter("e3", 400)},
      e4{"", letter("e4", 400)}, x1{"", letter("x1", 400)};
  use(rig::pop3d::create({e1, e2, e3, e4}, rig::pop3d::Ids::number));
  listed();
  rig::pop3d::replace(box_, {x1, e2, e3, e4});
  const auto ids = listed();
  ASSERT_GT(ids.at("x1"), ids.at("e4"));

  auto subjects = [](const Window& w) {
    std::vector<std::string> out;
    for (const auto& r : w.rows) out.push_back(r.subject);
    return out;
  };
  const Window top = messages(account_, 0, 2);
  EXPECT_EQ(subjects(top), (std::vector<std::string>{"e3", "e4"}));
  ASSERT_EQ(top.next, ids.at("e3"));
  const Window older = messages(account_, 0, 2, top.next);
  EXPECT_EQ(subjects(older), (std::vector<std::string>{"x1", "e2"}));
  EXPECT_EQ(older.next, std::nullopt);

  // Below a row another client deleted since: from where it was.
  rig::pop3d::replace(box_, {x1, e2, e3});
  EXPECT_EQ(subjects(messages(account_, 0, 2, ids.at("e4"))), (std::vector<std::string>{"e2", "e3"}));
}

// An open or a delete asks about its one message where the last listing
// showed it (UIDL n, LIST n and its header), never for the whole LIST; once
// the numbers have moved it takes the UIDL listing, and LIST n still.
TEST_F(Pop3Ids, ActionsAskAboutTheirOneMessage) {
  use(rig::pop3d::create({{"a", letter("A")}, {"b", letter("B", 300)}, {"c", letter("C", 500)}}));
  auto ids = listed();
  auto sent_by = [&](const std::function<void()>& action) {
    const size_t before = rig::pop3d::commands(box_).size();
    action();
    auto all = rig::pop3d::commands(box_);
    return std::vector<std::string>(all.begin() + long(before) + 2, all.end());  // after USER and PASS
  };
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(raw(account_, ids["C"], true), letter("C", 500)); }),
            (std::vector<std::string>{"UIDL 3", "LIST 3", "TOP 3 0", "RETR 3", "QUIT"}));
  EXPECT_TRUE(load_state(account_.id).seen.count(ids["C"]));

  rig::pop3d::replace(box_, {{"b", letter("B", 300)}, {"c", letter("C", 500)}});
  EXPECT_EQ(sent_by([&] { remove(account_, ids["C"]); }),
            (std::vector<std::string>{"UIDL 3", "UIDL", "LIST 2", "TOP 2 0", "DELE 2", "QUIT"}));
  EXPECT_EQ(left(), (std::vector<std::string>{"B"}));
}

// A state file written before sizes were kept: its ids and marks hold, and
// the sizes are learnt by the next listing.
TEST_F(Pop3Ids, StateFilesWithoutSizesKeepTheirIds) {
  use(rig::pop3d::create({{"a", letter("A")}, {"b", letter("B", 500)}}));
  {
    auto lock = lock_state(account_.id);
    std::ofstream(accounts::account_file(account_.id, "pop3.json")) << R"({"next":7,"ids":{"a":6,"b":7},"seen":[7],"flagged":[6]})";
  }
  auto rows = messages(account_, 0, 50).rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].uid, 6u);
  EXPECT_TRUE(rows[0].flagged);
  EXPECT_EQ(rows[1].uid, 7u);
  EXPECT_TRUE(rows[1].seen);
  State s = load_state(account_.id);
  EXPECT_EQ(s.next, 7u);
  ASSERT_EQ(s.sizes.size(), 2u);
  EXPECT_EQ(s.sizes[7], letter("B", 500).size());
}

// Answers to the sign-in that say the password was not the trouble.
TEST_F(Pop3Ids, SignInAnswersSayWhatTheyMean) {
  use(rig::pop3d::create({{"a", letter("A")}}));
  struct Case {
    std::string reply, error;
  };
  const std::vector<Case> cases = {
      {"-ERR [IN-USE] Mailbox locked", "the mailbox is in use by another mail program - try again later: [IN-USE] Mailbox locked"},
      {"-ERR [LOGIN-DELAY] wait 15 minutes",
       "the server lets this account sign in only every few minutes - try again later: [LOGIN-DELAY] wait 15 minutes"},
      {"-ERR [SYS/TEMP] disk full", "the server has a temporary problem - try again later: [SYS/TEMP] disk full"},
      {"-ERR [sys/temp/quota] later", "the server has a temporary problem - try again later: [sys/temp/quota] later"},
      {"-ERR [SYS/PERM] mailbox damaged", "the server cannot open this mailbox - ask your mail provider: [SYS/PERM] mailbox damaged"},
      {"-ERR [AUTH] wrong password", "sign-in refused: [AUTH] wrong password"},
      {"-ERR [SYSTEM] wrong password", "sign-in refused: [SYSTEM] wrong password"},
      {"-ERR in use", "sign-in refused: in use"},
  };
  for (const auto& c : cases) {
    rig::pop3d::refuse(box_, c.reply);
    EXPECT_EQ(failure([&] { connect(account_, box_.password); }), c.error);
    EXPECT_EQ(failure([&] { messages(account_, 0, 50); }), c.error);
  }

  // A maildrop that another session holds, as the server itself answers.
  rig::pop3d::refuse(box_, "");
  Pop other = open(account_, box_.password);
  EXPECT_EQ(failure([&] { messages(account_, 0, 50); }).rfind("the mailbox is in use by another mail program", 0), 0u);
  other.quit();
  EXPECT_EQ(messages(account_, 0, 50).total, 1u);
}

}  // namespace
}  // namespace corvelline::pop3
