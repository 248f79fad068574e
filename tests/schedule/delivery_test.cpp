// What becomes of a scheduled message whose delivery is cut short, refused,
// or cancelled, what a due pass costs, and what of its stored form is left
// on the server afterwards.
#include <atomic>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "fixture.hpp"
#include "parse/summary.hpp"
#include "proxy.hpp"
#include "schedule/claim.hpp"
#include "schedule/stored.hpp"

namespace corvelline::testing {
namespace {

// A claim made at some time counts as stale this much later, wherever in
// its period it was made.
constexpr int64_t stale_later = 2 * schedule::claim_period;

const std::string maybe_delivered(parse::may_have_been_delivered);
const std::string not_stored(parse::reason_not_stored);

class Delivery : public ScheduleTest {
 public:
  Json rows(const std::string& id, const std::string& folder = "Scheduled") {
    return ok("messages", {{"account", id}, {"folder", folder}, {"before", 0}, {"limit", 50}})["items"];
  }
  // `run_due` in a copy of the program started now, its answer.
  static std::string run_due_in_copy(const std::string& id, int64_t now) {
    rig::util::Copy copy(due_copy_filter, due_copy_env(id, DueCopyAt{now}));
    return due_answer(copy.wait());
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A copy of the program is killed at each step of a delivery. Whatever the
// step, and whether the next passes are the program started again (under
// the same name) or another copy, the SMTP server takes the message once:
// killed before the end of the data, it is sent again once the claim is
// stale; killed after it, the message shows held at once ("may have been
// delivered") and is never sent again by itself; killed during the
// EXPUNGE, the next pass only removes it.
TEST_F(Delivery, KilledAtEachStepOfADeliveryIsSentOnce) {
  enum Step { before_data, before_answer, before_removal, during_expunge };
  struct Case {
    const char* name;
    Step step;
  };
  const Case steps[] = {{"before the data", before_data},
                        {"after the end of the data, before its answer", before_answer},
                        {"after the answer, before the removal", before_removal},
                        {"during the EXPUNGE", during_expunge}};
  for (const Case& c : steps) {
    for (bool restarted : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (restarted ? ", started again" : ", another copy"));
      rig::User u = rig::new_user();
      Relay smtp(rig::smtp_tls().port);
      std::mutex mu;
      std::unique_ptr<rig::util::Copy> copy;
      std::atomic<bool> reached{false};
      auto kill = [&] {
        std::lock_guard hold(mu);
        if (copy) copy->kill();
        reached = true;
      };
      Proxy proxy([&](std::string_view command) -> std::optional<std::string> {
        if (reached) return std::nullopt;
        switch (c.step) {
          case before_data:
            if (command.find("(UID BODY.PEEK[])") != std::string_view::npos) kill();
            break;
          case before_answer:
            // The server's answer to the end of the data waits in the relay.
            if (command.find("+FLAGS.SILENT ($CorvellineSending)") != std::string_view::npos) smtp.hold();
            break;
          case before_removal:
            if (command.find("+FLAGS.SILENT (\\Deleted)") != std::string_view::npos) {
              kill();
              return "OK never seen";
            }
            break;
          case during_expunge:
            if (command == "EXPUNGE") {
              kill();
              return "OK never seen";
            }
            break;
        }
        return std::nullopt;
      });
      const std::string id = add_servers(u, proxy.port(), smtp.port());
      rig::append(u, "Scheduled", scheduled(1000, "k@example.com", u.name), "\\Seen");

      {
        std::lock_guard hold(mu);
        copy = std::make_unique<rig::util::Copy>(due_copy_filter, due_copy_env(id, DueCopyAt{2000}));
      }
      if (c.step == before_answer) {
        ASSERT_EQ(rig::wait_deliveries(u.name, 1, std::chrono::seconds(30)).size(), 1u);
        kill();
      }
      for (int i = 0; i < 600 && !reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(reached);
      kill();
      smtp.release();
      const bool went = c.step != before_data;
      const bool held = c.step == before_answer || c.step == before_removal;

      if (held) {
        at(2060);
        const Json r = rows(id);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]["held"], maybe_delivered);
      }
      auto pass = [&](int64_t t) -> Json {
        if (!restarted) {
          at(t);
          return ok("run_due", {{"account", id}});
        }
        const std::string a = run_due_in_copy(id, t);
        EXPECT_TRUE(a.starts_with("ok ")) << a;
        return a.starts_with("ok ") ? Json::parse(a.substr(3)) : Json();
      };
      EXPECT_EQ(pass(2060), due(0, 0)) << "while the claim is fresh";
      EXPECT_EQ(pass(2000 + stale_later), due(went ? 0 : 1, 0, held ? 1 : 0)) << "once it is stale";
      EXPECT_EQ(pass(2000 + 2 * stale_later), due(0, 0));

      EXPECT_EQ(received(u.name, 1), (std::map<std::string, int>{{"k@example.com", 1}}));
      auto left = rig::messages(u, "Scheduled");
      ASSERT_EQ(left.size(), held ? 1u : 0u);
      if (held) {
        EXPECT_EQ(schedule::unwrap_scheduled(left[0].bytes).held, maybe_delivered);
        EXPECT_EQ(sorted(left[0].flags), sorted({"\\Seen", std::string(parse::held_keyword)}));
        EXPECT_EQ(rows(id)[0]["held"], maybe_delivered);
      }
    }
  }
}

// A delivery refused for good, or cut off after the end of its data, in a
// Scheduled folder that takes no new message (as one over its quota): the
// held copy cannot be stored, so the keyword alone holds the message. The
// pass counts it held, the row says so, and no later pass tries it again.
TEST_F(Delivery, HeldWhereTheServerStoresNoCopy) {
  struct Case {
    const char* name;
    uint16_t smtp_port;
    std::string rcpt;
    std::string why;
    size_t taken;
  };
  for (const Case& c : {Case{"refused for good", rig::smtp_tls().port, "x@refused.example", not_stored, 0},
                        Case{"unconfirmed", rig::smtp_drop().port, "d@example.com", maybe_delivered, 1}}) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    Relay smtp(c.smtp_port);
    const std::string id = add_servers(u, rig::imap_tls_port(), smtp.port());
    const uint32_t uid = rig::append(u, "Scheduled", scheduled(1000, c.rcpt, u.name), "\\Seen");
    rig::refuse_append(u, "Scheduled");

    at(2000);
    EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0, 1));
    const uint64_t tried = smtp.bytes_from_client();
    for (int64_t t : {int64_t(2060), 2000 + stale_later, 2000 + 2 * stale_later}) {
      at(t);
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0)) << t;
    }
    EXPECT_EQ(smtp.bytes_from_client(), tried) << "tried again";
    EXPECT_EQ(rig::deliveries(u.name).size(), c.taken);
    auto left = rig::messages(u, "Scheduled");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].uid, uid);
    EXPECT_TRUE(has(left[0].flags, std::string(parse::held_keyword))) << ::testing::PrintToString(left[0].flags);
    EXPECT_FALSE(any_claim(left[0].flags)) << ::testing::PrintToString(left[0].flags);
    EXPECT_EQ(rows(id)[0]["held"], c.why);
  }
}

