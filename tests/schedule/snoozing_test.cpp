// snooze, unsnooze and run_due's waking half.
#include <atomic>

#include "fixture.hpp"
#include "proxy.hpp"
#include "rig_util.hpp"


namespace corvelline::testing {
namespace {

using Snooze = ScheduleTest;

TEST_F(Snooze, SnoozeThenWake) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const uint32_t uid = rig::append(u, "INBOX", mail("later"), "\\Seen \\Flagged $Forwarded");
  at(1000);
  EXPECT_TRUE(ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}).is_null());

  EXPECT_TRUE(rig::messages(u, "INBOX").empty());
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 1u);
  EXPECT_EQ(sorted(snoozed[0].flags), sorted({"\\Seen", "\\Flagged", "$Forwarded", "$SnoozedUntil5000"}));
  Json page = ok("messages", {{"account", id}, {"folder", "Snoozed"}, {"before", 0}, {"limit", 50}});
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["snoozed_until"], 5000);

  at(4999);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_EQ(rig::messages(u, "Snoozed").size(), 1u);

  at(5000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
  auto back = rig::messages(u, "INBOX");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(sorted(back[0].flags), sorted({"\\Flagged", "$Forwarded"}));
  EXPECT_EQ(back[0].bytes, mail("later"));
}

TEST_F(Snooze, Refusals) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  const uint32_t uid = rig::append(u, "INBOX", mail("stays"), "\\Flagged");
  auto args = [&](int64_t until) { return Json{{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", until}}; };

  at(1000);
  EXPECT_EQ(fails("snooze", args(1000)), "pick a time in the future");
  EXPECT_EQ(fails("snooze", {{"account", "nobody"}, {"folder", "INBOX"}, {"uid", uid}, {"until", 2000}}),
            "account not found");
  EXPECT_EQ(fails("snooze", {{"account", id}, {"folder", "No Such"}, {"uid", uid}, {"until", 2000}})
                .rfind("no response: ", 0),
            0u);

  // The server will not keep the keyword: the message is not moved.
  rig::refuse_flags(u, "INBOX");
  EXPECT_EQ(fails("snooze", args(2000)), "the server would not keep the snooze time on this message");
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].flags, std::vector<std::string>{"\\Flagged"});
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());

  rig::User v = rig::new_user();
  rig::refuse_create(v);
  const std::string vid = add(v);
  EXPECT_EQ(fails("snooze", {{"account", vid}, {"folder", "INBOX"}, {"uid", 1}, {"until", 2000}}),
            "this account has no snoozed folder");
  EXPECT_EQ(ok("run_due", {{"account", vid}}), due(0, 0));
  EXPECT_TRUE(ok("unsnooze", {{"account", vid}, {"uid", 1}}).is_null());
}

TEST_F(Snooze, UnsnoozeWakesWhateverTheTime) {
  rig::User u = rig::new_user();
  const std::string id = add(u);
  at(1000);
  const uint32_t a = rig::append(u, "INBOX", mail("a"), "\\Seen");
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", a}, {"until", 999999}});
  // Put there by another program: no keyword, never due by time.
  rig::append(u, "Snoozed", mail("b"), "\\Seen");
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 2u);

  EXPECT_EQ(fails("unsnooze", {{"account", id}, {"uid", 9999}}), "message not found - it may have been deleted");
  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", snoozed[0].uid}}).is_null());
  EXPECT_EQ(uids(rig::messages(u, "Snoozed")), std::vector<uint32_t>{snoozed[1].uid});

  at(INT64_MAX);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 0));
  EXPECT_TRUE(ok("unsnooze", {{"account", id}, {"uid", snoozed[1].uid}}).is_null());
  EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].bytes, mail("a"));
  EXPECT_EQ(inbox[1].bytes, mail("b"));
  EXPECT_TRUE(inbox[0].flags.empty());
  EXPECT_TRUE(inbox[1].flags.empty());

  // Moved out of Snoozed by another program after it was listed: nothing
  // to wake, and nothing is said to be woken.
  const uint32_t c = rig::append(u, "INBOX", mail("c"));
  at(1000);
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", c}, {"until", 999999}});
  const uint32_t listed = ok("messages", {{"account", id}, {"folder", "Snoozed"}, {"before", 0}, {"limit", 50}})
                              .at("items")
                              .at(0)
                              .at("uid");
  rig::move_message(u, "Snoozed", listed, "Elsewhere");
  EXPECT_EQ(fails("unsnooze", {{"account", id}, {"uid", listed}}), "message not found - it may have been deleted");
  EXPECT_EQ(rig::messages(u, "INBOX").size(), 2u);
  auto elsewhere = rig::messages(u, "Elsewhere");
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_EQ(elsewhere[0].flags, std::vector<std::string>{"$SnoozedUntil999999"});
}

