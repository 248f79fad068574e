// Due scheduled and snoozed messages are acted on exactly once: by passes
// of two processes at once, with and without CONDSTORE, on computers whose
// clocks differ or that were cloned from one image, and by passes whose
// IMAP sessions are cut; a claim that a cut pass leaves is taken off, so
// that the next pass acts. A damaged configuration folder stops no pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.hpp"
#include "imap/connect.hpp"
#include "schedule/claim.hpp"
#include "schedule/stored.hpp"
#include "fixture.hpp"
#include "proxy.hpp"
#include "rig_util.hpp"

namespace corvelline::testing {
namespace {

// ---- a second copy of the program ----------------------------------------
// This executable started again with CORVELLINE_DUE_ACCOUNT set is one more
// copy of the program: before any test runs, it calls `run_due` for that
// account once, with the clock at CORVELLINE_DUE_NOW, at the copies'
// common start time; prints "run_due: ok <answer>" or "run_due: error
// <text>" and exits. Configuration folder, keyring and rig come from the
// environment it is given.
class DueCopy : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* id = std::getenv("CORVELLINE_DUE_ACCOUNT");
    if (!id) return;
    rig::trust_test_ca();
    rig::use_keyring();
    schedule::testing::set_now(std::stoll(std::getenv("CORVELLINE_DUE_NOW")));
    imap::Pool pool;
    Tasks tasks;
    Dispatcher dispatcher{pool, tasks};
    rig::util::wait_for_copy_start();
    auto done = std::make_shared<std::promise<Answer>>();
    auto answer = done->get_future();
    dispatcher.call("run_due", {{"account", id}}, [done](Answer a) { done->set_value(std::move(a)); });
    std::string line = "run_due: error no answer";
    if (answer.wait_for(std::chrono::seconds(120)) == std::future_status::ready) {
      Answer a = answer.get();
      line = a.ok ? "run_due: ok " + a.value.dump() : "run_due: error " + a.error;
    }
    std::cout << line << std::endl;
    std::_Exit(0);
  }
};
[[maybe_unused]] ::testing::Environment* const due_copy = ::testing::AddGlobalTestEnvironment(new DueCopy);

using Claims = ScheduleTest;

// A proxy answer for a server that does not offer CONDSTORE: CAPABILITY
// without it, and BAD for the commands that would need it. `refused`
// collects those commands. The server's own capability lists go through
// `hidden`.
std::optional<std::string> without_condstore(std::string_view command, std::vector<std::string>& refused) {
  if (text::iequals_ascii(command, "CAPABILITY")) return "* CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS MOVE\r\nOK done";
  if (command.find("MODSEQ") != std::string_view::npos || command.find("UNCHANGEDSINCE") != std::string_view::npos ||
      command.starts_with("ENABLE")) {
    refused.emplace_back(command);
    return "BAD not supported";
  }
  return std::nullopt;
}

// A proxy's rewrite that hides `names` from the server's capability lists,
// and CONDSTORE (with QRESYNC, which implies it) unless `condstore`.
Proxy::Rewrite hidden(bool condstore, std::vector<std::string> names = {}) {
  if (!condstore) names.insert(names.end(), {"CONDSTORE", "QRESYNC"});
  return names.empty() ? Proxy::Rewrite{} : without_capabilities(std::move(names));
}

// A STORE of a claim on a message (not the one on no message, UID
// 4294967295, that first gives the folder the keyword's name).
bool claim_store(std::string_view command) {
  return command.starts_with("UID STORE ") && !command.starts_with("UID STORE 4294967295 ") &&
         command.find("+FLAGS.SILENT ($CorvellineClaim") != std::string_view::npos;
}

// Holds the first claim that reaches a proxy until a second one comes (for
// at most five seconds), so that two copies claim at the same moment;
// `both`, when given, runs as the second comes, before either goes on.
// `reset` opens it again for the next pair.
class Together {
 public:
  explicit Together(std::function<void()> both = {}) : both_(std::move(both)) {}
  void gate(std::string_view command) {
    if (!claim_store(command)) return;
    std::unique_lock hold(mu_);
    if (arrived_ >= 2) return;
    if (++arrived_ == 2 && both_) both_();
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(5), [&] { return arrived_ >= 2; });
  }
  void reset() {
    std::lock_guard hold(mu_);
    arrived_ = 0;
  }

 private:
  std::function<void()> both_;
  std::mutex mu_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

// Makes the STOREs that reach the server while it is held meet there, as
// two do now and then on a loaded machine: `hold` locks the folder's
// transaction log (dovecot.index.log in its index folder, with fcntl, as a
// session locks it to write a change), so that each STORE checks the
// message and then waits to write; the log is let go once two sessions
// wait for it, or after three seconds. Once only.
class LogHeld {
 public:
  LogHeld(const rig::User& u, const std::string& folder) {
    path_ = rig::util::run_ok({"doveadm", "-c", rig::util::env("dovecot_conf"), "mailbox", "path", "-t", "index",
                               "-u", u.name, folder});
    while (!path_.empty() && (path_.back() == '\n' || path_.back() == '\r')) path_.pop_back();
    path_ += "/dovecot.index.log";
  }
  ~LogHeld() {
    if (releaser_.joinable()) releaser_.join();
  }
  LogHeld(const LogHeld&) = delete;
  LogHeld& operator=(const LogHeld&) = delete;

  void hold() {
    if (releaser_.joinable()) return;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &whole) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    struct stat st {};
    ::fstat(fd, &st);
    releaser_ = std::thread([this, fd, inode = st.st_ino] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (std::chrono::steady_clock::now() < until && !waited_) {
        waited_ = waiting_for(inode) >= 2;
        if (!waited_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(fd);
    });
  }
  // Whether two sessions waited for the log while it was held.
  bool met() {
    if (releaser_.joinable()) releaser_.join();
    return waited_;
  }

 private:
  // The processes waiting for a lock on the file of `inode` (/proc/locks:
  // "n: -> POSIX ADVISORY WRITE pid maj:min:inode start end").
  static int waiting_for(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    int n = 0;
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) ++n;
    return n;
  }

  std::string path_;
  std::thread releaser_;
  std::atomic<bool> waited_{false};
};

