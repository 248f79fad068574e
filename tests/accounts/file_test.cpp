// accounts.json: the written form, the reading rules and their messages,
// the configuration folder and its move from the earlier name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include "accounts/store.hpp"
#include "base/error.hpp"
#include "commands/commands.hpp"
#include "fixture.hpp"

namespace corvelline::accounts::testing {
namespace {

std::string list_accounts_text() { return dump(commands::list_accounts(Args("list_accounts", Json::object()))); }

std::string load_error() {
  try {
    load();
  } catch (const Error& e) {
    return err(e);
  }
  return "(loaded)";
}

TEST_F(AccountsTest, WritesThePrettyGoldenFile) {
  Account zoe = sample("zoe-example-org");
  zoe.name = "Zoë Brandt";
  zoe.email = "zoe@example.org";
  zoe.username = "zoe";
  zoe.signature = "<p>\"Best\"</p>\n-- Zoë\t\x01";
  Account pop = sample("pop-example-net");
  pop.protocol = Protocol::pop3;
  pop.incoming_security = Security::starttls;
  pop.smtp_security = Security::starttls;
  pop.accept_invalid_certs = true;
  pop.imap_port = 110;
  pop.smtp_port = 587;
  save_all({zoe, pop});

  const std::string golden = R"([
  {
    "id": "zoe-example-org",
    "name": "Zoë Brandt",
    "email": "zoe@example.org",
    "username": "zoe",
    "protocol": "imap",
    "imap_host": "imap.example.com",
    "imap_port": 993,
    "incoming_security": "tls",
    "smtp_host": "smtp.example.com",
    "smtp_port": 465,
    "smtp_security": "tls",
    "accept_invalid_certs": false,
    "signature": "<p>\"Best\"</p>\n-- Zoë\t\u0001"
  },
  {
    "id": "pop-example-net",
    "name": "Sam",
    "email": "pop-example-net@example.com",
    "username": "pop-example-net",
    "protocol": "pop3",
    "imap_host": "imap.example.com",
    "imap_port": 110,
    "incoming_security": "starttls",
    "smtp_host": "smtp.example.com",
    "smtp_port": 587,
    "smtp_security": "starttls",
    "accept_invalid_certs": true,
    "signature": ""
  }
])";
  EXPECT_EQ(read(dir() / "accounts.json"), golden);
  EXPECT_FALSE(fs::exists(dir() / "accounts.json.tmp"));
  EXPECT_EQ(load(), (std::vector<Account>{zoe, pop}));
  EXPECT_EQ(list_accounts_text(),
            R"([{"id":"zoe-example-org","name":"Zoë Brandt","email":"zoe@example.org","username":"zoe",)"
            R"("protocol":"imap","imap_host":"imap.example.com","imap_port":993,"incoming_security":"tls",)"
            R"("smtp_host":"smtp.example.com","smtp_port":465,"smtp_security":"tls","accept_invalid_certs":false,)"
            R"("signature":"<p>\"Best\"</p>\n-- Zoë\t\u0001"},)"
            R"({"id":"pop-example-net","name":"Sam","email":"pop-example-net@example.com",)"
            R"("username":"pop-example-net","protocol":"pop3","imap_host":"imap.example.com","imap_port":110,)"
            R"("incoming_security":"starttls","smtp_host":"smtp.example.com","smtp_port":587,)"
            R"("smtp_security":"starttls","accept_invalid_certs":true,"signature":""}])");

  save_all({});
  EXPECT_EQ(read(dir() / "accounts.json"), "[]");
}

// A read writes nothing: the folder is made by the first save.
TEST_F(AccountsTest, NoFileIsAnEmptyListAndReadingMakesNoFolder) {
  EXPECT_EQ(list_accounts_text(), "[]");
  EXPECT_FALSE(fs::exists(dir()));
  save_all({});
  EXPECT_TRUE(fs::is_directory(dir()));
}

