// A message with a hundred recipients or two hundred attachments: its head
// takes a bounded share of the reader, the body keeps a usable height, and
// every control can be reached with the wheel and the keyboard, in each
// pane layout, at the window's first size and at its smallest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;
using namespace std::chrono_literals;

std::string crowd() {
  std::string to;
  for (int n = 1; n <= 100; ++n)
    to += (n > 1 ? ",\r\n " : "") + std::string("Person ") + std::to_string(n) + " <p" + std::to_string(n) + "@example.net>";
  return "From: Alice <alice@example.net>\r\nTo: " + to +
         "\r\nSubject: Crowd\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <crowd@example.net>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello all.\r\n";
}

std::string files() {
  std::string m =
      "From: Alice <alice@example.net>\r\nTo: user@example.org\r\nSubject: Files\r\n"
      "Date: Wed, 03 Jan 2024 10:00:00 +0000\r\nMessage-ID: <files@example.net>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nThe files.\r\n";
  for (int n = 1; n <= 200; ++n) {
    char name[32];
    snprintf(name, sizeof name, "file-%03d.txt", n);
    m += std::string("--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=") + name +
         "\r\n\r\nfile " + std::to_string(n) + "\r\n";
  }
  return m + "--b--\r\n";
}

class Room : public pagetest::ViewTest {
 protected:

  // The body frame keeps a usable part of the reader in view, as the
  // message opens: at least 150 px, and at least 45 % of the reader.
  void body_has_room() {
    Json room = session_->run(R"JS(
      const body = document.getElementById('r-body').getBoundingClientRect();
      const reader = document.getElementById('reader').getBoundingClientRect();
      const shown = Math.min(body.bottom, reader.bottom, innerHeight) - Math.max(body.top, reader.top, 0);
      return [Math.round(shown), Math.round(reader.height)];
    )JS");
    EXPECT_GE(room[0].get<int>(), std::max(150, room[1].get<int>() * 45 / 100)) << "of a reader " << room[1] << " px high";
  }

  // The controls of the reader that no box clips for good: wherever one
  // lies beyond the edge of a box around it, that box scrolls. Answers the
  // controls that cannot be reached.
  Json unreachable() {
    return session_->run(R"JS(
      const bad = [];
      for (const c of document.querySelectorAll('#reader-msg button, #reader-msg select')) {
        if (!c.getClientRects().length) continue;
        let box = c.getBoundingClientRect();
        for (let a = c.parentElement; a && a !== document.documentElement; a = a.parentElement) {
          const r = a.getBoundingClientRect();
          const style = getComputedStyle(a);
          const within = (lo, hi, from, to) => lo >= from - 1 && hi <= to + 1;
          const fitsY = within(box.top, box.bottom, r.top, r.bottom);
          const fitsX = within(box.left, box.right, r.left, r.right);
          const scrolls = (o) => o === 'auto' || o === 'scroll';
          if ((!fitsY && !scrolls(style.overflowY) && style.overflowY !== 'visible') ||
              (!fitsX && !scrolls(style.overflowX) && style.overflowX !== 'visible')) {
            bad.push(c.textContent.trim() + ' (cut off by ' + (a.id || a.className || a.tagName) + ')');
            break;
          }
          // Scrolled to it, the control shows within this box.
          if (!fitsY && scrolls(style.overflowY) || !fitsX && scrolls(style.overflowX)) box = r;
        }
        if (box.bottom > innerHeight + 1 || box.right > innerWidth + 1) bad.push(c.textContent.trim() + ' (off the window)');
      }
      return bad.length > 3 ? bad.slice(0, 3).concat(['and ' + (bad.length - 3) + ' more']) : bad;
    )JS");
  }