// Two copies send the same 20 due scheduled messages: each goes out once,
// with CONDSTORE and without it, also when the IMAP sessions are cut now
// and then. The copies run their passes together, round after round, until
// nothing waits; the first claims of each round reach the server together
// (see `Together`).
TEST_F(Claims, TwoCopiesSendEachMessageOnce) {
  struct Case {
    const char* name;
    bool condstore;
    std::set<int> cuts;  // the read-backs of a claim before which the sessions are cut
  };
  for (const Case& c : {Case{"CONDSTORE", true, {}}, Case{"no CONDSTORE", false, {}},
                        Case{"no CONDSTORE, sessions cut", false, {2, 7, 15}}}) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    Together together;
    std::mutex mu;
    std::vector<std::string> refused;
    int read_backs = 0;
    Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
      together.gate(command);
      std::lock_guard hold(mu);
      if (!c.condstore)
        if (auto answer = without_condstore(command, refused)) return answer;
      if (command.starts_with("UID FETCH ") && command.ends_with(" (UID FLAGS)") && c.cuts.count(++read_backs))
        rig::kick(u);
      return std::nullopt;
    }, hidden(c.condstore));
    const std::string id = add_via(u, proxy.port());
    constexpr int count = 20;
    std::vector<std::string> to;
    for (int i = 0; i < count; ++i) {
      to.push_back("m" + std::to_string(i) + "@example.com");
      rig::append(u, "Scheduled", scheduled(1000, to.back(), u.name), "\\Seen");
    }
    uint32_t sent = 0;
    for (int round = 0; round < 6 && !waiting(u, "Scheduled").empty(); ++round) {
      together.reset();
      for (const std::string& a : run_due_in_copies(id, 2000, 2)) {
        if (c.cuts.empty()) {
          ASSERT_EQ(a.rfind("ok ", 0), 0u) << a;
        }
        if (a.starts_with("ok ")) sent += Json::parse(a.substr(3)).value("sent", 0u);
      }
    }
    if (c.cuts.empty()) {
      EXPECT_EQ(sent, uint32_t(count));
    }
    auto times = received(u.name, count);
    for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    std::lock_guard hold(mu);
    EXPECT_TRUE(refused.empty()) << refused.front();
    if (!c.cuts.empty()) {
      EXPECT_GE(read_backs, *c.cuts.rbegin());
    }
  }
}

// The claims of one pass add one keyword name to the folder's list of
// names, which servers keep short.
TEST_F(Claims, OnePassAddsOneKeywordName) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  constexpr int count = 6;
  for (int i = 0; i < count; ++i)
    rig::append(u, "Scheduled", scheduled(1000, "p" + std::to_string(i) + "@example.com", u.name), "\\Seen");
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(count, 0));
  EXPECT_EQ(received(u.name, count).size(), size_t(count));

  imap::Session s = signed_in(u);
  const imap::Mailbox box = s.select("Scheduled");
  EXPECT_EQ(std::count_if(box.flags.begin(), box.flags.end(),
                          [](const std::string& f) { return f.starts_with("$CorvellineClaim"); }),
            1)
      << ::testing::PrintToString(box.flags);
  s.logout();
}

// The IMAP session dies while a message is being delivered (here: at the
// \Deleted mark that follows each delivery): the mark is stored on a new
// session, so the next pass does not send the message again. With and
// without CONDSTORE.
TEST_F(Claims, SessionCutDuringDeliverySendsOnce) {
  for (bool condstore : {true, false}) {
    SCOPED_TRACE(condstore ? "CONDSTORE" : "no CONDSTORE");
    rig::User u = rig::new_user();
    std::mutex mu;
    std::set<std::string> cut_once;
    std::vector<std::string> refused;
    Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
      std::lock_guard hold(mu);
      if (!condstore)
        if (auto answer = without_condstore(command, refused)) return answer;
      if (command.starts_with("UID STORE ") && command.find("+FLAGS.SILENT (\\Deleted)") != std::string_view::npos &&
          cut_once.emplace(command).second)
        rig::kick(u);
      return std::nullopt;
    }, hidden(condstore));
    const std::string id = add_via(u, proxy.port());

    at(2000);
    constexpr int per_round = 4;
    for (int round = 0; round < 3; ++round) {
      std::vector<std::string> to;
      for (int i = 0; i < per_round; ++i) {
        to.push_back("r" + std::to_string(round) + "m" + std::to_string(i) + "@example.com");
        rig::append(u, "Scheduled", scheduled(1000, to.back(), u.name), "\\Seen");
      }
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(per_round, 0)) << "round " << round;
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0)) << "round " << round;
      auto times = received(u.name, per_round * (round + 1));
      for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
      EXPECT_TRUE(rig::messages(u, "Scheduled").empty()) << "round " << round;
    }
    std::lock_guard hold(mu);
    EXPECT_EQ(cut_once.size(), 3u * per_round);
    EXPECT_TRUE(refused.empty()) << refused.front();
  }
}