TEST_F(AccountsTest, ConfigDirectoryFollowsXdgOnlyWhenAbsolute) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(data_dir(), home / ".config" / "corvelline");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(data_dir(), home / ".config" / "corvelline");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(data_dir(), config / "corvelline");
}

// Nothing can be saved where the folder cannot be made; nothing is saved
// there to read either.
TEST_F(AccountsTest, FolderCannotBeCreated) {
  write(config, "a file where the configuration directory should be");
  EXPECT_EQ(load_error(), "(loaded)");
  try {
    save_all({});
    ADD_FAILURE() << "saved";
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "could not save the accounts: Not a directory");
  }
}

// The records below are compact so that positions are easy to check: the
// column is the count of bytes on the line up to the place where the reader
// stopped.
constexpr const char* kHead = R"({"id":"a","name":"","email":"a@x","username":"a","imap_host":"i","imap_port":993,)";

struct ReadCase {
  std::string text;
  std::string error;  // empty: reads
};

TEST_F(AccountsTest, DamagedFilesGiveTheReadersMessage) {
  const std::string head = kHead;
  const std::string tail = R"("smtp_host":"s","smtp_port":465,"smtp_security":"tls"})";
  const std::vector<ReadCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[],", "trailing characters at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1]", "invalid type: integer `1`, expected struct Account at line 1 column 3"},
      {"[null]", "invalid type: null, expected struct Account at line 1 column 6"},
      {" \xEF\xBB\xBF[]", "expected value at line 1 column 2"},
      // A record without the required `smtp_security`: reported past its
      // closing brace.
      {"[" + head + R"("smtp_host":"s","smtp_port":465}])",
       "missing field `smtp_security` at line 1 column 115"},
      {"[" + head + R"("name":"b",)" + tail + "]", "duplicate field `name` at line 1 column 89"},
      {"[" + head + R"("smtp_host":"s","smtp_port":465,"smtp_security":"tls","signature":null}])",
       "invalid type: null, expected a string at line 1 column 153"},
      {"[" + head + R"("protocol":"IMAP",)" + tail + "]",
       "unknown variant `IMAP`, expected `imap` or `pop3` at line 1 column 100"},
      {"[" + head + R"("incoming_security":"ssl",)" + tail + "]",
       "unknown variant `ssl`, expected `tls` or `starttls` at line 1 column 108"},
      {"[" + std::string(kHead).replace(std::string(kHead).find("993"), 3, "70000") + tail + "]",
       "invalid value: integer `70000`, expected u16 at line 1 column 84"},
      {"[" + std::string(kHead).replace(std::string(kHead).find("993"), 3, "\"993\"") + tail + "]",
       "invalid type: string \"993\", expected u16 at line 1 column 84"},
      {"[" + head + R"("accept_invalid_certs":"yes",)" + tail + "]",
       "invalid type: string \"yes\", expected a boolean at line 1 column 111"},
      {"[" + head + R"("name":["x"],)" + tail + "]", "duplicate field `name` at line 1 column 89"},
      {"[" + head + tail + ",]", "trailing comma at line 1 column 138"},
      {"[" + head + tail, "EOF while parsing a list at line 1 column 136"},
      {"[" + head.substr(0, 40), "EOF while parsing a string at line 1 column 41"},
      // A record written as an array, cut before `smtp_host` (the defaulted
      // `incoming_security` before it may be left off).
      {R"([["a","","a@x","a","imap","i",993]])",
       "invalid length 8, expected struct Account with 13 elements at line 1 column 35"},
      // Pretty-printed, the second record lacking `smtp_port`: the reader
      // stops on the line break after its closing brace.
      {"[\n  " + head + tail + ",\n  " + head + R"("smtp_host":"s","smtp_security":"tls"})" + "\n]",
       "missing field `smtp_port` at line 4 column 0"},
  };
  for (const auto& c : cases) {
    write(dir() / "accounts.json", c.text);
    EXPECT_EQ(load_error(), "accounts.json is not valid: " + c.error) << c.text;
  }
}