// A delivery whose data goes out and that is not taken, cut off part-way
// (a link that drops long uploads) or put off by the server at the end, is
// tried again at the next two passes, each such try marked on the server;
// the third holds the message, saying so (where no copy can be stored, the
// keyword alone says it), and no later pass sends it again, so that its
// link is not spent on it without end. In a folder that keeps no keywords,
// where tries cannot be counted, the first holds it. A server that cannot be reached
// costs nothing and counts for nothing: the message waits as before and
// goes once it can. "Send now" still tries, and sends the message once the
// link carries it.
TEST_F(Delivery, TriesCutOffAgainAndAgainAreHeld) {
  using S = rig::Script;
  enum Link { cut, put_off, unreachable };
  struct Case {
    const char* name;
    Link link;
    bool room = true;      // for a held copy in Scheduled
    bool keywords = true;  // kept in Scheduled
  };
  const std::string cut_off(parse::cut_off);
  for (const Case& c : {Case{"cut off part-way", cut}, Case{"cut off part-way, no room for a held copy", cut, false},
                        Case{"cut off part-way, no keywords kept", cut, true, false}, Case{"put off at the end", put_off},
                        Case{"unreachable", unreachable}}) {
    SCOPED_TRACE(c.name);
    rig::User u = rig::new_user();
    std::unique_ptr<Relay> relay;
    std::unique_ptr<S> script;
    if (c.link == put_off) {
      // Three tries answered "try later" at the end of the data, then one taken.
      std::vector<S::Step> steps;
      for (int i = 0; i < 4; ++i) {
        for (const S::Step& step : smtp_to_data_end()) steps.push_back(step);
        if (i < 3) {
          steps.push_back(S::send("451 4.3.0 try later\r\n"));
        } else {
          steps.push_back(S::send("250 queued\r\n"));
          steps.push_back(S::expect("QUIT"));
          steps.push_back(S::send("221 bye\r\n"));
        }
        steps.push_back(S::close());
      }
      script = std::make_unique<S>(steps, S::Tls::implicit);
    } else {
      relay = std::make_unique<Relay>(rig::smtp_tls().port);
      if (c.link == cut) {
        relay->limit(2 << 20);
        relay->cut_after(64 << 10);
      } else {
        relay->down();
      }
    }
    const std::string id = add_servers(u, rig::imap_tls_port(), script ? script->port() : relay->port());
    // Larger than what the sockets' buffers may take in before the cut.
    const std::string stored = scheduled_large(1000, "cut@example.com", u.name, 6 << 20);
    rig::append(u, "Scheduled", stored, "\\Seen");
    if (!c.room) rig::refuse_append(u, "Scheduled");
    if (!c.keywords) rig::refuse_flags(u, "Scheduled");
    // What the tries cost: connections to the scripted server, bytes on
    // the link.
    const auto spent = [&] { return script ? uint64_t(script->accepted()) : relay->bytes_from_client(); };

    const bool counted = c.link != unreachable;
    const int held_at = !counted ? -1 : c.keywords ? 2 : 0;
    std::vector<uint64_t> costs;
    for (int pass = 0; pass < 5; ++pass) {
      at(2000 + 60 * pass);
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0, pass == held_at ? 1 : 0)) << "pass " << pass;
      costs.push_back(spent());
    }
    for (int pass = 0; pass < 5; ++pass) {
      const uint64_t before = pass ? costs[pass - 1] : 0;
      if (pass <= held_at) {
        EXPECT_GT(costs[pass], before) << "pass " << pass << " did not try";
      } else {
        EXPECT_EQ(costs[pass], before) << "pass " << pass << " tried";
      }
    }
    const Json r = rows(id);
    ASSERT_EQ(r.size(), 1u);
    const uint32_t uid = r[0]["uid"];
    auto left = rig::messages(u, "Scheduled");
    ASSERT_EQ(left.size(), 1u);
    std::vector<std::string> marks;
    if (counted && c.keywords) marks.emplace_back(parse::held_keyword);
    if (!c.room) marks.insert(marks.end(), std::begin(parse::cut_keywords), std::end(parse::cut_keywords));
    std::vector<std::string> on = left[0].flags;
    std::erase(on, "\\Seen");
    EXPECT_EQ(sorted(on), sorted(marks));
    const std::string held = r[0]["held"];
    if (!counted) {
      EXPECT_EQ(held, "");
    } else if (!c.room) {
      EXPECT_EQ(held, cut_off);
    } else if (c.link == cut) {
      EXPECT_TRUE(held.starts_with(cut_off + ": sending failed: network error: ")) << held;
    } else {
      EXPECT_EQ(held, cut_off + ": sending failed: transient error (451): 4.3.0 try later");
    }

    // "Send now" tries; once the link carries the message, it goes.
    if (c.link == cut) {
      EXPECT_TRUE(fails("send_scheduled_now", {{"account", id}, {"uid", uid}}).starts_with("sending failed: network error: "));
      EXPECT_GT(spent(), costs[4]);
      relay->cut_after(0);
      relay->limit(0);
    }
    if (c.link == unreachable) {
      relay->up();
      at(3000);
      EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0));
    } else {
      EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", uid}}).is_null());
    }
    EXPECT_TRUE(waiting(u, "Scheduled").empty());
    if (script) {
      EXPECT_EQ(script->finish(), "");
      EXPECT_EQ(script->accepted(), 4);
    } else {
      const auto sent = rig::wait_deliveries(u.name, 2, std::chrono::seconds(2));
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(sent[0].data == schedule::unwrap_scheduled(stored).message) << "not the message, byte for byte";
    }
  }
}