// A claim that is not yet stale keeps passes away, also the one-uid form
// ("this message is being sent now"); a stale one, or one in an older form, is taken over. Periods are 15
// minutes: a claim is fresh in the period it was made in, the next one and
// the one before (made by a clock ahead of this one), and stale in the
// second period after it. A delivery refused for good leaves the message
// held, without a claim. The list rows never show a claim.
TEST_F(Claims, FreshStaleAndReleasedClaims) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  // Another copy's claims, seen in period 2 (phase 2): made in period 2,
  // in period 3 by a clock ahead, and in period 0, which is stale.
  const std::string held = "$CorvellineClaim0123abcd-0.2";
  const std::string ahead = "$CorvellineClaim0123abcd-0.3";
  const uint32_t fresh = rig::append(u, "Scheduled", scheduled(1000, "fresh@example.com", u.name), "\\Seen " + held);
  const uint32_t early = rig::append(u, "Scheduled", scheduled(1000, "ahead@example.com", u.name), "\\Seen " + ahead);
  rig::append(u, "Scheduled", scheduled(1000, "stale@example.com", u.name), "\\Seen $CorvellineClaim0123abcd-0.0");
  rig::append(u, "Scheduled", scheduled(1000, "old@example.com", u.name), "\\Seen $CorvellineClaim1399");
  rig::append(u, "Scheduled", scheduled(1000, "x@refused.example", u.name), "\\Seen");
  const uint32_t later = rig::append(u, "Scheduled", scheduled(9000, "later@example.com", u.name), "\\Seen");

  at(1950);
  Json page = ok("messages", {{"account", id}, {"folder", "Scheduled"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(page["items"].size(), 6u);
  EXPECT_EQ(page.dump().find("Claim"), std::string::npos) << page.dump();

  EXPECT_EQ(ok("run_due", {{"account", id}}), due(2, 0, 1));
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", fresh}}), "this message is being sent now");
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", early}}), "this message is being sent now");
  auto times = received(u.name, 2);
  EXPECT_EQ(times, (std::map<std::string, int>{{"stale@example.com", 1}, {"old@example.com", 1}}));
  auto left = rig::messages(u, "Scheduled");
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(uids({left[0], left[1], left[2]}), (std::vector<uint32_t>{fresh, early, later}));
  EXPECT_TRUE(has(left[0].flags, held));
  EXPECT_TRUE(has(left[1].flags, ahead));
  EXPECT_NE(left[3].bytes.find("X-Corvelline-Held: sending failed: the server refused x@refused.example"),
            std::string::npos)
      << left[3].bytes;
  EXPECT_FALSE(any_claim(left[3].flags)) << ::testing::PrintToString(left[3].flags);

  // Each is still fresh in the period after it was made, and stale in the
  // second after it. "Send now" works on a message nobody claims.
  for (auto [when, sent] : {std::pair{3599, 0u}, {3600, 1u}, {4499, 0u}, {4500, 1u}}) {
    at(when);
    EXPECT_EQ(ok("run_due", {{"account", id}}), due(sent, 0)) << when;
  }
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", later}}).is_null());
  times = received(u.name, 5);
  EXPECT_EQ(times, (std::map<std::string, int>{{"fresh@example.com", 1},
                                               {"ahead@example.com", 1},
                                               {"stale@example.com", 1},
                                               {"old@example.com", 1},
                                               {"later@example.com", 1}}));
  EXPECT_EQ(uids(rig::messages(u, "Scheduled")), std::vector<uint32_t>{left[3].uid});
}

// A pass whose IMAP session is cut while it holds a claim, before it has
// acted on the message, takes the claim off on a new session: the pass
// fails, and the next one sends or wakes the message at once. A waking
// cut before the move also puts the wake time back.
TEST_F(Claims, ClaimOfACutPassIsTakenOff) {
  struct Case {
    const char* name;
    bool snoozed;
    std::string cut;  // part of the command before which the sessions are cut
  };
  for (const Case& c : {Case{"sending, at the read-back", false, " (UID FLAGS)"},
                        Case{"waking, at the read-back", true, " (UID FLAGS)"},
                        Case{"waking, at the unread mark", true, "-FLAGS.SILENT (\\Seen)"},
                        Case{"waking, at the move", true, "UID MOVE "}}) {
    SCOPED_TRACE(c.name);
    [&] {
      rig::User u = rig::new_user();
      std::mutex mu;
      bool cut = false;
      Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
        std::lock_guard hold(mu);
        if (!cut && command.find(c.cut) != std::string_view::npos) {
          cut = true;
          rig::kick(u);
        }
        return std::nullopt;
      });
      const std::string id = add_via(u, proxy.port());
      const std::string folder = c.snoozed ? "Snoozed" : "Scheduled";
      if (c.snoozed)
        rig::append(u, folder, mail("cut"), "\\Seen $SnoozedUntil1000");
      else
        rig::append(u, folder, scheduled(1000, "cut@example.com", u.name), "\\Seen");

      at(2000);
      fails("run_due", {{"account", id}});
      {
        std::lock_guard hold(mu);
        EXPECT_TRUE(cut);
      }
      auto left = rig::messages(u, folder);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_FALSE(any_claim(left[0].flags)) << ::testing::PrintToString(left[0].flags);
      if (c.snoozed) {
        EXPECT_TRUE(has(left[0].flags, "$SnoozedUntil1000"));
      }

      EXPECT_EQ(ok("run_due", {{"account", id}}), c.snoozed ? due(0, 1) : due(1, 0));
      EXPECT_TRUE(rig::messages(u, folder).empty());
      if (c.snoozed) {
        auto inbox = rig::messages(u, "INBOX");
        ASSERT_EQ(inbox.size(), 1u);
        EXPECT_TRUE(inbox[0].flags.empty()) << ::testing::PrintToString(inbox[0].flags);
      } else {
        EXPECT_EQ(received(u.name, 1), (std::map<std::string, int>{{"cut@example.com", 1}}));
      }
    }();
  }
}

// A delivery cut after the message went out may have arrived, and one
// refused at the end of the message never will be: no pass sends it again,
// even once any claim on it would be stale. It stays held, saying why,
// without a claim, and "Send now" tries again.
TEST_F(Claims, DeliveryThatMayHaveArrivedOrWasRefusedIsHeld) {
  using S = rig::Script;
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "refused at the end" : "cut after the message");
    [&] {
      std::vector<S::Step> steps = smtp_to_data_end();
      if (answered) steps.push_back(S::send("554 not taken\r\n"));
      // The next connection is turned away.
      for (S::Step step : {S::close(), S::send("421 busy\r\n"), S::close()}) steps.push_back(step);
      S smtp(steps, S::Tls::implicit);
      rig::User u = rig::new_user();
      Json input = form(u);
      input["smtp_port"] = smtp.port();
      input["smtp_security"] = "tls";
      const std::string id = ok("save_account", {{"input", input}, {"password", u.password}})["id"];
      rig::append(u, "Scheduled", scheduled(1000, "maybe@example.com", u.name), "\\Seen");

      at(2000);
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0, 1));
      auto left = rig::messages(u, "Scheduled");
      ASSERT_EQ(left.size(), 1u);
      EXPECT_FALSE(any_claim(left[0].flags)) << ::testing::PrintToString(left[0].flags);
      const std::string why = answered ? "sending failed: permanent error (554): not taken"
                                       : "the server did not confirm the message; it may have been delivered "
                                         "\u2014 check before sending again";
      const schedule::Unwrapped stored = schedule::unwrap_scheduled(left[0].bytes);
      EXPECT_EQ(stored.held, why);
      EXPECT_EQ(stored.send_at, 1000);
      EXPECT_EQ(stored.recipients, std::vector<std::string>{"maybe@example.com"});
      EXPECT_EQ(stored.message, schedule::unwrap_scheduled(scheduled(1000, "maybe@example.com", u.name)).message);
      Json page = ok("messages", {{"account", id}, {"folder", "Scheduled"}, {"before", 0}, {"limit", 50}});
      EXPECT_EQ(page["items"][0]["held"], why);

      for (int64_t later : {2000, 2000 + 900, 2000 + 1800, 2000 + 2700}) {
        at(later);
        EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0)) << later;
      }
      EXPECT_EQ(smtp.accepted(), 1);
      EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", left[0].uid}}),
                "sending failed: transient error (421): busy");
      EXPECT_EQ(smtp.accepted(), 2);
      EXPECT_EQ(uids(rig::messages(u, "Scheduled")), std::vector<uint32_t>{left[0].uid});
    }();
  }
}

