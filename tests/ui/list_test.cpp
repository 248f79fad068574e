// The message list in the real engine against the rig's Dovecot: what the
// new-mail check puts on top, and answers that come back after the user has
// moved on to another view.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <thread>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using pagetest::message;
using namespace std::chrono_literals;

// Message `n` (1-based): subject "<prefix> n", one day later than n-1.
std::string numbered(const std::string& prefix, size_t n) {
  char date[64];
  snprintf(date, sizeof date, "Mon, %02zu Jan 2024 %02zu:%02zu:00 +0000", 1 + n / 1440 % 28, n / 60 % 24, n % 60);
  return message("Alice <alice@example.net>", prefix + " " + std::to_string(n), date, "text/plain", "Body " +
                 std::to_string(n));
}

// Subjects "<prefix> from" down to "<prefix> to", newest first.
Json newest_first(const std::string& prefix, size_t from, size_t to) {
  Json out = Json::array();
  for (size_t n = from; n >= to; --n) out.push_back(prefix + " " + std::to_string(n));
  return out;
}

class List : public pagetest::ViewTest {
 protected:
  // Messages "<prefix> from" to "<prefix> to" arrive in the user's inbox at
  // once, with the next uids.
  static void arrive(const rig::User& u, const std::string& prefix, size_t from, size_t to) {
    const std::string folder = "Arriving" + std::to_string(from);
    rig::seed(u, folder, to - from + 1, [&](size_t i) { return numbered(prefix, from + i); });
    rig::doveadm(u, {"move", "INBOX"}, {"mailbox", folder, "all"});
  }
};

// More than a page arrives between two checks: every message is listed, on
// top of the rows shown and in order, and "Load older messages" still goes
// on below the oldest row. After a flood of more than four pages, the list
// starts again from the newest.
TEST_F(List, NewMailCheckListsABurstWhole) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 60, [](size_t i) { return numbered("Message", i + 1); });
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first("Message", 60, 11));

  arrive(u, "Message", 61, 120);
  check_mail();
  listed(newest_first("Message", 120, 11));
  EXPECT_EQ(session_->run("return document.getElementById('more-btn').hidden"), false);
  click("#more-btn");
  until("return document.getElementById('more-btn').hidden");
  listed(newest_first("Message", 120, 1));

  arrive(u, "Message", 121, 350);
  check_mail();
  listed(newest_first("Message", 350, 301));
  EXPECT_EQ(session_->run("return document.getElementById('more-btn').hidden"), false);
}

// The newest messages are marked deleted by another program before the list
// is shown: they hold places without rows. "Load older messages" asks for
// the one page below the last row shown: one fetch of fifty headers at the
// server, without listing again the rows shown.
TEST_F(List, LoadingOlderFetchesOnePageBelowTheRowsShown) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 200, [](size_t i) { return numbered("Message", i + 1); });
  rig::doveadm(u, {"flags", "add", "\\Deleted"}, {"mailbox", "INBOX", "uid", "141:200"});
  rig::record_commands(u);
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first("Message", 140, 91));

  rig::kick(u);
  const size_t before = rig::recorded_commands(u).size();
  count_commands();
  click("#more-btn");
  listed(newest_first("Message", 140, 41));
  EXPECT_EQ(started("messages"), 1);
  rig::kick(u);
  const std::string sent = rig::recorded_commands(u).substr(before);
  std::vector<std::string> fetches;
  for (size_t at = sent.find(" FETCH "); at != std::string::npos; at = sent.find(" FETCH ", at + 1)) {
    const size_t line = sent.rfind('\n', at) + 1;
    if (sent.compare(at - 4, 4, " UID") == 0) continue;
    fetches.push_back(sent.substr(line, sent.find('\r', at) - line));
  }
  ASSERT_EQ(fetches.size(), 1u) << sent;
  EXPECT_NE(fetches[0].find(" FETCH 41:90 "), std::string::npos) << fetches[0];
}

TEST_F(List, NewMailCheckAddsOnlyNewerMessagesOnTop) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 52, [](size_t i) { return numbered("Message", i + 1); });
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first("Message", 52, 3));
  EXPECT_EQ(session_->run("return document.getElementById('more-btn').hidden"), false);

  // Deleting the newest row brings message 2 into the newest page; it is
  // older than every row shown, so it stays out of sight until "Load older
  // messages" reaches it.
  click("#messages li:nth-child(1)");
  until("return document.getElementById('r-subject').textContent === 'Message 52'");
  click("#reader-msg button[data-act=delete]");
  until("return document.getElementById('r-subject').textContent === 'Message 51'");
  check_mail();
  EXPECT_EQ(subjects(), newest_first("Message", 51, 3));

  // A message that arrives goes on top, newest first.
  rig::append(u, "INBOX", numbered("Message", 53));
  rig::append(u, "INBOX", numbered("Message", 54));
  check_mail();
  Json expected = newest_first("Message", 54, 53);
  for (const auto& s : newest_first("Message", 51, 3)) expected.push_back(s);
  EXPECT_EQ(subjects(), expected);

  click("#more-btn");
  until("return document.getElementById('more-btn').hidden");
  EXPECT_EQ(subjects().back(), "Message 1");
}