// The list row and the due pass judge a held line by one reader: in any
// of these shapes the row shows it held and no pass sends it; "Send now"
// sends it without any line of ours.
TEST_F(Delivery, HeldLinesInOtherShapes) {
  struct Case {
    const char* name;
    std::string head;  // between the recipient line and the message
    std::string why;
  };
  const Case cases[] = {
      {"below other fields", "", "kept back"},
      {"lower case", "x-corvelline-held: kept back\r\n", "kept back"},
      {"a blank before the colon", "X-Corvelline-Held : kept back\r\n", "kept back"},
      {"folded", "X-Corvelline-Held:\r\n kept\r\n back\r\n", "kept back"},
      {"encoded", "X-Corvelline-Held: =?UTF-8?B?a2VwdCBiYWNr?=\r\n", "kept back"},
  };
  rig::User u = rig::new_user();
  const std::string id = add(u);
  std::map<uint32_t, std::string> why;
  for (const Case& c : cases) {
    std::string bytes = "X-Corvelline-Send-At: 1000\r\nX-Corvelline-Rcpt: shape@example.com\r\n" + c.head +
                        "From: " + u.name + "@example.org\r\nTo: shape@example.com\r\nSubject: " + c.name + "\r\n";
    if (c.head.empty()) bytes += "X-Corvelline-Held: kept back\r\n";
    bytes += "\r\nHi\r\n";
    why[rig::append(u, "Scheduled", bytes, "\\Seen")] = c.why;
  }
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_TRUE(rig::deliveries(u.name).empty());
  const Json r = rows(id);
  ASSERT_EQ(r.size(), std::size(cases));
  for (const auto& row : r) EXPECT_EQ(row["held"], why[row["uid"].get<uint32_t>()]) << row["subject"];

  for (const auto& [uid, _] : why) EXPECT_TRUE(ok("send_scheduled_now", {{"account", id}, {"uid", uid}}).is_null());
  auto sent = rig::wait_deliveries(u.name, std::size(cases));
  ASSERT_EQ(sent.size(), std::size(cases));
  for (const auto& d : sent) EXPECT_EQ(lower(d.data).find("x-corvelline"), std::string::npos) << d.data;
  EXPECT_TRUE(waiting(u, "Scheduled").empty());
}