TEST_F(Snooze, WakingWithoutMove) {
  rig::User u = rig::new_user();
  const uint32_t a = rig::append(u, "Snoozed", mail("a"), "\\Seen \\Flagged $SnoozedUntil100");
  rig::append(u, "Snoozed", mail("b"), "$SnoozedUntil200");
  Proxy no_move(refuse("UID MOVE ", "BAD Unknown command MOVE"));
  const std::string id = add_via(u, no_move.port());
  rig::record_commands(u);

  at(150);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  auto inbox = rig::messages(u, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].bytes, mail("a"));
  EXPECT_EQ(inbox[0].flags, std::vector<std::string>{"\\Flagged"});
  auto left = rig::messages(u, "Snoozed");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].flags, std::vector<std::string>{"$SnoozedUntil200"});

  const std::string sent = rig::recorded_commands(u);
  const std::string set = std::to_string(a);
  EXPECT_NE(sent.find(" UID STORE " + set + " -FLAGS.SILENT ($SnoozedUntil100)\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" UID STORE " + set + " -FLAGS.SILENT (\\Seen)\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID COPY " + set + " \"INBOX\"\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID STORE " + set + " +FLAGS.SILENT (\\Deleted)\r\n"), std::string::npos);
  EXPECT_NE(sent.find(" UID EXPUNGE " + set + "\r\n"), std::string::npos);

  // The refused MOVE did not cost the session: one sign-in for the save,
  // one for all the rest.
  at(250);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(rig::messages(u, "INBOX").size(), 2u);
  EXPECT_EQ(rig::logins(u, 2).size(), 2u);
}

// On a server whose delimiter is "/", "Backup.INBOX" and "Old/INBOX" are
// folders of the user's like any other: woken mail goes to INBOX, and the
// starred view looks there. (Dovecot keeps no "." in a name here: the proxy
// shows "Backup-INBOX" so.)
TEST_F(Snooze, WokenMailGoesToTheInboxItself) {
  rig::User u = rig::new_user();
  rig::append(u, "Backup-INBOX", mail("old"), "\\Flagged");
  rig::append(u, "Old/INBOX", mail("older"), "\\Flagged");
  const uint32_t uid = rig::append(u, "INBOX", mail("later"));
  Proxy dotted([](std::string_view) { return std::optional<std::string>(); }, [](std::string_view line) {
    std::string out(line);
    if (out.starts_with("* LIST ") && out.ends_with(" Backup-INBOX")) out.replace(out.size() - 6, 1, ".");
    return out;
  });
  const std::string id = add_via(u, dotted.port());
  std::vector<std::string> roles;
  for (const auto& f : ok("folders", {{"account", id}}))
    roles.push_back(f["name"].get<std::string>() + ":" + f["role"].get<std::string>());
  EXPECT_EQ(roles, (std::vector<std::string>{"INBOX:inbox", "Snoozed:snoozed", "Scheduled:scheduled", "Sent:sent",
                                             "Archive:archive", "Junk:junk", "Trash:trash", "Backup.INBOX:",
                                             "Old/INBOX:"}));
  at(1000);
  ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 2000}});
  at(2000);
  EXPECT_EQ(ok("run_due", {{"account", id}}), due(0, 1));
  EXPECT_EQ(rig::messages(u, "INBOX").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Backup-INBOX").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Old/INBOX").size(), 1u);
  Json starred = ok("starred", {{"account", id}});
  EXPECT_EQ(starred["folder"], "INBOX");
  EXPECT_TRUE(starred["items"].empty());
}

// Snoozing works on the session at hand: no second sign-in, and ten
// commands from the folder list to the check that the moved message carries
// its wake time in Snoozed.
TEST_F(Snooze, SnoozeRunsOnTheSessionAtHand) {
  rig::User u = rig::new_user();
  for (const char* f : {"Junk", "Trash", "Archive", "Scheduled", "Snoozed", "Sent"}) rig::create_folder(u, f);
  const uint32_t uid = rig::append(u, "INBOX", mail("later"));
  const std::string id = add(u);
  rig::record_commands(u);
  at(1000);
  EXPECT_TRUE(ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}).is_null());
  auto snoozed = rig::messages(u, "Snoozed");
  ASSERT_EQ(snoozed.size(), 1u);
  EXPECT_EQ(snoozed[0].flags, std::vector<std::string>{"$SnoozedUntil5000"});
  EXPECT_EQ(rig::logins(u, 2).size(), 2u);  // the save's sign-in test, and the pool's session
  rig::kick(u);
  const std::string sent = rig::recorded_commands(u);
  EXPECT_LE(std::count(sent.begin(), sent.end(), '\n'), 10) << sent;
}