// Where no claim can be made, in a Scheduled folder that keeps no new
// keywords, on a server that refuses the claim's STORE or that answers it
// and does not keep the keyword, messages go out as before, once.
TEST_F(Claims, NoClaimPossibleSendsAsBefore) {
  enum Kind { no_keywords, refused, not_kept };
  for (Kind kind : {no_keywords, refused, not_kept}) {
    SCOPED_TRACE(kind == no_keywords ? "no keywords" : kind == refused ? "claim refused" : "claim not kept");
    rig::User u = rig::new_user();
    Proxy proxy([kind](std::string_view command) -> std::optional<std::string> {
      if (kind == refused && claim_store(command)) return "NO [LIMIT] too many keywords";
      // Answered without a word to the server: the read-back finds no claim.
      if (kind == not_kept && claim_store(command)) return "OK stored";
      return std::nullopt;
    });
    const std::string id = add_via(u, proxy.port());
    rig::append(u, "Scheduled", scheduled(1000, "ann@example.com", u.name), "\\Seen");
    if (kind == no_keywords) rig::refuse_flags(u, "Scheduled");
    at(2000);
    EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
    EXPECT_EQ(received(u.name, 1), (std::map<std::string, int>{{"ann@example.com", 1}}));
    EXPECT_TRUE(rig::messages(u, "Scheduled").empty());
  }
}

// A snoozed message claimed by a waking that died half-way, after it took
// the wake time off, comes back once the claim is stale; one whose claim
// is fresh waits, and so does one snoozed again with a stale claim left on
// it, until its wake time.
TEST_F(Claims, StaleClaimsInTheSnoozedFolderAreWoken) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  rig::append(u, "Snoozed", mail("half"), "$CorvellineClaim0123abcd-1.0");
  const uint32_t waits =
      rig::append(u, "Snoozed", mail("waits"), "\\Seen $SnoozedUntil1000 $CorvellineClaim0123abcd-1.2");
  const uint32_t again =
      rig::append(u, "Snoozed", mail("again"), "$SnoozedUntil9000 $CorvellineClaim0123abcd-2.0");
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(uids(rig::messages(u, "Snoozed")), (std::vector<uint32_t>{waits, again}));
  at(3600);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(uids(rig::messages(u, "Snoozed")), std::vector<uint32_t>{again});
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].bytes, mail("half"));
  EXPECT_EQ(inbox[1].bytes, mail("waits"));
  for (const auto& m : inbox) EXPECT_TRUE(m.flags.empty()) << m.bytes;
}

// The claim keyword names of ours in a folder's list of keyword names:
// in its FLAGS, or, for a user without index files, in the folder's
// keyword file, which keeps every name the folder ever had.
std::vector<std::string> claim_names(const rig::User& u, const std::string& folder, bool without_index = false) {
  std::vector<std::string> names;
  if (without_index) {
    const std::string path = rig::util::env("fixture") + "/mail/" + u.name + "/Maildir" +
                             (folder == "INBOX" ? "" : "/." + folder) + "/dovecot-keywords";
    const std::string file = std::filesystem::exists(path) ? rig::util::read_file(path) : "";
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.find(' ') + 1));
  } else {
    imap::Session s = signed_in(u);
    names = s.select(folder).flags;
    s.logout();
  }
  std::erase_if(names, [](const std::string& f) { return !f.starts_with("$CorvellineClaim"); });
  return names;
}

// Over many due passes, half of them by copies of the program started anew
// (as after a restart), and over the simulated hour of all four phases,
// the claim keyword names in Scheduled, Snoozed and the inbox stay few: at
// most four for each copy, three copies here at most (this process
// and the two started, whose slots the restarts take up again). Every
// message goes out, or comes back, once. Two copies run at once for the
// usual user; one at a time for a user whose folders keep 26 keyword names
// for ever in the message file names (that server does not show one
// session's new keyword to another at once, which claims by two copies at
// the same moment need).
TEST_F(Claims, KeywordNamesStayFew) {
  for (bool without_index : {false, true}) {
    SCOPED_TRACE(without_index ? "keywords in file names" : "usual");
    rig::User u = without_index ? rig::new_user_without_index() : rig::new_user();
    const int copies = without_index ? 1 : 2;
    Together together;
    Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
      together.gate(command);
      return std::nullopt;
    });
    const std::string id = add_via(u, proxy.port());
    constexpr int passes = 16;
    int64_t t = 2000;
    std::vector<std::string> to;
    uint32_t sent = 0, woke = 0;
    for (int pass = 0; pass < passes; ++pass, t += 240) {
      to.push_back("n" + std::to_string(pass) + "@example.com");
      rig::append(u, "Scheduled", scheduled(1000, to.back(), u.name), "\\Seen");
      rig::append(u, "Snoozed", mail("w" + std::to_string(pass)), "\\Seen $SnoozedUntil1000");
      std::vector<std::string> answers;
      if (pass % 2) {
        together.reset();
        answers = run_due_in_copies(id, t, copies);
      } else {
        at(t);
        answers = {"ok " + ok("run_due", {{"account", id}}).dump()};
      }
      for (const std::string& a : answers) {
        ASSERT_EQ(a.rfind("ok ", 0), 0u) << a;
        sent += Json::parse(a.substr(3)).value("sent", 0u);
        woke += Json::parse(a.substr(3)).value("woke", 0u);
      }
    }
    EXPECT_EQ(sent, uint32_t(passes));
    EXPECT_EQ(woke, uint32_t(passes));
    auto times = received(u.name, passes);
    for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
    auto inbox = rig::messages(u, "INBOX");
    EXPECT_EQ(inbox.size(), size_t(passes));
    for (const auto& m : inbox) EXPECT_FALSE(any_claim(m.flags)) << m.bytes;
    for (const char* folder : {"Scheduled", "Snoozed", "INBOX"}) {
      const size_t names = claim_names(u, folder, without_index).size();
      EXPECT_LE(names, 12u) << folder;
      if (std::string(folder) != "INBOX") {
        EXPECT_GE(names, 4u) << folder;
      }
    }
  }
}

