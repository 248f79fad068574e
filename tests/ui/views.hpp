// Helpers for the page tests of the sidebar, the message list and the
// reader: accounts under their own addresses, keys as the user presses them,
// and command answers held back until the test lets them through.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "page.hpp"
#include "parsed.hpp"

namespace pagetest {

// Presses and releases one key on the X server `display`, with the pointer
// over the window (keyboard.cpp).
void x_key(const std::string& display, const std::string& keysym);
// Presses the keys together, in this order ("Control_L", "z"), and releases
// them in the reverse order.
void x_keys(const std::string& display, const std::vector<std::string>& keysyms);
// Holds the key down for `ms` milliseconds, long enough for the keyboard
// to repeat it, and lets it go.
void x_key_held(const std::string& display, const std::string& keysym, int ms);
// Moves the pointer to (left, top) of the screen and clicks `button` there
// (1 left, 2 middle, 3 right).
void x_click(const std::string& display, int left, int top, int button);
// Drags with the left button from one point of the screen to another.
void x_drag(const std::string& display, int from_left, int from_top, int to_left, int to_top);

// Asks the program's window on `display` to close, as a window manager's
// close button does (WM_DELETE_WINDOW).
void x_close_window(const std::string& display);
// Whether the program's window is on `display`.
bool x_window_open(const std::string& display);
// Turns the wheel `notches` steps down (up when negative) with the pointer
// at (x, y) on the X server `display` (keyboard.cpp).
void x_wheel(const std::string& display, int x, int y, int notches);

// Another program on the X server `display` (tests/ui/desktop), started with
// `args`; it ends when this is destroyed.
class OtherProgram {
 public:
  OtherProgram(const std::string& display, const std::vector<std::string>& args);
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  // The next line the program writes, or "" when it has ended.
  std::string line();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

class ViewTest : public PageTest {
 protected:
  // Starts the page with the user's account and its inbox listed.
  void open_inbox(const rig::User& u, size_t rows) {
    start();
    add_account(u);
    until("return document.querySelectorAll('#messages li:not(.placeholder)').length === arguments[0]", {rows});
  }
  // A click on the sidebar row whose tooltip is `title` (the first of the
  // account `email` when given).
  void open_folder(const std::string& title, const std::string& email = "") {
    Json done = session_->run(R"JS(
      const [title, email] = arguments;
      const blocks = Array.from(document.querySelectorAll('#accounts .acct'))
        .filter((b) => !email || b.querySelector('.addr').textContent === email);
      for (const b of blocks) {
        const row = Array.from(b.querySelectorAll('.folder')).find((r) => r.title === title);
        if (row) { row.click(); return true; }
      }
      return false;
    )JS",
                              {title, email});
    ASSERT_EQ(done, true) << "no folder row " << title;
  }

  // A click on the list's row of `subject`; waits until the reader shows it.
  void open_subject(const std::string& subject) {
    ASSERT_EQ(session_->run(R"JS(
      const row = Array.from(document.querySelectorAll('#messages li'))
        .find((li) => li.querySelector('.subj')?.textContent === arguments[0]);
      if (row) row.click();
      return !!row;
    )JS",
                            {subject}),
              true)
        << "no row " << subject;
    until("return state.open && document.getElementById('r-subject').textContent === arguments[0]", {subject});
  }

  // Waits until the list shows exactly these subjects.
  void listed(const Json& expected) {
    until("return JSON.stringify(Array.from(document.querySelectorAll('#messages li:not(.placeholder) .subj'), "
          "(e) => e.textContent)) === arguments[0]",
          {expected.dump()});
  }

  // Presses and releases one key (a WebDriver key code such as "\uE004"
  // for Tab) where the keyboard focus is.
  void press(const std::string& key) { press_each(Json::array({key})); }
  // Types `text` where the keyboard focus is, one character at a time.
  void type(const std::string& text) { press_each(session_->run("return Array.from(arguments[0])", {text})); }

