// Compose, reply and forward in the real page against the rig: what reaches
// the SMTP server and Dovecot, and what the editor fetches from the network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "views.hpp"
#include "rig.hpp"

namespace {

using corvelline::Json;
using pagetest::unfolded;
using namespace std::chrono_literals;

// A web server on 127.0.0.1 that answers every request with a small picture
// and counts the requests.
class PictureServer {
 public:
  PictureServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("picture server did not start");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PictureServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }

 private:
  void serve() {
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                              "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      timeval tv{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (recv(c, buf, sizeof buf, 0) > 0) {
        ++requests_;
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                            std::to_string(sizeof gif - 1) + "\r\nConnection: close\r\n\r\n" +
                            std::string(gif, sizeof gif - 1);
        (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(c);
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

std::string mail(const std::string& head, const std::string& type, const std::string& body) {
  return head + "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: " + type +
         "; charset=utf-8\r\n\r\n" + body + "\r\n";
}

class ComposeTest : public pagetest::ViewTest {
 protected:
  void open_row(int n, const std::string& subject) {
    click("#messages li:nth-child(" + std::to_string(n) + ")");
    until("return state.open && document.getElementById('r-subject').textContent === arguments[0]", {subject});
  }
  // Opens compose from the reader's button `action` and waits for the editor.
  void compose_from(const std::string& action) {
    click("#reader-msg button[data-act=" + action + "]");
    until("return document.getElementById('compose-dlg').open");
    editor_html();
  }
  // Types into the element as the user does (WebDriver keys).
  void type(const std::string& selector, const std::string& text) {
    on_element(selector, "value", {{"text", text}});
  }
  void sent_and_closed() {
    until("return !document.getElementById('compose-dlg').open && document.getElementById('toast').textContent === "
          "'Sent'");
  }
  static constexpr const char* kEnter = "\uE007";
  static constexpr const char* kEscape = "\uE00C";
};

// Using the link box and leaving it without a link must not stop the next
// send, in this compose or a later one, by Send or by Enter in a field.
TEST_F(ComposeTest, LinkBoxLeftEmptyDoesNotBlockSending) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  until("return !document.getElementById('compose-btn').disabled");

  struct Case {
    const char* name;
    bool add_link;   // Add link with the field left as it was; else Escape
    bool by_enter;   // Enter in the Subject field; else the Send button
    bool reopen;     // sends from a second compose opened after the first was discarded
  };
  const Case cases[] = {
      {"escape then send", false, false, false},
      {"add link unchanged then enter", true, true, false},
      {"escape, discard, then a new compose", false, true, true},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click("#compose-btn");
    editor_html();
    click(".editor-bar button[data-cmd=createLink]");
    until("return !document.getElementById('link-box').hidden && document.activeElement.id === 'link-url'");
    if (c.add_link)
      click("#link-add");
    else
      type("#link-url", kEscape);
    until("return document.getElementById('link-box').hidden");
    ASSERT_TRUE(session_->run("return document.getElementById('compose-dlg').open").get<bool>());
    if (c.reopen) {
      click("#compose-cancel");
      click("#compose-btn");
      editor_html();
    }
    session_->run("document.querySelector('#compose-form [name=to]').value = arguments[0]",
                  {"dave@example.com"});
    const std::string subject = std::string("Link box: ") + c.name;
    session_->run("document.querySelector('#compose-form [name=subject]').value = arguments[0]", {subject});
    if (c.by_enter)
      type("#compose-form [name=subject]", kEnter);
    else
      click("#send-btn");
    sent_and_closed();
    auto got = rig::wait_deliveries(u.name, ++sent);
    ASSERT_EQ(got.size(), sent);
    EXPECT_NE(got.back().data.find("Subject: " + subject), std::string::npos) << got.back().data;
    session_->run("document.getElementById('toast').textContent = ''");
  }

  // The box still makes links: the selected word becomes one.
  click("#compose-btn");
  editor_html();
  session_->run(R"JS(
    const frame = document.getElementById('editor');
    frame.contentDocument.body.innerHTML = '<p>see the docs</p>';
    const text = frame.contentDocument.body.firstChild.firstChild;
    frame.contentWindow.getSelection().setBaseAndExtent(text, 8, text, 12);
    document.querySelector('#compose-form [name=to]').value = 'dave@example.com';
  )JS");
  click(".editor-bar button[data-cmd=createLink]");
  until("return document.activeElement.id === 'link-url'");
  type("#link-url", "example.com/docs");
  type("#link-url", kEnter);
  until("return document.getElementById('link-box').hidden");
  EXPECT_NE(editor_html().find("<a href=\"https://example.com/docs\">docs</a>"), std::string::npos) << editor_html();
  ASSERT_TRUE(session_->run("return document.getElementById('compose-dlg').open").get<bool>());
  click("#send-btn");
  sent_and_closed();
  auto got = rig::wait_deliveries(u.name, ++sent);
  ASSERT_EQ(got.size(), sent);
  EXPECT_NE(unfolded(got.back().data).find("<a href=\"https://example.com/docs\">docs</a>"), std::string::npos);
}

// Reply and forward of a message whose pictures the reader blocked load
// none of them while composing; the sent message keeps their addresses.
TEST_F(ComposeTest, QuotedPicturesStayBlockedAndAreSentAsTheyWere) {
  PictureServer web;
  rig::User u = rig::new_user();
  const std::string pixel = web.url("/pixel.gif");
  const std::string backdrop = web.url("/backdrop.gif");
  rig::append(u, "INBOX",
              mail("From: Tracker <news@tracker.example>\r\nTo: Test User <user@example.org>\r\nSubject: Offers\r\n"
                   "Message-ID: <offers@tracker.example>\r\n",
                   "text/html",
                   "<p>Deals</p><img src=\"" + pixel + "\" width=\"1\" height=\"1\">"
                   "<div style=\"background-image: url(" + backdrop + "); height: 20px\">more</div>"));
  open_inbox(u, 1);
  open_row(1, "Offers");
  ASSERT_FALSE(session_->run("return document.getElementById('remote-banner').hidden").get<bool>());

  size_t sent = 0;
  for (const char* action : {"reply", "forward"}) {
    SCOPED_TRACE(action);
    compose_from(action);
    EXPECT_NE(editor_html().find(pixel), std::string::npos);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(web.requests(), 0) << "the editor fetched a blocked picture";
    session_->run("document.querySelector('#compose-form [name=to]').value = 'dave@example.com'");
    click("#send-btn");
    sent_and_closed();
    auto got = rig::wait_deliveries(u.name, ++sent);
    ASSERT_EQ(got.size(), sent);
    const std::string html = unfolded(got.back().data);
    EXPECT_NE(html.find("<img src=\"" + pixel + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("url(" + backdrop + ")"), std::string::npos) << html;
    EXPECT_EQ(web.requests(), 0);
  }

  // Nor does markup that the core would never let through, with every
  // other way a picture or a page could be fetched.
  session_->run(R"JS(
    const u = arguments[0];
    state.open = Object.assign({}, state.open, { html: '<p>Raw</p>' +
      '<img srcset="' + u + '/srcset.gif 1x"><picture><source srcset="' + u + '/source.gif"><img alt=""></picture>' +
      '<svg><image href="' + u + '/svg.gif" width="5" height="5"></image></svg>' +
      '<video poster="' + u + '/poster.gif"></video><input type="image" src="' + u + '/input.gif">' +
      '<table background="' + u + '/table.gif"><tr><td>t</td></tr></table>' +
      '<link rel="stylesheet" href="' + u + '/sheet.css"><meta http-equiv="refresh" content="0; url=' + u + '/refresh">' +
      '<div style="background: image-set(\'' + u + '/set.gif\' 1x)">set</div>' +
      '<iframe src="' + u + '/frame"></iframe><object data="' + u + '/object"></object>' });
  )JS",
                {web.url("")});
  compose_from("reply");
  EXPECT_NE(editor_html().find("Raw"), std::string::npos);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(web.requests(), 0) << "the editor fetched from the network";
  click("#compose-cancel");

  // The server does see a picture that is allowed: the check above can fail.
  click("#show-images");
  until("return document.getElementById('remote-banner').hidden");
  auto end = std::chrono::steady_clock::now() + 10s;
  while (web.requests() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
  EXPECT_GT(web.requests(), 0);
}

// Reply all keeps every recipient other than the own address and the
// primary ones, compared as whole addresses, and display names with a comma
// or a semicolon travel as quoted strings.
TEST_F(ComposeTest, ReplyAllKeepsEveryRecipient) {
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> rcpts;  // in the order the server accepted them
    std::string cc_header;           // a line of the sent header
  };
  const Case cases[] = {
      {"an address inside the sender's",
       "From: Jo Ann <joann@x.example>\r\nTo: Test User <user@example.org>, ann@x.example\r\n"
       "Cc: JOANN@x.example, Ann Two <nn@x.example>\r\n",
       {"joann@x.example", "ann@x.example", "nn@x.example"},
       "Cc: ann@x.example, Ann Two <nn@x.example>"},
      {"names with a comma and a semicolon",
       "From: \"Roe, Rick\" <rick@x.example>\r\nTo: \"Doe, Jane\" <jane@x.example>, USER@example.org\r\n"
       "Cc: \"Smith; Bob\" <bob@x.example>, \"Q \\\"Quote\\\" Lee\" <q@x.example>\r\n",
       {"rick@x.example", "jane@x.example", "bob@x.example", "q@x.example"},
       "Cc: \"Doe, Jane\" <jane@x.example>, \"Smith; Bob\" <bob@x.example>,"},
  };
  rig::User u = rig::new_user();
  int n = 0;
  for (const Case& c : cases) {
    const std::string k = std::to_string(++n);
    rig::append(u, "INBOX",
                mail(c.head + "Subject: Case " + k + "\r\nMessage-ID: <case" + k + "@x.example>\r\n", "text/plain",
                     "Hello"));
  }
  open_inbox(u, std::size(cases));

  size_t sent = 0;
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    open_row(int(std::size(cases)) - n + 1, "Case " + std::to_string(n));
    compose_from("replyall");
    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open || document.getElementById('compose-error').textContent");
    ASSERT_EQ(session_->run("return document.getElementById('compose-error').textContent"), "");
    auto got = rig::wait_deliveries(u.name, ++sent);
    ASSERT_EQ(got.size(), sent);
    EXPECT_EQ(got.back().rcpts, c.rcpts);
    EXPECT_NE(got.back().data.find(c.cc_header), std::string::npos) << got.back().data;
  }
}

// While a send runs, Schedule cannot start a second delivery of the same
// draft, and while scheduling runs, neither can Send.
TEST_F(ComposeTest, ADraftIsEitherSentOrScheduled) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  until("return !document.getElementById('compose-btn').disabled");
  const std::string both = R"JS(
    const [first, second] = arguments[0] === 'send' ? ['send-btn', 'schedule-btn'] : ['schedule-btn', 'send-btn'];
    const preset = () => Array.from(document.querySelectorAll('#time-presets button'))
      .find((b) => b.textContent.startsWith('Tomorrow morning'));
    document.getElementById(first).click();
    if (first === 'schedule-btn') preset().click();
    document.getElementById(second).click();
    if (second === 'schedule-btn' && !document.getElementById('time-menu').hidden) preset().click();
    return [document.getElementById('send-btn').disabled, document.getElementById('schedule-btn').disabled];
  )JS";
  for (const char* first : {"send", "schedule"}) {
    SCOPED_TRACE(first);
    click("#compose-btn");
    editor_html();
    session_->run(R"JS(
      const form = document.getElementById('compose-form');
      form.elements.namedItem('to').value = 'dave@example.com';
      form.elements.namedItem('subject').value = 'Once: ' + arguments[0];
    )JS",
                  {first});
    EXPECT_EQ(session_->run(both, {first}), Json({true, true}));
    until("return !document.getElementById('compose-dlg').open");
    until("return !document.getElementById('send-btn').disabled && !document.getElementById('schedule-btn').disabled");
  }
  std::this_thread::sleep_for(1500ms);
  auto got = rig::deliveries(u.name);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].data.find("Subject: Once: send"), std::string::npos);
  auto scheduled = rig::messages(u, "Scheduled");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_NE(scheduled[0].bytes.find("Subject: Once: schedule"), std::string::npos);
}