// Where the Snoozed folder says it will not keep a new keyword name (its
// PERMANENTFLAGS without "\*": full of names, or no keywords allowed there),
// snoozing says so before anything changes. Where it says it will and the
// moved message comes without its wake time all the same, the message goes
// back where it was: found by the UID the server names, or without UIDPLUS
// as the one message that came in.
TEST_F(Snooze, WakeTimeTheSnoozedFolderDoesNotKeep) {
  struct Case {
    const char* shape;
    bool no_keywords;                  // the user may set no keywords in Snoozed
    const char* permanent;             // Snoozed's PERMANENTFLAGS as the proxy makes them, or "" as they are
    std::vector<std::string> missing;  // capabilities the server lacks
    bool moves;                        // the message is moved there, and back
  };
  const std::vector<Case> cases = {
      {"full of names", false, "(\\Answered \\Flagged \\Deleted \\Seen \\Draft k0 k1 k2)", {}, false},
      {"no keywords allowed", true, "", {}, false},
      {"keywords promised, then dropped", true, "(\\Deleted \\Seen \\*)", {}, true},
      {"keywords promised, then dropped, without UIDPLUS", true, "(\\Deleted \\Seen \\*)", {"UIDPLUS"}, true},
      {"keywords promised, then dropped, without MOVE and UIDPLUS", true, "(\\Deleted \\Seen \\*)",
       {"MOVE", "UIDPLUS"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    rig::User u = rig::new_user();
    rig::create_folder(u, "Snoozed");
    if (c.no_keywords) rig::refuse_flags(u, "Snoozed");
    const uint32_t uid = rig::append(u, "INBOX", mail("stays"), "\\Flagged");
    auto in_snoozed = std::make_shared<std::atomic<bool>>(false);
    Proxy shape(
        [in_snoozed, answer = unknown_commands_of(c.missing)](std::string_view command) {
          if (command.starts_with("SELECT ")) *in_snoozed = command == "SELECT \"Snoozed\"";
          return answer(command);
        },
        [&c, in_snoozed, caps = without_capabilities(c.missing)](std::string_view line) {
          std::string out = caps(line);
          const size_t at = out.find("[PERMANENTFLAGS ");
          if (*c.permanent && *in_snoozed && at != std::string::npos)
            out = out.substr(0, at) + "[PERMANENTFLAGS " + c.permanent + out.substr(out.find(']', at));
          return out;
        });
    const std::string id = add_via(u, shape.port());
    rig::record_commands(u);
    at(1000);
    EXPECT_EQ(fails("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}),
              "the server would not keep the snooze time on this message");
    auto inbox = rig::messages(u, "INBOX");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].bytes, mail("stays"));
    if (!c.moves) EXPECT_EQ(inbox[0].flags, std::vector<std::string>{"\\Flagged"});
    EXPECT_TRUE(rig::messages(u, "Snoozed").empty());
    const std::string sent = rig::recorded_commands(u);
    EXPECT_EQ(sent.find(" UID STORE " + std::to_string(uid) + " +FLAGS.SILENT ($SnoozedUntil5000)") !=
                  std::string::npos,
              c.moves)
        << sent;
    const bool move = std::find(c.missing.begin(), c.missing.end(), "MOVE") == c.missing.end();
    EXPECT_EQ(sent.find(move ? " UID MOVE " : " UID COPY ") != std::string::npos, c.moves) << sent;
  }
}

// Without UIDPLUS the server does not name the moved message's UID: it is
// found in Snoozed by its wake time among the messages that came in since,
// not taken for another one snoozed until the same time before.
TEST_F(Snooze, WithoutUidplusTheMovedMessageIsFoundBySearch) {
  for (const std::vector<std::string>& missing : std::vector<std::vector<std::string>>{{"UIDPLUS"},
                                                                                       {"MOVE", "UIDPLUS"}}) {
    SCOPED_TRACE(missing.size() == 1 ? "MOVE without UIDPLUS" : "neither");
    rig::User u = rig::new_user();
    const uint32_t before = rig::append(u, "Snoozed", mail("earlier"), "$SnoozedUntil5000");
    const uint32_t uid = rig::append(u, "INBOX", mail("later"), "\\Seen");
    Proxy shape(unknown_commands_of(missing), without_capabilities(missing));
    const std::string id = add_via(u, shape.port());
    rig::record_commands(u);
    at(1000);
    EXPECT_TRUE(ok("snooze", {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"until", 5000}}).is_null());
    EXPECT_TRUE(rig::messages(u, "INBOX").empty());
    auto snoozed = rig::messages(u, "Snoozed");
    ASSERT_EQ(snoozed.size(), 2u);
    EXPECT_EQ(snoozed[1].bytes, mail("later"));
    EXPECT_EQ(sorted(snoozed[1].flags), sorted({"\\Seen", "$SnoozedUntil5000"}));
    const std::string sent = rig::recorded_commands(u);
    EXPECT_NE(sent.find(" UID SEARCH UID " + std::to_string(before + 1) + ":* KEYWORD $SnoozedUntil5000\r\n"),
              std::string::npos)
        << sent;
  }
}

}  // namespace
}  // namespace corvelline::testing
