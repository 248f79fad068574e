// A scheduled email that will not go by itself any more (the server
// refused it for good, or may have taken it without saying so): the due run
// that stops it says so, its row and the reader say why, and Send now tries
// again, the list showing what became of it.
#include <ctime>

#include "views.hpp"

namespace pagetest {
namespace {

using HeldTest = ViewTest;

std::string stored(int64_t send_at, const std::string& rcpt, const std::string& subject) {
  return "X-Corvelline-Send-At: " + std::to_string(send_at) + "\r\nX-Corvelline-Rcpt: " + rcpt +
         "\r\nFrom: user@example.org\r\nTo: " + rcpt + "\r\nSubject: " + subject +
         "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\n\r\nSee you.\r\n";
}

TEST_F(HeldTest, RefusedForGoodShowsWhyAndSendNowTriesAgain) {
  rig::User u = rig::new_user();
  rig::append(u, "Scheduled", stored(std::time(nullptr) - 60, "x@refused.example", "Refused"), "\\Seen");
  rig::append(u, "Scheduled", stored(std::time(nullptr) + 86400, "ann@example.com", "Tomorrow"), "\\Seen");
  start();
  add_account(u);
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Scheduled')");
  open_folder("Scheduled");
  listed({"Tomorrow", "Refused"});

  // The page's due run, as its timer makes it (unless the timer was first).
  session_->wait("runDue().then(() => arguments[0](true), (e) => arguments[0](String(e)))");
  const std::string why =
      "sending failed: the server refused x@refused.example: permanent error (550): 5.1.1 recipient refused";
  until("return document.getElementById('toast').textContent === arguments[0]",
        {"1 scheduled email from user@example.org not sent: see Scheduled"});
  until("return document.querySelectorAll('#messages .when.held').length === 1");
  listed({"Refused", "Tomorrow"});
  EXPECT_EQ(session_->run("const w = document.querySelector('#messages .when.held'); return [w.textContent, w.title, "
                          "w.closest('li').querySelector('.subj').textContent]"),
            Json({"⚠ Not sent", "Not sent: \u2068" + why + "\u2069", "Refused"}));

  open_subject("Refused");
  EXPECT_EQ(session_->run("const b = document.getElementById('held-banner'); return [b.hidden, b.textContent]"),
            Json({false, "Not sent: " + why + ". Send now tries again; Cancel sending moves it to Drafts."}));
  EXPECT_EQ(session_->run("return document.getElementById('r-date').textContent.startsWith('Was to be sent ')"),
            true);
  EXPECT_EQ(session_->run("return document.querySelector('#reader-msg button[data-act=sendnow]').hidden"), false);

  // Send now tries again, and is refused again: the message stays held,
  // stored anew, and the list shows it so; the reader of the old one closes.
  click("#reader-msg button[data-act=sendnow]");
  until("return document.getElementById('toast').textContent === arguments[0]", {why});
  until("return document.getElementById('reader-msg').hidden");
  listed({"Refused", "Tomorrow"});
  EXPECT_EQ(session_->run("return document.querySelectorAll('#messages .when.held').length"), 1);
  EXPECT_TRUE(rig::deliveries(u.name).empty());
  EXPECT_EQ(rig::messages(u, "Scheduled").size(), 2u);

  // Another message of the folder shows no banner.
  open_subject("Tomorrow");
  EXPECT_EQ(session_->run("return document.getElementById('held-banner').hidden"), true);
  EXPECT_EQ(session_->run("return document.getElementById('r-date').textContent.startsWith('Will be sent ')"), true);
}

// A reason is the server's text: the banner and the row's title show it
// isolated, so that a direction control in it never turns the page's own
// sentence round.
TEST_F(HeldTest, TheReasonIsShownIsolated) {
  rig::User u = rig::new_user();
  const std::string why = "refused \u202e by the server";
  rig::append(u, "Scheduled",
              "X-Corvelline-Held: " + why + "\r\n" + stored(std::time(nullptr) - 60, "ann@example.com", "Turned"),
              "\\Seen");
  start();
  add_account(u);
  until("return Array.from(document.querySelectorAll('#accounts .folder'), (r) => r.title).includes('Scheduled')");
  open_folder("Scheduled");
  listed({"Turned"});
  EXPECT_EQ(session_->run("return document.querySelector('#messages .when.held').title"),
            "Not sent: \u2068" + why + "\u2069");
  open_subject("Turned");
  EXPECT_EQ(session_->run("const b = document.getElementById('held-banner');"
                          "return [b.textContent, Array.from(b.querySelectorAll('bdi'), (x) => x.textContent)]"),
            Json({"Not sent: " + why + ". Send now tries again; Cancel sending moves it to Drafts.", {why}}));
}

}  // namespace
}  // namespace pagetest
