// An account edited to reach other mail (another user, server, port,
// security or protocol): the rows listed before carry where they came from,
// and every command on them is refused, so that the message of the new
// mailbox that has the same uid is never opened, flagged, moved or deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/where.hpp"
#include "fixture.hpp"

namespace corvelline::testing {
namespace {

class Moved : public OpsTest {
 protected:
  // The account form saved for the account "acct": the rig user `u` on
  // `protocol` and `port` (the TLS port of the protocol when 0; STARTTLS on
  // the IMAP STARTTLS port), with the display name `name`.
  void edit(const rig::User& u, const std::string& protocol = "imap", uint16_t port = 0, const std::string& name = "") {
    if (!port) port = protocol == "pop3" ? rig::pop3_tls_port() : rig::imap_tls_port();
    const std::string security = port == rig::imap_starttls_port() ? "starttls" : "tls";
    Json input = {{"id", id},
                  {"name", name},
                  {"email", user.name + "@example.org"},
                  {"username", u.name},
                  {"protocol", protocol},
                  {"imap_host", rig::host},
                  {"imap_port", port},
                  {"incoming_security", security},
                  {"smtp_host", rig::host},
                  {"smtp_port", rig::smtp_tls().port},
                  {"smtp_security", "tls"}};
    ok("save_account", {{"input", input}, {"password", u.password}});
  }
  Json page() { return ok("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50}}); }
  // The arguments of a command on row `uid` of a page listed with `where`.
  Json row(uint32_t uid, const Json& where, Json more = Json::object()) {
    Json args = {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"where", where}};
    args.update(more);
    return args;
  }
  // Every command on a uid, with row `uid` of a page listed with `where`,
  // fails with `commands::moved`.
  void all_refused(uint32_t uid, const Json& where) {
    const std::string moved(commands::moved);
    EXPECT_EQ(fails("open_message", row(uid, where)), moved);
    EXPECT_EQ(fails("set_flag", row(uid, where, {{"flag", "flagged"}, {"on", true}})), moved);
    EXPECT_EQ(fails("move_message", row(uid, where, {{"target", "Archive"}})), moved);
    EXPECT_EQ(fails("delete_message", row(uid, where)), moved);
    EXPECT_EQ(fails("save_attachment", row(uid, where, {{"index", 0}})), moved);
    EXPECT_EQ(fails("messages", {{"account", id}, {"folder", "INBOX"}, {"before", 0}, {"limit", 50},
                                 {"below", uid + 1}, {"where", where}}),
              moved);
  }
};

TEST_F(Moved, RowsListedFromAnotherMailboxTouchNothing) {
  rig::User other = rig::new_user();
  rig::append(user, "INBOX", mail("mine"));
  rig::append(other, "INBOX", mail("theirs"));
  save(user);
  const Json mine = page();
  ASSERT_EQ(uids(mine["items"]), std::vector<uint32_t>{1});

  // A new display name leaves the mail where it was: the row still acts.
  edit(user, "imap", 0, "Ann");
  ok("set_flag", row(1, mine["where"], {{"flag", "seen"}, {"on", true}}));
  EXPECT_EQ(rig::messages(user, "INBOX").at(0).flags, std::vector<std::string>{"\\Seen"});

  // Another user name: the other mailbox has a message with the same uid.
  edit(other);
  all_refused(1, mine["where"]);
  auto theirs = rig::messages(other, "INBOX");
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_TRUE(theirs[0].flags.empty());
  // The reply to the old row is sent, and marks nothing answered there.
  Json draft = {{"to", {"bob@example.org"}}, {"subject", "Re: mine"}, {"html", "<p>Yes</p>"}, {"text", "Yes"}};
  ok("send", {{"account", id}, {"draft", draft}, {"replyToUid", 1}, {"replyFolder", "INBOX"}, {"replyWhere", mine["where"]}});
  EXPECT_EQ(rig::wait_deliveries(other.name).size(), 1u);
  EXPECT_TRUE(rig::messages(other, "INBOX").at(0).flags.empty());

  // Rows listed now act on their own messages.
  const Json now = page();
  EXPECT_NE(now["where"], mine["where"]);
  ok("set_flag", row(1, now["where"], {{"flag", "flagged"}, {"on", true}}));
  EXPECT_EQ(rig::messages(other, "INBOX").at(0).flags, std::vector<std::string>{"\\Flagged"});

  // IMAP to POP3: a POP3 message has a local id of the same number.
  edit(other, "pop3");
  all_refused(1, now["where"]);
  const Json pop = page();
  ASSERT_EQ(uids(pop["items"]), std::vector<uint32_t>{1});

  // POP3 back to IMAP, on the first mailbox.
  edit(user);
  all_refused(1, pop["where"]);
  EXPECT_EQ(rig::messages(other, "INBOX").size(), 1u);
  ASSERT_EQ(rig::messages(user, "INBOX").size(), 1u);
  EXPECT_EQ(rig::messages(user, "INBOX").at(0).flags, std::vector<std::string>{"\\Seen"});

  // Another port or security of the same server is another way in, and
  // counts as a change as well.
  const Json tls = page();
  edit(user, "imap", rig::imap_starttls_port());
  EXPECT_EQ(fails("set_flag", row(1, tls["where"], {{"flag", "flagged"}, {"on", true}})), std::string(commands::moved));
}

}  // namespace
}  // namespace corvelline::testing