TEST_F(AccountsTest, ReadingRulesThatAccept) {
  // Defaults for the four optional keys; unknown keys skipped; byte-order
  // marks at the very start skipped; a record written as an array.
  write(dir() / "accounts.json",
        "\xEF\xBB\xBF\xEF\xBB\xBF[\n" + std::string(kHead) +
            R"("smtp_host":"s","smtp_port":465,"smtp_security":"starttls","colour":{"x":[1,2.5,null]}},)"
            R"(["b","B","b@x","b","pop3","i",110,"starttls","s",587,"tls"]])");
  auto list = load();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].protocol, Protocol::imap);
  EXPECT_EQ(list[0].incoming_security, Security::tls);
  EXPECT_EQ(list[0].smtp_security, Security::starttls);
  EXPECT_FALSE(list[0].accept_invalid_certs);
  EXPECT_EQ(list[0].signature, "");
  EXPECT_EQ(list[1].id, "b");
  EXPECT_EQ(list[1].protocol, Protocol::pop3);
  EXPECT_EQ(list[1].imap_port, 110);
  EXPECT_EQ(list[1].smtp_security, Security::tls);

  // The next save of a change writes both as objects and drops the unknown
  // key.
  Account b = list[1];
  b.name = "Bee";
  upsert(b, "");
  std::string text = read(dir() / "accounts.json");
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_EQ(text.rfind("[\n  {\n    \"id\": \"a\"", 0), 0u);
  EXPECT_NE(text.find("{\n    \"id\": \"b\",\n    \"name\": \"Bee\""), std::string::npos);
}

TEST_F(AccountsTest, DamagedFileFailsEveryReaderButNewIdStillAnswers) {
  write(dir() / "accounts.json", "[{]");
  const std::string want = "accounts.json is not valid: key must be a string at line 1 column 3";
  EXPECT_EQ(load_error(), want);
  try {
    commands::list_accounts(Args("list_accounts", Json::object()));
    ADD_FAILURE() << "list_accounts answered";
  } catch (const Error& e) {
    EXPECT_EQ(err(e), want);
  }
  EXPECT_THROW(get("a"), Error);
  EXPECT_THROW(upsert(sample("a"), ""), Error);
  EXPECT_EQ(new_id("A@x"), "a-x");
  EXPECT_EQ(read(dir() / "accounts.json"), "[{]");
}

TEST_F(AccountsTest, FileThatIsNotUtf8) {
  write(dir() / "accounts.json", "[\"\xff\"]");
  EXPECT_EQ(load_error(), "accounts.json is not UTF-8 text");
}

TEST_F(AccountsTest, GetUpsertAndRemoveKeepFileOrder) {
  save_all({sample("a"), sample("b"), sample("a"), sample("c")});
  Account first = get("a");
  EXPECT_EQ(first, sample("a"));
  EXPECT_EQ(get("a").email, "a@example.com");
  try {
    get("zz");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "account not found");
  }

  Account changed = sample("a");
  changed.name = "Changed";
  upsert(changed, "");  // replaces the first "a" in place
  upsert(sample("d"), "");  // goes to the end
  auto ids = [] {
    std::vector<std::string> out;
    for (const auto& a : load()) out.push_back(a.id + ":" + a.name);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"a:Changed", "b:Sam", "a:Sam", "c:Sam", "d:Sam"}));

  remove("a");  // drops both
  EXPECT_EQ(ids(), (std::vector<std::string>{"b:Sam", "c:Sam", "d:Sam"}));

  std::string before = read(dir() / "accounts.json");
  remove("not-saved");
  EXPECT_EQ(read(dir() / "accounts.json"), before);
}

TEST_F(AccountsTest, RemoveDeletesTheStateAndFallbackFiles) {
  save_all({sample("a"), sample("b")});
  fs::path state = account_file("a", "pop3.json");
  EXPECT_EQ(state, dir() / "state" / "a.pop3.json");
  write(state, "{}");
  write(dir() / "state" / "b.pop3.json", "{}");
  write(dir() / "secrets" / "a", "pw");
  remove("a");
  EXPECT_FALSE(fs::exists(state));
  EXPECT_FALSE(fs::exists(dir() / "secrets" / "a"));
  EXPECT_TRUE(fs::exists(dir() / "state" / "b.pop3.json"));
  EXPECT_EQ(load().size(), 1u);
}

