// An address at a domain in Unicode: the account form guesses its servers as
// mail.bücher.example, and the account signs in, lists its mail and sends
// through them as given. The name resolves through a hosts file of this test
// program's own (own_hosts), which the test shell it starts sees too.
#include <gtest/gtest.h>

#include <string>

#include "hosts.hpp"
#include "rig.hpp"
#include "views.hpp"

namespace {

// Before any thread starts.
[[maybe_unused]] const bool own_names = corvelline::testing::own_hosts(rig::unicode_host_names());

using corvelline::Json;
using pagetest::message;

class UnicodeHost : public pagetest::ViewTest {};

TEST_F(UnicodeHost, TheGuessedServersWork) {
  if (!rig::unicode_hosts_resolve()) GTEST_SKIP() << "the rig's Unicode host names do not resolve here (not root?)";
  rig::User u = rig::new_user();
  rig::append(u, "INBOX", message("Bob <bob@example.net>", "Welcome", "Tue, 02 Jan 2024 10:00:00 +0000",
                                  "text/plain", "Hi"));
  start();
  open_account_form();
  enter_email("ida@b\u00fccher.example");
  const std::string host = rig::unicode_host();
  until("const f = document.getElementById('account-form');"
        "return f.elements.imap_host.value === arguments[0] && f.elements.smtp_host.value === arguments[0]",
        {host});
  // The guess's ports are the usual ones; the rig's servers listen on others.
  session_->run(R"JS(
    const f = document.getElementById('account-form');
    [f.elements.username.value, f.elements.password.value, f.elements.imap_port.value, f.elements.smtp_port.value] =
      arguments;
  )JS",
                {u.name, u.password, std::to_string(rig::imap_tls_port()), std::to_string(rig::smtp_starttls().port)});
  click("#account-save");
  until("return !document.getElementById('account-dlg').open || document.getElementById('account-error').textContent");
  ASSERT_EQ(session_->run("return document.getElementById('account-error').textContent"), "");
  listed({"Welcome"});
  EXPECT_EQ(session_->run("return state.accounts[0].imap_host"), host);

  open_compose();
  fill_compose({{"to", "bob@example.net"}, {"subject", "Sent through mail.b\u00fccher.example"}});
  click("#send-btn");
  until("return !document.getElementById('compose-dlg').open || document.getElementById('compose-error').textContent");
  ASSERT_EQ(session_->run("return document.getElementById('compose-error').textContent"), "");
  auto got = rig::wait_deliveries(u.name);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rcpts, std::vector<std::string>{"bob@example.net"});
}

}  // namespace