// The waking passes of one copy claim with the same keyword, so they take
// turns: two unsnooze of a message at once, whose claims reach the server
// together, bring it back once, also where waking copies (no UID MOVE): a
// message taken by both would be copied to the inbox twice.
TEST_F(Claims, WakingPassesOfOneCopyTakeTurns) {
  rig::User u = rig::new_user();
  const uint32_t uid = rig::append(u, "Snoozed", mail("twice?"), "$SnoozedUntil100");
  Together together;
  Proxy no_move([&](std::string_view command) -> std::optional<std::string> {
    together.gate(command);
    if (command.starts_with("UID MOVE ")) return "BAD Unknown command MOVE";
    // Between a copy and its \Deleted mark, another pass that took the
    // same message would copy it too.
    if (command.find("+FLAGS.SILENT (\\Deleted)") != std::string_view::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::nullopt;
  });
  const std::string id = add_via(u, no_move.port());
  at(150);
  std::vector<std::future<Answer>> calls;
  for (int i = 0; i < 2; ++i) calls.push_back(start("unsnooze", {{"account", id}, {"uid", uid}}));
  // The pass that comes second finds the message gone from Snoozed.
  int woke = 0;
  for (auto& c : calls) {
    Answer a = c.get();
    woke += a.ok;
    if (!a.ok) {
      EXPECT_EQ(a.error, "message not found - it may have been deleted");
    }
  }
  EXPECT_EQ(woke, 1);
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].bytes, mail("twice?"));
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
}

// A losing pass may set its claim just before the winner moves the message
// to the inbox, and then withdraw it from the Snoozed folder, where the
// message no longer is: the woken message keeps no claim all the same.
TEST_F(Claims, WokenMessagesKeepNoClaim) {
  rig::User u = rig::new_user();
  const uint32_t uid = rig::append(u, "Snoozed", mail("late"), "$SnoozedUntil1000");
  imap::Session loser = signed_in(u);
  loser.select("Snoozed");
  Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
    if (command.starts_with("UID MOVE "))
      loser.uid_store(std::to_string(uid), "+FLAGS.SILENT ($CorvellineClaim2000.0badc1a1)");
    return std::nullopt;
  });
  const std::string id = add_via(u, proxy.port());
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(inbox[0].flags.empty()) << ::testing::PrintToString(inbox[0].flags);
  loser.logout();
}

// Two copies wake the same due snoozed messages: each comes back to the
// inbox once, without a claim. With and without CONDSTORE, and when the
// server refuses UID MOVE and waking copies, marks and expunges. Each
// round is a new account, and the copies' first claims reach the server
// together.
TEST_F(Claims, TwoCopiesWakeEachMessageOnce) {
  struct Case {
    const char* name;
    bool move;
    bool condstore;
  };
  for (const Case& c : {Case{"UID MOVE", true, true}, Case{"UID MOVE, no CONDSTORE", true, false},
                        Case{"COPY fallback", false, true}}) {
    SCOPED_TRACE(c.name);
    Together together;
    std::mutex mu;
    std::vector<std::string> refused;
    Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
      together.gate(command);
      std::lock_guard hold(mu);
      if (!c.condstore)
        if (auto answer = without_condstore(command, refused)) return answer;
      if (!c.move && command.starts_with("UID MOVE")) return "NO [CANNOT] not here";
      return std::nullopt;
    }, hidden(c.condstore, c.move ? std::vector<std::string>{} : std::vector<std::string>{"MOVE"}));
    constexpr int per_round = 5;
    for (int round = 0; round < 4; ++round) {
      rig::User u = rig::new_user();
      const std::string id = add_via(u, proxy.port());
      for (int i = 0; i < per_round; ++i)
        rig::append(u, "Snoozed", mail("r" + std::to_string(round) + "m" + std::to_string(i)),
                    "\\Seen $SnoozedUntil1000");
      together.reset();
      uint32_t woke = 0;
      for (const std::string& a : run_due_in_copies(id, 2000, 2)) {
        ASSERT_EQ(a.rfind("ok ", 0), 0u) << a;
        woke += Json::parse(a.substr(3)).value("woke", 0u);
      }
      EXPECT_EQ(woke, per_round) << "round " << round;
      EXPECT_TRUE(rig::messages(u, "Snoozed").empty()) << "round " << round;
      auto inbox = rig::messages(u, "INBOX");
      EXPECT_EQ(inbox.size(), size_t(per_round)) << "round " << round;
      std::set<std::string> bodies;
      for (const auto& m : inbox) {
        EXPECT_TRUE(bodies.insert(m.bytes).second) << "woken twice: " << m.bytes;
        EXPECT_FALSE(any_claim(m.flags)) << m.uid;
        EXPECT_FALSE(has(m.flags, "\\Seen"));
      }
    }
    std::lock_guard hold(mu);
    EXPECT_TRUE(refused.empty()) << refused.front();
  }
}

// The messages of `count` recipients, due at 1000, in `u`'s Scheduled
// folder; the recipients.
std::vector<std::string> schedule_due(const rig::User& u, int count, const std::string& tag) {
  std::vector<std::string> to;
  for (int i = 0; i < count; ++i) {
    to.push_back(tag + std::to_string(i) + "@example.com");
    rig::append(u, "Scheduled", scheduled(1000, to.back(), u.name), "\\Seen");
  }
  return to;
}

// Runs `run_due_in` for `copies` until nothing waits in Scheduled
// (`rounds` at most; a message two copies both gave up waits for the next),
// each round's first claims reaching the server together through
// `together`; the messages sent, by the answers. Every answer must be ok.
uint32_t send_all(const rig::User& u, const std::string& id, const std::vector<DueCopyAt>& copies, Together& together,
                  int rounds = 6) {
  uint32_t sent = 0;
  for (int round = 0; round < rounds && !waiting(u, "Scheduled").empty(); ++round) {
    together.reset();
    for (const std::string& a : run_due_in(id, copies)) {
      EXPECT_EQ(a.rfind("ok ", 0), 0u) << a;
      if (a.starts_with("ok ")) sent += Json::parse(a.substr(3)).value("sent", 0u);
    }
  }
  return sent;
}