// A state write made for `a` as an operation read it, against what is saved
// by the time it writes: kept only while the same mailbox is saved.
TEST_F(AccountsTest, StateIsWrittenOnlyForTheSavedMailbox) {
  struct Case {
    const char* what;
    std::function<void(Account&)> saved_as;  // how `a` stands in the file; none when removed
    bool written;
  };
  const Case cases[] = {
      {"unchanged", [](Account&) {}, true},
      {"edited, same mailbox", [](Account& s) { s.name = "Other"; s.smtp_port = 25; s.imap_host = "IMAP.Example.com"; }, true},
      {"removed", nullptr, false},
      {"another server", [](Account& s) { s.imap_host = "mail.example.net"; }, false},
      {"another port", [](Account& s) { s.imap_port = 143; }, false},
      {"another security", [](Account& s) { s.incoming_security = Security::starttls; }, false},
      {"another user", [](Account& s) { s.username = "someone"; }, false},
      {"another protocol", [](Account& s) { s.protocol = Protocol::pop3; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Account a = sample("a");
    std::vector<Account> list{sample("b")};
    if (c.saved_as) {
      list.push_back(a);
      c.saved_as(list.back());
    }
    save_all(list);
    fs::remove(dir() / "state" / "a.pop3.json");
    auto lock = lock_files(a.id);
    EXPECT_EQ(write_state(a, "pop3.json", "{}"), c.written);
    EXPECT_EQ(fs::exists(dir() / "state" / "a.pop3.json"), c.written);
  }
}

TEST_F(AccountsTest, ConcurrentChangesAreAllKept) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> failed = 0;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failed] {
      for (int k = 0; k < kEach; ++k) {
        try {
          upsert(sample("t" + std::to_string(t) + "-" + std::to_string(k)), "");
        } catch (const Error&) {
          ++failed;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(load().size(), static_cast<size_t>(kThreads * kEach));
}

// Another process that takes the lock on the account file and then stops
// answering, as a copy of the program stopped in the middle of a change
// does. Killed on destruction, which lets the lock go.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& lock) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { end(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// With the account file's lock held by a process that does not go on, every
// change gives up in bounded time, the ones queued behind another in this
// process too, and says why; nothing is written. Once the holder is gone,
// changes go through again.
TEST_F(AccountsTest, ChangesGiveUpOnAStuckHolderOfTheFile) {
  save_all({sample("a"), sample("b")});
  write(dir() / "state" / "b.pop3.json", "{}");
  const std::string before = read(dir() / "accounts.json");

  LockHolder holder(dir() / "accounts.json.lock");
  ASSERT_TRUE(holder.held());
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"add", [] { add(sample("c"), "pw"); }},
      {"upsert", [] { upsert(sample("a"), "pw"); }},
      {"remove", [] { remove("b"); }},
      {"save_all", [] { save_all({}); }},
  };
  struct Outcome {
    std::string text = "(saved)";
    std::chrono::duration<double> took{};
  };
  std::vector<std::promise<Outcome>> done(std::size(cases));
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < std::size(cases); ++i)
    threads.emplace_back([&, i] {
      Outcome o;
      try {
        cases[i].change();
      } catch (const Error& e) {
        o.text = err(e);
      }
      o.took = std::chrono::steady_clock::now() - start;
      done[i].set_value(o);
    });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto answer = done[i].get_future();
    if (answer.wait_until(start + std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting after a minute";
      holder.end();
    }
    const Outcome o = answer.get();
    EXPECT_EQ(o.text, "could not save the accounts: " + std::string(file_busy));
    EXPECT_GT(o.took.count(), 10) << "gave up before a real save could end";
    EXPECT_LT(o.took.count(), 30);
  }
  for (auto& t : threads) t.join();
  holder.end();

  EXPECT_EQ(read(dir() / "accounts.json"), before);
  EXPECT_TRUE(fs::exists(dir() / "state" / "b.pop3.json"));
  EXPECT_FALSE(fs::exists(dir() / "secrets"));
  EXPECT_FALSE(fs::exists(dir() / "accounts.json.tmp"));

  upsert(sample("c"), "");
  EXPECT_EQ(load().size(), 3u);
}