// Cancel sending while the message is being delivered, here or by another
// copy of the program, is refused and the delivery goes on; a cancelled
// message reaches Drafts (or any folder) with the user's flags and none of
// ours, and leaves Scheduled, whatever marks it bore.
TEST_F(Delivery, CancelSending) {
  rig::User u = rig::new_user();
  Relay smtp(rig::smtp_tls().port);
  const std::string id = add_servers(u, rig::imap_tls_port(), smtp.port());
  rig::create_folder(u, "Drafts", "\\Drafts");
  const uint32_t going = rig::append(u, "Scheduled", scheduled(1000, "going@example.com", u.name), "\\Seen");
  auto cancel = [&](uint32_t uid, const std::string& target = "Drafts") {
    return call("unschedule", {{"account", id}, {"uid", uid}, {"target", target}});
  };

  // Here: the SMTP server's greeting waits, so the delivery is under way.
  smtp.hold();
  at(2000);
  auto pass = start("run_due", {{"account", id}});
  for (int i = 0; i < 300 && smtp.bytes_from_client() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(smtp.bytes_from_client(), 0u);
  EXPECT_EQ(cancel(going).error, "this message is being sent now");
  smtp.release();
  Answer a = pass.get();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, due(1, 0));
  EXPECT_EQ(received(u.name, 1), (std::map<std::string, int>{{"going@example.com", 1}}));
  EXPECT_TRUE(rig::messages(u, "Drafts").empty());

  // Another copy's fresh claim: it is delivering the message.
  const uint32_t theirs = rig::append(u, "Scheduled", scheduled(1000, "theirs@example.com", u.name),
                                      "\\Seen $CorvellineClaim0123abcd-0.2");
  at(1850);  // period 6, phase 2: the claim was made in this period
  EXPECT_EQ(cancel(theirs).error, "this message is being sent now");
  EXPECT_EQ(cancel(going).error, "message not found - it may have been moved or deleted");

  // Once the claim is stale, cancelling works; so it does on a held
  // message, and into any folder. None of our marks goes along.
  at(1850 + stale_later);
  const uint32_t held = rig::append(u, "Scheduled", scheduled(1000, "held@example.com", u.name),
                                    "\\Seen \\Flagged $CorvellineHeld $CorvellineSending");
  for (auto [uid, target] : {std::pair{theirs, std::string("Drafts")}, std::pair{held, std::string("Work")}}) {
    rig::create_folder(u, target);
    Answer done = cancel(uid, target);
    EXPECT_TRUE(done.ok) << done.error;
  }
  EXPECT_TRUE(rig::messages(u, "Scheduled").empty());
  auto drafts = rig::messages(u, "Drafts");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].flags, std::vector<std::string>{"\\Seen"});
  EXPECT_EQ(drafts[0].bytes, scheduled(1000, "theirs@example.com", u.name));
  auto work = rig::messages(u, "Work");
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(sorted(work[0].flags), sorted({"\\Flagged", "\\Seen"}));
  EXPECT_EQ(rig::deliveries(u.name).size(), 1u);

  // A folder that takes no copy: nothing moves, and the message stays
  // scheduled as it was.
  const uint32_t stays = rig::append(u, "Scheduled", scheduled(9000, "stays@example.com", u.name), "\\Seen");
  rig::refuse_append(u, "Drafts");
  EXPECT_NE(cancel(stays).error.find("NOPERM"), std::string::npos);
  auto left = rig::messages(u, "Scheduled");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].flags, std::vector<std::string>{"\\Seen"});
  EXPECT_EQ(rig::messages(u, "Drafts").size(), 1u);
}