  // Whether `control` (a script expression) is in full view inside the box
  // `box` and takes a pointer at its centre.
  std::string shows_in(const std::string& control, const std::string& box) {
    return "const c = " + control + "; const box = " + box + R"JS(;
      const b = c.getBoundingClientRect();
      const r = box.getBoundingClientRect();
      const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return b.top >= r.top && b.bottom <= r.bottom && b.bottom <= innerHeight && hit !== null && c.contains(hit);
    )JS";
  }

  // Turns the wheel, as a user does, over the middle of what shows of the
  // element `selector` (or, while nothing of it shows, of the nearest box
  // around it that shows) until `script` holds.
  void wheel_until(const std::string& selector, const std::string& script) {
    Json rect = session_->command("GET", "/window/rect");
    for (int i = 0; i < 60; ++i) {
      if (session_->run(script) == Json(true)) return;
      Json at = session_->run(R"JS(
        const shown = (e) => {
          let r = e.getBoundingClientRect();
          let top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
          for (let a = e.parentElement; a; a = a.parentElement) {
            if (getComputedStyle(a).overflowY === 'visible') continue;
            const box = a.getBoundingClientRect();
            top = Math.max(top, box.top);
            bottom = Math.min(bottom, box.bottom);
          }
          return bottom - top > 4 ? [Math.round(r.left + r.width / 2), Math.round((top + bottom) / 2)] : null;
        };
        for (let e = document.querySelector(arguments[0]); e; e = e.parentElement) {
          const at = shown(e);
          if (at) return at;
        }
        return null;
      )JS",
                              {selector});
      if (!at.is_array()) break;
      pagetest::x_wheel(engine_->display(), rect["x"].get<int>() + at[0].get<int>(), rect["y"].get<int>() + at[1].get<int>(), 3);
      std::this_thread::sleep_for(150ms);
    }
    ADD_FAILURE() << "the wheel over " << selector << " never brought about: " << script;
  }
};

TEST_F(Room, LongHeadsLeaveTheBodyItsRoom) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", crowd());
  rig::append(u, "INBOX", files());
  start();
  add_account(u, "user@example.org", "");
  listed({"Files", "Crowd"});

  const std::string save_all = "Array.from(document.querySelectorAll('#r-attachments button')).at(-1)";
  for (auto [width, height] : {std::pair{1280, 800}, std::pair{900, 560}}) {
    session_->command("POST", "/window/rect", {{"width", width}, {"height", height}});
    until("return innerWidth === arguments[0] && innerHeight === arguments[1]", {width, height});
    for (const char* pane : {"right", "bottom", "off"}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", pane " + pane);
      session_->run("view.pane = arguments[0]; applyView();", {pane});

      // A hundred people in To: the first few, and a button for the rest.
      open_subject("Crowd");
      body_has_room();
      EXPECT_EQ(session_->run("return document.getElementById('r-to').textContent"),
                "To: Person 1 <p1@example.net>, Person 2 <p2@example.net>, Person 3 <p3@example.net> and 97 more");
      EXPECT_EQ(unreachable(), Json::array());
      click("#r-to .more-people");
      until("return document.getElementById('r-to').textContent.endsWith('Person 100 <p100@example.net>')");
      body_has_room();
      EXPECT_EQ(unreachable(), Json::array());
      // The whole list can be read: the wheel brings its end into view.
      wheel_until("#reader-msg .meta", R"JS(
        const last = document.getElementById('r-to').lastElementChild;
        const r = last.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === last;
      )JS");

      // Two hundred attachments: the list scrolls in its box, under the
      // wheel and with the keyboard, and "Save all" can be reached.
      open_subject("Files");
      body_has_room();
      EXPECT_EQ(session_->run("return document.querySelectorAll('#r-attachments button').length"), 201);
      EXPECT_EQ(session_->run("return " + save_all + ".textContent"), "⬇ Save all 200");
      EXPECT_EQ(unreachable(), Json::array());
      wheel_until("#r-attachments", shows_in(save_all, "document.getElementById('r-attachments')"));
      session_->run("document.getElementById('r-attachments').scrollTop = 0; "
                    "Array.from(document.querySelectorAll('#r-attachments button')).at(-2).focus()");
      press("\uE004");
      EXPECT_EQ(session_->run("return document.activeElement === " + save_all), true);
      EXPECT_EQ(session_->run(shows_in(save_all, "document.getElementById('r-attachments')")), true);
    }
  }
}

}  // namespace