TEST_F(AccountsTest, MovesTheEarlierFolderOnce) {
  write(config / "pellmore-mail" / "accounts.json", dump_pretty(Json::array({to_json(sample("old"))})));
  write(config / "pellmore-mail" / "secrets" / "old", "pw");
  EXPECT_EQ(get("old"), sample("old"));
  EXPECT_FALSE(fs::exists(config / "pellmore-mail"));
  EXPECT_EQ(read(dir() / "secrets" / "old"), "pw");

  // With both present, the earlier folder is ignored.
  write(config / "pellmore-mail" / "accounts.json", dump_pretty(Json::array({to_json(sample("other"))})));
  EXPECT_EQ(load(), std::vector<Account>{sample("old")});
  EXPECT_TRUE(fs::exists(config / "pellmore-mail" / "accounts.json"));
}

struct IdCase {
  std::string email;
  std::vector<std::string> saved;
  std::string id;
};

TEST_F(AccountsTest, NewIds) {
  const std::vector<IdCase> cases = {
      {"John.Doe+news@Example.COM", {}, "john-doe-news-example-com"},
      {"John.Doe+news@Example.COM", {"john-doe-news-example-com"}, "john-doe-news-example-com-2"},
      {"john.doe+news@example.com",
       {"john-doe-news-example-com", "john-doe-news-example-com-2"},
       "john-doe-news-example-com-3"},
      {"a@x", {"a-x", "a-x-3"}, "a-x-2"},
      {"zoë@exämple.de", {}, "zo--ex-mple-de"},
      {"ÉLODIE@x", {}, "-lodie-x"},
      {"İnfo@x.tr", {}, "i-nfo-x-tr"},          // İ lowers to "i" and a combining dot
      {"\u212A@x", {}, "k-x"},                    // KELVIN SIGN lowers to ASCII "k"
      {"日本@例え.jp", {}, "------jp"},
      {"a b_c..d", {}, "a-b-c--d"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<Account> list;
    for (const auto& id : c.saved) list.push_back(sample(id));
    save_all(list);
    EXPECT_EQ(new_id(c.email), c.id) << c.email;
  }
}

TEST_F(AccountsTest, IdsOutsideTheAlphabetTouchNoFile) {
  // A decoy next to where a traversal id would point.
  write(dir() / "accounts.json", dump_pretty(Json::array({to_json(sample("a"))})));
  write(root / "outside", "keep");
  const std::string before = read(dir() / "accounts.json");
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto files = snapshot();

  for (std::string id : {"../accounts.json", "..", ".", "../../outside", "/tmp/x", "a/b", "A", "a.b", "", "a\n",
                         "é"}) {
    auto refused = [&](auto&& op) {
      try {
        op();
        ADD_FAILURE() << "accepted " << id;
      } catch (const Error& e) {
        EXPECT_EQ(err(e), "not a valid account id: " + dump(Json(id)));
      }
    };
    refused([&] { get(id); });
    refused([&] { remove(id); });
    refused([&] { upsert(sample(id), "secret"); });
    refused([&] { password(id); });
    refused([&] { store_password(id, "secret"); });
    refused([&] { fallback_file(id); });
    refused([&] { account_file(id, "pop3.json"); });
  }
  EXPECT_EQ(read(dir() / "accounts.json"), before);
  EXPECT_EQ(read(root / "outside"), "keep");
  EXPECT_EQ(snapshot(), files);
}

}  // namespace
}  // namespace corvelline::accounts::testing