TEST_F(List, SearchWaitingToRunIsDroppedWhenAnotherFolderOpens) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", numbered("Invoice", 1));
  rig::append(u, "INBOX", numbered("Lunch", 2));
  rig::seed(u, "Work", 51, [](size_t i) { return numbered(i == 50 ? "Invoice" : "Task", i + 1); });
  start();
  add_account(u, "user@example.org", "");
  listed({"Lunch 2", "Invoice 1"});

  // The query is typed in the inbox, and Work opens before the search runs.
  session_->run(R"JS(
    const box = document.getElementById('search');
    box.value = 'Invoice';
    box.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: 'Invoice' }));
    Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Work').click();
  )JS");
  Json work = newest_first("Task", 50, 1);
  work.insert(work.begin(), "Invoice 51");
  work.erase(work.end() - 1);
  listed(work);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(subjects(), work);
  EXPECT_EQ(session_->run(R"JS(
    return [state.searching, document.getElementById('search').value, document.getElementById('more-btn').hidden,
            document.getElementById('list-title').textContent];
  )JS"),
            Json({false, "", false, "Work · user@example.org"}));

  // The new-mail check goes on working on the folder.
  rig::append(u, "Work", numbered("Task", 52));
  check_mail();
  EXPECT_EQ(subjects()[0], "Task 52");
}

// Each answer below is held back while the user moves on, and then let
// through: it must leave the view the user is in alone.
TEST_F(List, AnswersForAViewTheUserLeftAreDropped) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 51, [](size_t i) { return numbered(i == 0 ? "Invoice" : "Message", i + 1); });
  rig::seed(u, "Work", 3, [](size_t i) { return numbered("Task", i + 1); });
  start();
  add_account(u, "user@example.org", "");
  Json inbox = newest_first("Message", 51, 2);
  listed(inbox);
  Json work = newest_first("Task", 3, 1);

  // "Load older messages" answers after a search has started: the search's
  // rows stay, without the older page below them.
  hold("messages");
  click("#more-btn");
  await_held();
  session_->run(R"JS(
    const box = document.getElementById('search');
    box.value = 'Invoice';
    box.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: 'Invoice' }));
  )JS");
  listed({"Invoice 1"});
  release();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(subjects(), Json({"Invoice 1"}));

  // A delete answers after another folder opened: Work's row with the same
  // uid stays, and no message of Work opens.
  open_folder("Inbox");
  listed(inbox);
  click("#messages li:nth-child(49)");
  until("return document.getElementById('r-subject').textContent === 'Message 3'");
  hold("delete_message");
  click("#reader-msg button[data-act=delete]");
  await_held();
  open_folder("Work");
  listed(work);
  release();
  until("return document.getElementById('toast').textContent === 'Deleted'");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(subjects(), work);
  EXPECT_EQ(session_->run("return [state.open, document.getElementById('reader-msg').hidden]"), Json({nullptr, true}));
  EXPECT_EQ(rig::messages(u, "Trash").size(), 1u);

  // An opening answers after the reader was closed with Escape.
  click("#messages li:nth-child(2)");
  until("return document.getElementById('r-subject').textContent === 'Task 2'");
  hold("open_message");
  click("#messages li:nth-child(1)");
  await_held();
  press("\uE00C");
  release();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(session_->run("return [state.open, document.getElementById('reader-msg').hidden]"), Json({nullptr, true}));
}

TEST_F(List, MessageRowsOpenFromTheKeyboard) {
  rig::User u = rig::new_user();
  rig::seed(u, "INBOX", 3, [](size_t i) { return numbered("Message", i + 1); });
  start();
  add_account(u, "user@example.org", "");
  listed(newest_first("Message", 3, 1));

  // Tab reaches the rows in order, the focused row shows it, and Enter
  // opens its message; the row keeps the focus when the list is redrawn.
  session_->run("document.getElementById('search').focus()");
  Json seen = Json::array();
  for (int i = 0; i < 40 && seen.size() < 2; ++i) {
    press("\uE004");
    Json row = session_->run(R"JS(
      const e = document.activeElement;
      return e.closest('#messages') && e.tagName === 'LI'
        ? [e.querySelector('.subj').textContent, e.matches(':focus-visible'), getComputedStyle(e).outlineStyle]
        : null;
    )JS");
    if (!row.is_null()) seen.push_back(row);
  }
  ASSERT_EQ(seen, Json({{"Message 3", true, "solid"}, {"Message 2", true, "solid"}}));
  press("\uE007");
  until("return document.getElementById('r-subject').textContent === 'Message 2'");
  EXPECT_EQ(session_->run(R"JS(
    const e = document.activeElement;
    return [e.tagName, e.querySelector('.subj')?.textContent, e.className];
  )JS"),
            Json({"LI", "Message 2", "active"}));
}

}  // namespace
