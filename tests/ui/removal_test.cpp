// A removal (delete, archive, a move, a drag onto a folder, snooze) that
// answers after the user has opened another message, or closed the reader,
// takes the row away and leaves the reader as the user left it: it moves on
// to the next message only while it still shows the removed one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "proxy.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using namespace std::chrono_literals;

// "Plain 01" to "Plain <count>", unread, one minute apart.
void seed_plain(const rig::User& u, size_t count) {
  rig::seed(u, "INBOX", count, [](size_t i) {
    char subject[16], date[64];
    snprintf(subject, sizeof subject, "Plain %02zu", i + 1);
    snprintf(date, sizeof date, "Tue, 02 Jan 2024 10:%02zu:00 +0000", i + 1);
    return message("Alice <alice@example.net>", subject, date, "text/plain", "Body");
  });
}

class Removal : public pagetest::ViewTest {
 protected:
  void click_row(const std::string& subject) {
    click("#messages li[data-uid=\"" + uid_of(subject) + "\"]");
  }
  std::string uid_of(const std::string& subject) {
    Json uid = session_->run(R"JS(
      const m = state.items.find((m) => m.subject === arguments[0]);
      return m ? String(m.uid) : null;
    )JS",
                             {subject});
    if (!uid.is_string()) throw std::runtime_error("no row " + subject);
    return uid.get<std::string>();
  }
  // What the reader shows and the list highlights, and whether the row of
  // `other` is still unread.
  Json shown(const std::string& other) {
    return session_->run(R"JS(
      const active = document.querySelector('#messages li.active .subj');
      const row = Array.from(document.querySelectorAll('#messages li'))
        .find((li) => li.querySelector('.subj')?.textContent === arguments[0]);
      return [state.open ? state.open.subject : null, active ? active.textContent : null,
              row ? row.classList.contains('unread') : null];
    )JS",
                         {other});
  }
};

// The server answers every command 400 ms late: Delete on "Plain 08", then a
// click on "Plain 03" 0.15 s later. "Plain 03" stays open, and "Plain 07"
// (the deleted message's neighbour) is neither shown nor read.
TEST_F(Removal, SlowDeleteLeavesTheMessageOpenedSince) {
  rig::User u = rig::new_user();
  seed_plain(u, 10);
  std::atomic<int> late_ms{0};
  corvelline::testing::Proxy slow([&late_ms](std::string_view) -> std::optional<std::string> {
    if (int ms = late_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return std::nullopt;
  });
  start();
  add_account(u, "user@example.org", "", {{"imap_port", std::to_string(slow.port())}});
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 10");
  open_subject("Plain 08");

  late_ms = 400;
  click("#reader-msg button[data-act=delete]");
  std::this_thread::sleep_for(150ms);
  click_row("Plain 03");
  until("return document.getElementById('toast').textContent === 'Deleted'");
  until("return state.open && state.open.subject === 'Plain 03'");
  // Long enough for an opening of the neighbour to have come back.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(shown("Plain 07"), Json({"Plain 03", "Plain 03", true}));
  EXPECT_EQ(session_->run("return state.items.some((m) => m.subject === 'Plain 08')"), false);
  late_ms = 0;
  EXPECT_EQ(rig::messages(u, "Trash").size(), 1u);
  for (const auto& m : rig::messages(u, "INBOX")) {
    if (m.bytes.find("Subject: Plain 07") == std::string::npos) continue;
    EXPECT_EQ(m.flags, std::vector<std::string>{}) << "Plain 07 was marked read";
  }
}

// Each removal answers while the opening of another row is still under way
// (or after the reader was closed), and the row it removed goes from the
// list.
TEST_F(Removal, EveryRemovalLeavesWhatTheUserChoseSince) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Work");
  seed_plain(u, 20);
  start();
  add_account(u, "user@example.org", "");
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 20");
  until("return !!document.querySelector('#accounts .folder[title=Archive]')");

  struct Case {
    std::string name;
    std::string removed, chosen;  // the message removed, the row clicked meanwhile
    std::function<void()> remove;
    std::string done;  // holds once the removal has answered
  };
  auto button = [this](const std::string& act) {
    return [this, act] { click("#reader-msg button[data-act=" + act + "]"); };
  };
  const Case cases[] = {
      {"delete", "Plain 20", "Plain 15", button("delete"), "'Deleted'"},
      {"archive", "Plain 19", "Plain 14", button("archive"), "'Moved to Archive'"},
      {"spam", "Plain 18", "Plain 13", button("junk"), "'Moved to Spam'"},
      {"move menu", "Plain 17", "Plain 12",
       [this] { change_field("#move-to", "Work"); },
       "'Moved to Work'"},
      {"drag onto a folder", "Plain 16", "Plain 11",
       [this] {
         session_->run(R"JS(
           const data = new DataTransfer();
           data.setData('text/uid', String(state.open.uid));
           const row = document.querySelector('#accounts .folder[title=Work]');
           row.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
         )JS");
       },
       "'Moved to Work'"},
      {"snooze", "Plain 10", "Plain 05",
       [this] {
         click("#reader-msg button[data-act=snooze]");
         until("return !document.getElementById('time-menu').hidden");
         session_->run(R"JS(
           Array.from(document.querySelectorAll('#time-presets button'))
             .find((b) => b.textContent.startsWith('Tomorrow morning')).click();
         )JS");
       },
       "'Snoozed until'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_subject(c.removed);
    hold("open_message");
    click_row(c.chosen);
    await_held();
    c.remove();
    until("return document.getElementById('toast').textContent.startsWith(" + c.done + ")");
    release();
    until("return state.open && state.open.subject === arguments[0]", {c.chosen});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(shown(c.removed), Json({c.chosen, c.chosen, nullptr}));
  }

  // Mark unread answers after another row was clicked: that row opens.
  open_subject("Plain 09");
  hold("open_message");
  click_row("Plain 04");
  await_held();
  click("#reader-msg button[data-act=unread]");
  until("return document.querySelector('#messages li[data-uid=\"" + uid_of("Plain 09") + "\"]').classList.contains('unread')");
  release();
  until("return state.open && state.open.subject === 'Plain 04'");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(shown("Plain 09"), Json({"Plain 04", "Plain 04", true}));

  // A delete answers after the reader was closed: it stays closed.
  open_subject("Plain 08");
  hold("delete_message");
  click("#reader-msg button[data-act=delete]");
  await_held();
  press("\uE00C");
  release();
  until("return document.getElementById('toast').textContent === 'Deleted'");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(shown("Plain 07"), Json({nullptr, nullptr, true}));
  EXPECT_EQ(session_->run("return document.getElementById('reader-msg').hidden"), true);

  EXPECT_EQ(rig::messages(u, "Archive").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Junk").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Work").size(), 2u);
  EXPECT_EQ(rig::messages(u, "Snoozed").size(), 1u);
  EXPECT_EQ(rig::messages(u, "Trash").size(), 2u);
}

}  // namespace