// A configuration home for a copy of the program on another computer, in
// `home`: the account of the configuration folder `config`, reached
// through `imap_port` (and `smtp_port` when given), and the installation
// id `installation` when given.
std::filesystem::path other_computer(const std::filesystem::path& config, const std::filesystem::path& home,
                                     uint16_t imap_port, const std::string& installation = "",
                                     std::optional<uint16_t> smtp_port = std::nullopt) {
  std::filesystem::create_directories(home / "corvelline");
  Json accounts = Json::parse(rig::util::read_file(config / "accounts.json"));
  for (auto& a : accounts) {
    a["imap_port"] = imap_port;
    if (smtp_port) a["smtp_port"] = *smtp_port;
  }
  std::ofstream(home / "corvelline" / "accounts.json") << accounts.dump();
  if (!installation.empty()) std::ofstream(home / "corvelline" / "installation-id") << installation << "\n";
  return home;
}

// Puts one claim between another copy's read of the folder and its claim,
// for two copies that reach the server through proxies of their own: the
// first copy's claim waits until the second, having read the folder, takes
// its first step to claim a message (its fresh read of the message, or its
// STORE), and that step waits until the first copy's claim is on. Each
// proxy's answer calls its copy's function.
class ClaimBetween {
 public:
  void first(std::string_view command) {
    std::unique_lock hold(mu_);
    if (stored_ && !on_) {
      on_ = true;
      changed_.notify_all();
    }
    if (claim_store(command) && !stored_) {
      first_waited_ = changed_.wait_for(hold, std::chrono::seconds(10), [&] { return claiming_; });
      stored_ = true;
    }
  }
  void second(std::string_view command) {
    std::unique_lock hold(mu_);
    const bool step = claim_store(command) || (command.starts_with("UID FETCH ") &&
                                               command.find(':') == std::string_view::npos &&
                                               command.find(" (UID FLAGS") != std::string_view::npos);
    if (!step || claiming_) return;
    claiming_ = true;
    changed_.notify_all();
    second_waited_ = changed_.wait_for(hold, std::chrono::seconds(10), [&] { return on_; });
  }
  // Whether it went so, neither copy waiting in vain.
  bool happened() {
    std::lock_guard hold(mu_);
    return first_waited_ && second_waited_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool claiming_ = false, stored_ = false, on_ = false;
  bool first_waited_ = false, second_waited_ = false;
};

// Two copies on computers whose clocks differ, by seconds or by minutes,
// on either side of the start of a claim period, send the same due
// messages: each goes out once. The claims of the copy whose clock is
// ahead come from a period the other has not reached yet, and are fresh to
// it; here it claims a message after the one ahead claimed it and before
// that one has sent it.
TEST_F(Claims, CopiesWithClocksApartSendEachMessageOnce) {
  for (int64_t apart : {3, 4 * 60}) {
    SCOPED_TRACE(std::to_string(apart) + " seconds apart");
    rig::User u = rig::new_user();
    ClaimBetween between;
    Proxy ahead_proxy([&](std::string_view command) -> std::optional<std::string> {
      between.first(command);
      return std::nullopt;
    });
    Proxy behind_proxy([&](std::string_view command) -> std::optional<std::string> {
      between.second(command);
      return std::nullopt;
    });
    const std::string id = add_via(u, ahead_proxy.port());
    const auto behind_home = other_computer(config(), dir_ / "behind", behind_proxy.port());
    constexpr int count = 5;
    const std::vector<std::string> to = schedule_due(u, count, "c");
    // The one a second before a period ends, the other in the next.
    const int64_t behind = 3 * schedule::claim_period - 1;
    Together none;
    EXPECT_EQ(send_all(u, id, {{behind + apart}, {behind, behind_home}}, none), uint32_t(count));
    auto times = received(u.name, count);
    for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    EXPECT_TRUE(between.happened());
    std::filesystem::remove_all(behind_home);
  }
}

// Two computers cloned from one image (one machine id, one installation
// id, so both claim under one name) send the same due messages: each goes
// out once. With CONDSTORE also when their claims reach the server at the
// same moment, and when the two conditional STOREs meet in the server,
// which then accepts both (each checked the message before the other
// wrote); without it, when one claims a message between the other's read
// of the folder and its claim.
TEST_F(Claims, ClonedCopiesSendEachMessageOnce) {
  struct Case {
    const char* name;
    bool condstore;
    int count;
    bool meet = false;
  };
  for (const Case& c : {Case{"CONDSTORE, claims at the same moment", true, 10},
                        Case{"CONDSTORE, claims that meet in the server", true, 3, true},
                        Case{"no CONDSTORE, a claim between the other's read and its claim", false, 1}}) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    std::optional<LogHeld> log;
    if (c.meet) log.emplace(u, "Scheduled");
    Together together([&] {
      if (log) log->hold();
    });
    ClaimBetween between;
    std::mutex mu;
    std::vector<std::string> refused;
    const auto gate = [&](std::string_view command, bool clone) -> std::optional<std::string> {
      if (c.condstore) {
        together.gate(command);
        return std::nullopt;
      }
      {
        std::lock_guard hold(mu);
        if (auto answer = without_condstore(command, refused)) return answer;
      }
      clone ? between.second(command) : between.first(command);
      return std::nullopt;
    };
    Proxy first([&](std::string_view command) { return gate(command, false); }, hidden(c.condstore));
    Proxy clone([&](std::string_view command) { return gate(command, true); }, hidden(c.condstore));
    const std::string id = add_via(u, first.port());
    const std::string installation = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    std::ofstream(config() / "installation-id") << installation << "\n";
    const auto clone_home = other_computer(config(), dir_ / "clone", clone.port(), installation);

    const std::vector<std::string> to = schedule_due(u, c.count, "k");
    // A message both were told of (with CONDSTORE) is left by both, and
    // goes once its claim is stale.
    uint32_t sent = send_all(u, id, {{2000}, {2000, clone_home}}, together, c.meet ? 1 : 6);
    const bool left = !waiting(u, "Scheduled").empty();
    EXPECT_TRUE(c.condstore || !left);
    const int64_t later = 2000 + 2 * schedule::claim_period;
    if (c.condstore) sent += send_all(u, id, {{later}, {later, clone_home}}, together);
    EXPECT_EQ(sent, uint32_t(c.count));
    auto times = received(u.name, c.count);
    for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    // Both claimed under one name (one for each period they claimed in).
    const auto names = claim_names(u, "Scheduled");
    EXPECT_EQ(names.size(), left ? 2u : 1u) << ::testing::PrintToString(names);
    std::lock_guard hold(mu);
    EXPECT_TRUE(refused.empty()) << refused.front();
    if (!c.condstore) {
      EXPECT_TRUE(between.happened());
    }
    if (log) {
      EXPECT_TRUE(log->met());
    }
    std::filesystem::remove_all(clone_home);
  }
}

