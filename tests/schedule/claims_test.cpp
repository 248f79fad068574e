// Due scheduled and snoozed messages are acted on exactly once: by passes
// of two processes at once, with and without CONDSTORE, and by passes whose
// IMAP sessions are cut; a claim that a cut pass leaves is taken off, so
// that the next pass acts.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.hpp"
#include "imap/connect.hpp"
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
// <text>" and exits. Configuration folder,
// keyring and rig come from the inherited environment.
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
// collects those commands.
std::optional<std::string> without_condstore(std::string_view command, std::vector<std::string>& refused) {
  if (text::iequals_ascii(command, "CAPABILITY")) return "* CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS MOVE\r\nOK done";
  if (command.find("MODSEQ") != std::string_view::npos || command.find("UNCHANGEDSINCE") != std::string_view::npos ||
      command.starts_with("ENABLE")) {
    refused.emplace_back(command);
    return "BAD not supported";
  }
  return std::nullopt;
}

bool claim_store(std::string_view command) {
  return command.starts_with("UID STORE ") && command.find("+FLAGS.SILENT ($CorvellineClaim") != std::string_view::npos;
}

// Holds the first claim that reaches a proxy until a second one comes (for
// at most five seconds), so that two copies claim at the same moment.
// `reset` opens it again for the next pair.
class Together {
 public:
  void gate(std::string_view command) {
    if (!claim_store(command)) return;
    std::unique_lock hold(mu_);
    if (arrived_ >= 2) return;
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(5), [&] { return arrived_ >= 2; });
  }
  void reset() {
    std::lock_guard hold(mu_);
    arrived_ = 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

// The messages of `folder` not marked \Deleted.
std::vector<rig::Msg> waiting(const rig::User& u, const std::string& folder) {
  std::vector<rig::Msg> out;
  for (auto& m : rig::messages(u, folder))
    if (std::find(m.flags.begin(), m.flags.end(), "\\Deleted") == m.flags.end()) out.push_back(std::move(m));
  return out;
}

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
    });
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
    });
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
// ("this message is being sent now");
// a stale one, or one in an older form, is taken over. A claim is stale in
// the third five-minute period after the one it was made in. A delivery
// refused for good leaves the message held, without a claim. The list
// rows never show a claim.
TEST_F(Claims, FreshStaleAndReleasedClaims) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  // Another copy's claims: made in period 6 (phase 2), and in period 3
  // (phase 3), which is stale from period 6 on.
  const std::string held = "$CorvellineClaim0123abcd-0.2";
  const uint32_t fresh = rig::append(u, "Scheduled", scheduled(1000, "fresh@example.com", u.name), "\\Seen " + held);
  rig::append(u, "Scheduled", scheduled(1000, "stale@example.com", u.name), "\\Seen $CorvellineClaim0123abcd-0.3");
  rig::append(u, "Scheduled", scheduled(1000, "old@example.com", u.name), "\\Seen $CorvellineClaim1399");
  rig::append(u, "Scheduled", scheduled(1000, "x@refused.example", u.name), "\\Seen");
  const uint32_t later = rig::append(u, "Scheduled", scheduled(5000, "later@example.com", u.name), "\\Seen");

  at(1950);
  Json page = ok("messages", {{"account", id}, {"folder", "Scheduled"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(page["items"].size(), 5u);
  EXPECT_EQ(page.dump().find("Claim"), std::string::npos) << page.dump();

  EXPECT_EQ(ok("run_due", {{"account", id}}), due(2, 0, 1));
  EXPECT_EQ(fails("send_scheduled_now", {{"account", id}, {"uid", fresh}}), "this message is being sent now");
  auto times = received(u.name, 2);
  EXPECT_EQ(times, (std::map<std::string, int>{{"stale@example.com", 1}, {"old@example.com", 1}}));
  auto left = rig::messages(u, "Scheduled");
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].uid, fresh);
  EXPECT_TRUE(has(left[0].flags, held));
  EXPECT_EQ(left[1].uid, later);
  EXPECT_NE(left[2].bytes.find("X-Corvelline-Held: sending failed: the server refused x@refused.example"),
            std::string::npos)
      << left[2].bytes;
  EXPECT_FALSE(any_claim(left[2].flags)) << ::testing::PrintToString(left[2].flags);

  // Still fresh in the periods after it was made; stale in the third after
  // it. "Send now" works on a message nobody claims.
  at(2699);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  at(2700);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
  EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", later}}).is_null());
  times = received(u.name, 4);
  EXPECT_EQ(times, (std::map<std::string, int>{{"fresh@example.com", 1},
                                               {"stale@example.com", 1},
                                               {"old@example.com", 1},
                                               {"later@example.com", 1}}));
  EXPECT_EQ(uids(rig::messages(u, "Scheduled")), std::vector<uint32_t>{left[2].uid});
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
      std::vector<S::Step> steps = {S::send("220 hi\r\n")};
      for (auto [asked, answer] : {std::pair{"EHLO", "250-hi\r\n250 AUTH PLAIN\r\n"},
                                   {"AUTH PLAIN", "235 ok\r\n"},
                                   {"MAIL FROM:", "250 ok\r\n"},
                                   {"RCPT TO:", "250 ok\r\n"},
                                   {"DATA", "354 go on\r\n"}}) {
        steps.push_back(S::expect(asked));
        steps.push_back(S::send(answer));
      }
      steps.push_back(S::read_until("\r\n.\r\n"));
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

      for (int64_t later : {2000, 2000 + 600, 2000 + 900, 2000 + 1200}) {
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
    if (kind == no_keywords) refuse_keywords(u, "Scheduled");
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
  rig::append(u, "Snoozed", mail("half"), "$CorvellineClaim0123abcd-1.3");
  const uint32_t waits =
      rig::append(u, "Snoozed", mail("waits"), "\\Seen $SnoozedUntil1000 $CorvellineClaim0123abcd-1.2");
  const uint32_t again =
      rig::append(u, "Snoozed", mail("again"), "$SnoozedUntil9000 $CorvellineClaim0123abcd-2.3");
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(uids(rig::messages(u, "Snoozed")), (std::vector<uint32_t>{waits, again}));
  at(2700);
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
size_t claim_names(const rig::User& u, const std::string& folder, bool without_index) {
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
  return std::count_if(names.begin(), names.end(), [](const std::string& f) { return f.starts_with("$CorvellineClaim"); });
}

// Over many due passes, half of them by copies of the program started anew
// (as after a restart), and over the simulated half hour of all four
// phases, the claim keyword names in Scheduled, Snoozed and the inbox stay
// few: at most four for each copy, three copies here at most (this process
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
    for (int pass = 0; pass < passes; ++pass, t += 90) {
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
      const size_t names = claim_names(u, folder, without_index);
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
    }, c.move ? Proxy::Rewrite{} : without_capabilities({"MOVE"}));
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

}  // namespace
}  // namespace corvelline::testing