  // Presses and releases the key named `keysym` ("Escape") on the X server,
  // as a keyboard does: it comes through the window's toolkit, which
  // WebDriver's keys bypass.
  void x_key(const std::string& keysym) { pagetest::x_key(engine_->display(), keysym); }
  // Types lower-case letters and blanks on the X server, key by key, where
  // the keyboard focus is.
  void x_type(const std::string& letters) {
    for (char c : letters) x_key(c == ' ' ? "space" : std::string(1, c));
  }

  // Counts, in the page, every command started from now on.
  void count_commands() {
    session_->run(R"JS(
      window.started = {};
      const counted = invoke;
      invoke = (cmd, args) => {
        started[cmd] = (started[cmd] || 0) + 1;
        return counted(cmd, args);
      };
    )JS");
  }
  Json started(const std::string& command) {
    return session_->run("return started[arguments[0]] || 0", {command});
  }

  // From now on the answers of `command` wait (in the page) until release().
  void hold(const std::string& command) {
    session_->run(R"JS(
      if (!window.realInvoke) {
        window.realInvoke = invoke;
        window.heldAnswers = [];
        invoke = (cmd, args) => {
          const answer = realInvoke(cmd, args);
          if (cmd !== window.heldCommand) return answer;
          // A failure waits with the answer; it is not one nobody handles.
          answer.catch(() => {});
          return new Promise((ok, fail) => heldAnswers.push(() => answer.then(ok, fail)));
        };
      }
      window.heldCommand = arguments[0];
    )JS",
                  {command});
  }
  // Waits until an answer of the held command is waiting.
  void await_held() { until("return window.heldAnswers.length > 0"); }
  // Lets every held answer through and stops holding.
  void release() {
    session_->run("window.heldCommand = null; for (const go of heldAnswers.splice(0)) go();");
  }

  // True when `text`, found in the text under the element that `root` (a
  // script expression) names, is drawn left to right in its own order:
  // each character but the blanks starts right of the one before it.
  // Otherwise a note of what is wrong.
  Json in_order(const std::string& root, const std::string& text) {
    return session_->run("const root = " + root + ";" + R"JS(
      const text = arguments[0];
      const doc = root.ownerDocument;
      const nodes = [];
      let all = '';
      const walk = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n; (n = walk.nextNode());) {
        nodes.push([n, all.length]);
        all += n.data;
      }
      const at = all.indexOf(text);
      if (at < 0) return 'not found in: ' + all;
      let last = -Infinity;
      for (let i = at; i < at + text.length; i += 1) {
        if (/\s/.test(all[i])) continue;
        const [node, start] = nodes.filter(([, s]) => s <= i).pop();
        const range = doc.createRange();
        range.setStart(node, i - start);
        range.setEnd(node, i - start + 1);
        const left = range.getBoundingClientRect().left;
        if (left <= last) return 'drawn out of order at "' + all[i] + '" in: ' + all;
        last = left;
      }
      return true;
    )JS",
                         {text});
  }

  // Runs the new-mail check once, as its timer does, and waits for it.
  void check_mail() {
    session_->wait("checkMail().then(() => arguments[0](true), (e) => arguments[0](String(e)))");
  }

  // Sends the open draft with its Send button and answers the message the
  // rig's server got, as it got it.
  std::string send_and_receive(const rig::User& u) {
    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open");
    auto got = rig::wait_deliveries(u.name, 1);
    if (got.size() != 1) throw std::runtime_error("no message sent");
    return got[0].data;
  }
  // The same, the message read back.
  corvelline::smtp::testing::Parsed send_draft(const rig::User& u) {
    return corvelline::smtp::testing::parse(send_and_receive(u));
  }

 private:
  // Presses and releases each WebDriver key value of `values` in turn.
  void press_each(const Json& values) {
    Json keys = Json::array();
    for (const Json& value : values) {
      keys.push_back({{"type", "keyDown"}, {"value", value}});
      keys.push_back({{"type", "keyUp"}, {"value", value}});
    }
    session_->command("POST", "/actions",
                      {{"actions", Json::array({{{"type", "key"}, {"id", "keys"}, {"actions", keys}}})}});
  }
};

}  // namespace pagetest