// The claim keywords on message `uid` of `u`'s Scheduled folder, as a
// session of its own reads them now.
std::vector<std::string> claims_on(const rig::User& u, uint32_t uid) {
  imap::Session s = signed_in(u);
  s.select("Scheduled");
  std::vector<std::string> out;
  for (const auto& f : s.uid_fetch(std::to_string(uid), "(UID FLAGS)"))
    if (f.uid == uid && f.flags)
      for (const auto& flag : *f.flags)
        if (flag.starts_with("$CorvellineClaim")) out.push_back(flag);
  s.logout();
  return out;
}

// A copy that stopped while it renewed a claim leaves the keywords of two
// periods, the newer first: only the newer counts, and the message goes
// once that one is stale (the keywords of all four periods tell nothing of
// the newest, and each counts; two claimers' keywords each count). A pass
// that takes over a stale claim takes the claims left beside its own off
// before it goes on, so that, should it stop too, its own alone is left to
// go stale.
TEST_F(Claims, ClaimsLeftByCopiesThatStopped) {
  const std::string a = "$CorvellineClaim0123abcd-0.";
  const std::string b = "$CorvellineClaim4567cdef-0.";
  struct Case {
    const char* name;
    std::string keywords;
    int64_t period;  // of the pass
    bool sent;
  };
  const Case cases[] = {
      {"renewed, the newer fresh", a + "2 " + a + "3", 4, false},
      {"renewed, the newer stale", a + "2 " + a + "3", 5, true},
      {"renewed across the round, the newer stale", a + "3 " + a + "0", 6, true},
      {"all four periods", a + "0 " + a + "1 " + a + "2 " + a + "3", 5, false},
      {"two claimers", a + "2 " + b + "3", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    const std::string id = add(u);
    rig::append(u, "Scheduled", scheduled(1000, "left@example.com", u.name), "\\Seen " + c.keywords);
    at(c.period * schedule::claim_period + 10);
    EXPECT_EQ(ok("run_due", {{"account", id}}), due(c.sent ? 1 : 0, 0));
    EXPECT_EQ(rig::deliveries(u.name).size(), c.sent ? 1u : 0u);
  }

  // Taken over: while it is delivered, its claim stands alone.
  rig::User u = rig::new_user();
  Relay smtp(rig::smtp_tls().port);
  const std::string id = add_servers(u, rig::imap_tls_port(), smtp.port());
  const uint32_t uid = rig::append(u, "Scheduled", scheduled(1000, "over@example.com", u.name), "\\Seen " + a + "0");
  smtp.hold();
  at(2000);
  auto pass = start("run_due", {{"account", id}});
  ASSERT_TRUE(eventually([&] { return smtp.bytes_from_client() > 0; }));
  EXPECT_EQ(claims_on(u, uid), std::vector<std::string>{schedule::claim_keyword(2000)});
  smtp.release();
  const Answer done = pass.get();
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.value, due(1, 0));
}

// A delivery that goes on for longer than a claim stays fresh, over a slow
// uplink or waiting for the answer to the end of its data (also when the
// IMAP sessions are cut meanwhile), keeps its claim: as this copy's clock
// passes into each new period, the claim's keyword of that period goes on
// the message and the older one comes off. Other copies that run their
// passes two periods after the claim was made, when it would be stale
// unrenewed (another copy here, another computer four minutes ahead, a
// computer cloned from this one), leave the message; it is delivered once,
// byte for byte, and nothing of it is held.
TEST_F(Claims, LongDeliveryKeepsItsClaim) {
  enum Slow { uplink, answer };
  struct Case {
    const char* name;
    Slow slow;
    bool cut_imap;
  };
  const std::string installation = "5a4b3c2d1e0f0a1b2c3d4e5f60718293";
  std::ofstream(config() / "installation-id") << installation << "\n";
  for (const Case& c : {Case{"a slow uplink", uplink, false}, Case{"a slow uplink, IMAP sessions cut", uplink, true},
                        Case{"a late answer to the end of the data, IMAP sessions cut", answer, true}}) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    Relay smtp(rig::smtp_tls().port);
    std::atomic<bool> marked{false};
    Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
      if (command.find("+FLAGS.SILENT ($CorvellineSending)") != std::string_view::npos) {
        if (c.slow == answer) smtp.hold();
        marked = true;
      }
      return std::nullopt;
    });
    const std::string id = add_servers(u, proxy.port(), smtp.port());
    const auto elsewhere = other_computer(config(), dir_ / "elsewhere", proxy.port());
    const auto clone = other_computer(config(), dir_ / "clone", proxy.port(), installation);
    // Eight megabytes at 100 KB a second take more than a minute (half of
    // them may wait in the sockets' buffers, but no more), of which the
    // periods below use a few seconds.
    const std::string stored = scheduled_large(1000, "long@example.com", u.name, 8 << 20);
    const uint32_t uid = rig::append(u, "Scheduled", stored, "\\Seen");
    if (c.slow == uplink) smtp.limit(100 << 10);
    at(2000);
    auto pass = start("run_due", {{"account", id}});
    ASSERT_TRUE(eventually([&] { return c.slow == uplink ? smtp.bytes_from_client() > (256u << 10) : bool(marked); }));
    if (c.cut_imap) rig::kick(u);
    for (int64_t t : {2000 + schedule::claim_period, 2000 + 2 * schedule::claim_period}) {
      at(t);
      EXPECT_TRUE(eventually([&] { return claims_on(u, uid) == std::vector<std::string>{schedule::claim_keyword(t)}; }))
          << t << ": " << ::testing::PrintToString(claims_on(u, uid));
    }
    const int64_t later = 2000 + 2 * schedule::claim_period;
    for (const DueCopyAt& other : {DueCopyAt{later}, DueCopyAt{later + 240, elsewhere}, DueCopyAt{later, clone}})
      EXPECT_EQ(run_due_in(id, {other}), std::vector<std::string>{"ok " + due(0, 0).dump()}) << other.config_home;
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "over before the others ran";
    EXPECT_FALSE(marked && c.slow == uplink) << "the end of the data went out before the others ran";

    smtp.limit(0);
    smtp.release();
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Answer a = pass.get();
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, due(1, 0));
    const auto sent = rig::wait_deliveries(u.name, 2, std::chrono::seconds(2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].data == schedule::unwrap_scheduled(stored).message) << "not the message, byte for byte";
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    for (const auto& home : {elsewhere, clone}) std::filesystem::remove_all(home);
  }
}

