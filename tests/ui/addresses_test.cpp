// Every valid address goes through the page: a domain in Unicode, a quoted
// local part and a name with quotes in it, in the account form, in To, Cc
// and Bcc, and in a reply to all; the SMTP server sees the domains as
// A-labels and the name as it was typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;

class Addresses : public pagetest::ViewTest {
 protected:
  // Sends the open draft; the core takes it.
  void sent() {
    click("#send-btn");
    until("return !document.getElementById('compose-dlg').open || document.getElementById('compose-error').textContent");
    ASSERT_EQ(session_->run("return document.getElementById('compose-error').textContent"), "");
  }
};

TEST_F(Addresses, EveryValidAddressGoesThroughThePage) {
  rig::User u = rig::new_user();
  rig::append(u, "INBOX",
              "From: Bob <bob@xn--bcher-kva.example>\r\nTo: Test User <me@b\xC3\xBC" "cher.example>, "
              "\"john doe\"@example.test\r\nCc: \"Doe, Jane\" <\"doe, jane\"@m\xC3\xBCnchen.example>\r\n"
              "Subject: Hello\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <hello@x.example>\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHi\r\n");
  start();
  add_account(u, "me@b\xC3\xBC" "cher.example");
  listed({"Hello"});

  open_compose();
  fill_compose({{"to", "\"john doe\"@example.test, J\u00f6rg <joerg@m\u00fcnchen.example>, Jo \"JJ\" Smith <jj@example.test>"},
                {"cc", "ann@fa\u00df.example"},
                {"bcc", "\"doe, jane\"@b\u00fccher.example"},
                {"subject", "Unicode domains"}});
  sent();
  auto got = rig::wait_deliveries(u.name, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail_from, "me@xn--bcher-kva.example");
  EXPECT_EQ(got[0].rcpts, (std::vector<std::string>{"\"john doe\"@example.test", "joerg@xn--mnchen-3ya.example",
                                                    "jj@example.test", "ann@xn--fa-hia.example",
                                                    "\"doe, jane\"@xn--bcher-kva.example"}));
  // A name goes out as it was typed, its quotes included.
  EXPECT_NE(got[0].data.find(", \"Jo \\\"JJ\\\" Smith\" <jj@example.test>\r\n"), std::string::npos) << got[0].data;

  click("#messages li:nth-child(1)");
  until("return state.open && document.getElementById('r-subject').textContent === 'Hello'");
  click("#reader-msg button[data-act=replyall]");
  until("return document.getElementById('compose-dlg').open");
  editor_html();
  sent();
  got = rig::wait_deliveries(u.name, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].rcpts, (std::vector<std::string>{"bob@xn--bcher-kva.example", "\"john doe\"@example.test",
                                                    "\"doe, jane\"@xn--mnchen-3ya.example"}));
}

}  // namespace