// The account form answers the first Enter with "Server settings" closed:
// it signs in with the suggested servers or says what is missing.
TEST_F(ComposeTest, AccountFormAnswersTheFirstEnter) {
  struct Case {
    const char* name;
    const char* password;   // typed into the password field; "" leaves it empty
    const char* expected;   // the start of the error line
  };
  const Case cases[] = {
      // The sign-in is tried with the suggested servers, which do not exist.
      {"address and password", "secret", "could not reach mail.nowhere.example"},
      {"no password", "", "Password: "},
  };
  start();
  until("return document.querySelector('#account-form select[name=provider]').options.length > 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_account_form();
    ASSERT_FALSE(session_->run("return document.getElementById('advanced').open").get<bool>());
    // The address last, so that Enter in its field is what asks for the
    // server suggestion, as when a user types it and presses Enter.
    if (*c.password) type("#account-form [name=password]", c.password);
    type("#account-form [name=email]", "someone@nowhere.example");
    type("#account-form [name=email]", kEnter);
    Json error = until("return document.getElementById('account-error').textContent");
    EXPECT_EQ(error.get<std::string>().rfind(c.expected, 0), 0u) << error;
    if (!*c.password) {
      EXPECT_EQ(session_->run("return document.activeElement.name"), "password");
    }
    EXPECT_EQ(session_->run("return [document.getElementById('account-dlg').open, document.getElementById('advanced').open]"),
              Json({true, *c.password != 0}));
    click("#account-cancel");
  }
}