// A claim that could not be renewed in time (here the server refuses the
// renewal) may have been taken over: a computer whose clock is five
// minutes ahead takes it as stale and delivers the message, and the first
// copy's delivery, slow on its uplink, ends before the end of its data.
// The message goes once; the first copy's try is not counted against it.
TEST_F(Claims, DeliveryWhoseClaimLapsedStopsBeforeTheEnd) {
  rig::User u = rig::new_user();
  Relay smtp(rig::smtp_tls().port);
  std::atomic<int> claim_stores{0};
  Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
    if (claim_store(command) && ++claim_stores > 1) return "NO [SERVERBUG] not now";
    return std::nullopt;
  });
  const std::string id = add_servers(u, proxy.port(), smtp.port());
  const auto ahead = other_computer(config(), dir_ / "ahead", rig::imap_tls_port(), "", rig::smtp_tls().port);
  const std::string stored = scheduled_large(1000, "lapsed@example.com", u.name, 8 << 20);
  rig::append(u, "Scheduled", stored, "\\Seen");

  smtp.limit(100 << 10);
  at(2000);
  auto pass = start("run_due", {{"account", id}});
  ASSERT_TRUE(eventually([&] { return smtp.bytes_from_client() > (256u << 10); }));
  // The renewal of the next period is refused, and the claim of 2000 is
  // stale from 3300 to a clock five minutes ahead.
  at(2000 + schedule::claim_period);
  ASSERT_TRUE(eventually([&] { return claim_stores > 2; }));
  at(3400);
  EXPECT_EQ(run_due_in(id, {DueCopyAt{3700, ahead}}), std::vector<std::string>{"ok " + due(1, 0).dump()});
  ASSERT_EQ(pass.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "over before the other ran";

  smtp.limit(0);
  const Answer a = pass.get();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, due(0, 0));
  const auto sent = rig::wait_deliveries(u.name, 2, std::chrono::seconds(2));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(waiting(u, "Scheduled").empty());
  std::filesystem::remove_all(ahead);
}

// Makes a folder that this user cannot write in (the immutable mark where
// the user is root, whom modes do not stop), for as long as it lives.
class Unwritable {
 public:
  explicit Unwritable(const std::filesystem::path& dir) : dir_(dir) {
    if (::geteuid() == 0)
      rig::util::run_ok({"chattr", "+i", dir_.string()});
    else
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  ~Unwritable() {
    if (::geteuid() == 0)
      rig::util::run({"chattr", "-i", dir_.string()});
    else
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

 private:
  std::filesystem::path dir_;
};

// A configuration folder whose installation-id holds no id (empty, blank,
// the zero bytes a power cut can leave, a dangling link, a link to itself)
// gets a new id in its place, and the copy keeps its name from one run to
// the next; odd files in the place of slot locks are passed over. One that
// can keep no id or no lock (installation-id a directory, copies a file or
// a folder that cannot be written) leaves each run a name of its own.
// Either way every run ends, and sends its message once.
TEST_F(Claims, DamagedConfigurationFolderStillSends) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& config)> damage;
    const char* named;  // the form of the copy's name
    bool kept;          // the same name for each run
  };
  const auto write = [](const fs::path& path, const std::string& bytes) { std::ofstream(path) << bytes; };
  const char* installed = "[0-9a-f]{8}-0";
  const char* own = "[0-9a-f]{16}";
  const std::vector<Case> cases = {
      {"empty id", [&](const fs::path& c) { write(c / "installation-id", ""); }, installed, true},
      {"blank id", [&](const fs::path& c) { write(c / "installation-id", " \n\t\n"); }, installed, true},
      {"zero bytes", [&](const fs::path& c) { write(c / "installation-id", std::string(33, '\0')); }, installed, true},
      {"dangling link", [](const fs::path& c) { fs::create_symlink(c / "gone", c / "installation-id"); }, installed, true},
      {"link to itself", [](const fs::path& c) { fs::create_symlink("installation-id", c / "installation-id"); },
       installed, true},
      {"odd slot files",
       [](const fs::path& c) {
         fs::create_directories(c / "copies" / "0.lock");
         ASSERT_EQ(::mkfifo((c / "copies" / "1.lock").c_str(), 0600), 0);
       },
       "[0-9a-f]{8}-2", true},
      {"id a directory", [](const fs::path& c) { fs::create_directories(c / "installation-id" / "x"); }, own, false},
      {"copies a file", [&](const fs::path& c) { write(c / "copies", ""); }, own, false},
      {"copies not writable", [](const fs::path& c) { fs::create_directories(c / "copies"); }, own, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    const std::string id = add(u);
    for (const char* name : {"installation-id", "copies"}) fs::remove_all(config() / name);
    c.damage(config());
    std::optional<Unwritable> locked;
    if (std::string(c.name) == "copies not writable") locked.emplace(config() / "copies");

    // Two runs, as after a restart.
    std::vector<std::string> to;
    for (int run = 0; run < 2; ++run) {
      to.push_back(schedule_due(u, 1, "d" + std::to_string(run)).front());
      const std::vector<std::string> answers = run_due_in_copies(id, 2000, 1);
      EXPECT_EQ(answers, std::vector<std::string>{"ok " + due(1, 0).dump()});
    }
    auto times = received(u.name, 2);
    for (const auto& r : to) EXPECT_EQ(times[r], 1) << r;
    const std::vector<std::string> names = claim_names(u, "Scheduled");
    EXPECT_EQ(names.size(), c.kept ? 1u : 2u) << ::testing::PrintToString(names);
    for (const auto& n : names)
      EXPECT_TRUE(std::regex_match(n, std::regex(std::string("\\$CorvellineClaim") + c.named + "\\.[0-3]"))) << n;
    if (c.kept) {
      const std::string kept_id = file(config() / "installation-id");
      EXPECT_TRUE(std::regex_match(kept_id, std::regex("[0-9a-f]{32}\n"))) << kept_id;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config() / "installation-id")));
    }
  }
}

}  // namespace
}  // namespace corvelline::testing