// Every folder's messages that hold `text`.
std::vector<std::string> holding(const rig::User& u, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& folder : rig::folders(u)) {
    if (folder == "[Gmail]") continue;  // a name, not a folder
    for (const auto& m : rig::messages(u, folder))
      if (m.bytes.find(text) != std::string::npos) out.push_back(folder + " " + std::to_string(m.uid));
  }
  return out;
}

// On a server whose All Mail keeps what is expunged elsewhere, the stored
// form of a scheduled message (its Bcc on the recipient line) leaves the
// account for good, whether it was delivered, held anew or cancelled; the
// held copy and the draft stay.
TEST_F(Delivery, AllMailKeepsNoStoredForm) {
  rig::User u = rig::new_user();
  rig::use_all_mail(u);
  rig::create_folder(u, "Drafts", "\\Drafts");
  const std::string id = add(u);
  const int64_t later = schedule::now() + 3600;
  for (const auto& [to, subject] : {std::pair{"ann@example.com", "Delivered"}, {"x@refused.example", "Refused"},
                                    {"bob@example.com", "Cancelled"}})
    EXPECT_TRUE(ok("schedule_send", {{"account", id},
                                     {"draft", draft({to}, {}, {"hidden@example.com"}, subject)},
                                     {"sendAt", later}})
                    .is_null());
  const Json r = rows(id);
  ASSERT_EQ(r.size(), 3u);
  uint32_t cancelled = 0;
  for (const auto& row : r)
    if (row["subject"] == "Cancelled") cancelled = row["uid"];
  EXPECT_TRUE(ok("unschedule", {{"account", id}, {"uid", cancelled}, {"target", "Drafts"}}).is_null());
  at(later);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(1, 0, 1));
  EXPECT_EQ(rig::wait_deliveries(u.name, 1).size(), 1u);

  // What holds the Bcc address now: the held copy and the draft alone.
  auto scheduled_now = rig::messages(u, "Scheduled");
  ASSERT_EQ(scheduled_now.size(), 1u);
  EXPECT_EQ(sorted(holding(u, "hidden@example.com")),
            sorted({"Drafts " + std::to_string(rig::messages(u, "Drafts").at(0).uid),
                    "Scheduled " + std::to_string(scheduled_now[0].uid)}));
  EXPECT_TRUE(rig::messages(u, "[Gmail]/Trash").empty());
}

// What a due pass downloads: flags and two header fields of each
// scheduled message, and flags alone of each snoozed one, whatever their
// sizes; a message whole only once it is due.
TEST_F(Delivery, APassReadsHeadersAndFlagsOnly) {
  rig::User u = rig::new_user();
  Relay imap(rig::imap_tls_port());
  const std::string id = add_via(u, imap.port());
  std::string big;
  while (big.size() < 7 * 1024 * 1024) big += std::string(76, 'x') + "\r\n";
  rig::append(u, "Scheduled", scheduled(5000, "big@example.com", u.name) + big, "\\Seen");
  std::string wide_head = "X-Filler:";
  for (int i = 0; i < 100; ++i) wide_head += " " + std::string(76, 'y') + "\r\n";
  for (int i = 0; i < 20; ++i) {
    rig::append(u, "Scheduled", wide_head + scheduled(5000, "s" + std::to_string(i) + "@example.com", u.name),
                "\\Seen");
    rig::append(u, "Snoozed", wide_head + mail("s" + std::to_string(i)), "\\Seen $SnoozedUntil5000");
  }
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  const uint64_t before = imap.bytes_from_server();
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_LT(imap.bytes_from_server() - before, 16u * 1024);

  at(5000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(21, 20));
  EXPECT_EQ(rig::wait_deliveries(u.name, 21, std::chrono::seconds(30)).size(), 21u);
}

}  // namespace
}  // namespace corvelline::testing