// Any other form the engine's own check would stop without a word says
// what stops it: the folder dialog sent with an empty name.
TEST_F(ComposeTest, AFormThatCannotBeSentSaysWhy) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  // The sidebar is drawn again as the inbox opens: click once it has.
  until("return document.querySelector('#accounts .folder.active') !== null && "
        "document.getElementById('list-title').textContent.startsWith('Inbox')");
  click("#accounts .new-folder-row");
  until("return document.getElementById('folder-dlg').open");
  type("#folder-form [name=name]", kEnter);
  Json error = until("return document.getElementById('folder-error').textContent");
  EXPECT_EQ(error.get<std::string>().rfind("Folder name: ", 0), 0u) << error;
  EXPECT_TRUE(session_->run("return document.getElementById('folder-dlg').open").get<bool>());

  // So does the settings' folder field, left empty or blank.
  click("#folder-cancel");
  click("#settings-btn");
  click(".tabs button[data-tab=folders]");
  for (const char* name : {"", "   "}) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    session_->run("document.getElementById('settings-error').textContent = '';"
                  "document.getElementById('new-folder-name').value = arguments[0]",
                  {name});
    click("#new-folder-btn");
    EXPECT_EQ(until("return document.getElementById('settings-error').textContent"), "enter a folder name");
    EXPECT_EQ(session_->run("return document.activeElement.id"), "new-folder-name");
  }
}

// At the window's size, with "Server settings" open, the account dialog's
// buttons are in view and take clicks; so are the compose dialog's.
TEST_F(ComposeTest, DialogButtonsStayInView) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  until("return !document.getElementById('compose-btn').disabled");
  EXPECT_EQ(session_->run("return [innerWidth, innerHeight]"), Json({1280, 800}));
  const std::string reachable = R"JS(
    const b = document.getElementById(arguments[0]).getBoundingClientRect();
    const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return b.bottom <= innerHeight && b.top >= 0 && hit !== null && hit.id === arguments[0];
  )JS";
  open_account_form();
  session_->run("document.getElementById('advanced').open = true");
  EXPECT_EQ(session_->run(reachable, {"account-save"}), true);
  EXPECT_EQ(session_->run(reachable, {"account-cancel"}), true);
  click("#account-cancel");
  click("#compose-btn");
  editor_html();
  EXPECT_EQ(session_->run(reachable, {"send-btn"}), true);
  EXPECT_EQ(session_->run(reachable, {"schedule-btn"}), true);
}

// The time menu opened by Schedule leaves that button visible and
// clickable: a second click on it draws the menu again.
TEST_F(ComposeTest, TimeMenuLeavesTheScheduleButtonFree) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  open_compose();
  click("#schedule-btn");
  until("return !document.getElementById('time-menu').hidden");
  EXPECT_EQ(session_->run(R"JS(
    const b = document.getElementById('schedule-btn').getBoundingClientRect();
    const m = document.getElementById('time-menu').getBoundingClientRect();
    const apart = m.bottom <= b.top || m.top >= b.bottom || m.right <= b.left || m.left >= b.right;
    const inside = m.top >= 0 && m.bottom <= innerHeight && m.left >= 0 && m.right <= innerWidth;
    const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return [apart, inside, hit === document.getElementById('schedule-btn')];
  )JS"),
            Json({true, true, true}));
  // A real click on it reaches the button.
  session_->run("document.getElementById('time-title').textContent = 'stale'");
  click("#schedule-btn");
  until("return document.getElementById('time-title').textContent === 'Send at'");
}

// Cancel sending on an account without a Drafts folder makes one named
// Drafts (created and subscribed) and moves the message there.
TEST_F(ComposeTest, CancelSendingMakesTheDraftsFolder) {
  rig::User u = rig::new_user();
  start();
  add_account(u);
  open_compose();
  fill_compose({{"to", "dave@example.com"}, {"subject", "Later, maybe"}});
  click("#schedule-btn");
  until("return !document.getElementById('time-menu').hidden");
  session_->run(
      "Array.from(document.querySelectorAll('#time-presets button'))"
      ".find((b) => b.textContent.startsWith('Tomorrow morning')).click()");
  until("return !document.getElementById('compose-dlg').open");
  ASSERT_EQ(rig::messages(u, "Scheduled").size(), 1u);
  auto before = rig::folders(u);
  ASSERT_EQ(std::find(before.begin(), before.end(), "Drafts"), before.end());

  session_->run("Array.from(document.querySelectorAll('#accounts .folder')).find((r) => r.title === 'Scheduled').click()");
  until("return document.querySelectorAll('#messages li:not(.placeholder)').length === 1");
  open_row(1, "Later, maybe");
  click("#reader-msg button[data-act=unschedule]");
  until("return document.querySelector('#messages li.placeholder')?.textContent === 'No messages'");

  auto drafts = rig::messages(u, "Drafts");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_NE(drafts[0].bytes.find("Subject: Later, maybe"), std::string::npos);
  EXPECT_TRUE(rig::messages(u, "Scheduled").empty());
  auto subscribed = rig::subscribed(u);
  EXPECT_NE(std::find(subscribed.begin(), subscribed.end(), "Drafts"), subscribed.end());
  EXPECT_TRUE(rig::deliveries(u.name).empty());
}

}  // namespace

namespace {

// The page's keys work while the focus is inside the compose editor or the
// reader's message: Escape closes compose (asking first, as the text was
// typed) as it does from every other field,
// and in the reader the keys act as they do on the page. Both frames run no
// script, so the keys come to the page from the window.
TEST_F(ComposeTest, KeysFromInsideTheFrames) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              mail("From: Bob <bob@x.example>\r\nTo: Test User <user@example.org>\r\nSubject: Hello\r\n"
                   "Message-ID: <hello@x.example>\r\n",
                   "text/html", "<p>Some text to click on.</p>"));
  open_inbox(u, 1);
  click("#compose-btn");
  editor_html();
  click("#editor");
  until("return document.activeElement.id === 'editor'");
  // Letters that are page keys elsewhere are only typed here.
  x_key("n");
  x_key("r");
  until("return document.getElementById('editor').contentDocument.body.textContent.includes('nr')");
  EXPECT_TRUE(session_->run("return document.getElementById('compose-dlg').open").get<bool>());
  // What was typed goes only with a second Escape.
  x_key("Escape");
  until("return document.getElementById('compose-cancel').textContent === 'Press Escape again to discard'");
  EXPECT_TRUE(session_->run("return document.getElementById('compose-dlg').open").get<bool>());
  std::this_thread::sleep_for(200ms);  // a hand takes that long to press again
  x_key("Escape");
  until("return !document.getElementById('compose-dlg').open");

  const auto in_message = [&] {
    open_row(1, "Hello");
    click("#r-body");
    until("return document.activeElement.id === 'r-body'");
  };
  in_message();
  x_key("r");
  until("return document.getElementById('compose-dlg').open");
  EXPECT_EQ(session_->run("return document.querySelector('#compose-form [name=subject]').value"), "Re: Hello");
  click("#compose-cancel");

  in_message();
  x_key("Escape");
  until("return document.getElementById('reader-msg').hidden");

  in_message();
  x_key("Delete");
  until("return document.querySelector('#messages li.placeholder')?.textContent === 'No messages'");
}

}  // namespace
