// Direction controls in what a sender or a server wrote (a right-to-left
// override at the end of a display name, inside a file name or a folder
// name) stay inside that text: the addresses, names and words drawn beside
// it read in their own order. Checked where the engine draws each glyph.
#include <gtest/gtest.h>

#include <string>

#include "rig.hpp"
#include "views.hpp"

namespace {

using corvelline::Json;

// "Bob " and "Eve " followed by U+202E RIGHT-TO-LEFT OVERRIDE, and a file
// named "invoice" U+202E "fdp.exe", which an obeyed override draws as
// "invoiceexe.pdf".
const std::string kSpoof =
    "From: =?utf-8?Q?Bob_=E2=80=AE?= <bob@example.net>\r\n"
    "To: =?utf-8?Q?Eve_=E2=80=AE?= <eve@example.net>, carol@example.net\r\n"
    "Cc: Dan <dan@example.net>\r\n"
    "Subject: Your invoice\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <spoof@example.net>\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the invoice.\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename*=utf-8''invoice%E2%80%AEfdp.exe\r\n\r\nMZ\r\n--b--\r\n";

class Direction : public pagetest::ViewTest {};

TEST_F(Direction, SenderTextCannotTurnItsNeighboursAround) {
  rig::User u = rig::new_user();
  rig::create_folder(u, "Sent", "\\Sent");
  rig::append(u, "INBOX", kSpoof);
  rig::append(u, "Sent", kSpoof);
  // A folder whose name ends in the override ("Reports" U+202E).
  rig::create_folder(u, "Reports&IC4-");
  start();
  add_account(u, "user@example.org", "");
  listed({"Your invoice"});

  // The reader: the sender's address beside the name, the rest of the To
  // and Cc lines after the first name, and the file's name and size.
  open_subject("Your invoice");
  EXPECT_EQ(in_order("document.querySelector('#reader-msg .meta')", "<bob@example.net>"), true);
  EXPECT_EQ(in_order("document.getElementById('r-to')", "<eve@example.net>, carol@example.net · Cc: Dan <dan@example.net>"),
            true);
  // The file name shows the override as its code point instead of obeying it.
  const std::string files = "document.getElementById('r-attachments')";
  EXPECT_EQ(session_->run("return " + files + ".querySelector('button').textContent"),
            "📎 invoice[U+202E]fdp.exe (1 KB)");
  EXPECT_EQ(in_order(files, "invoice[U+202E]fdp.exe (1 KB)"), true);

  // A reply quotes the sender's name and address in the compose editor.
  click("#reader-msg button[data-act=reply]");
  editor_html();
  EXPECT_EQ(in_order("document.getElementById('editor').contentDocument.body", "<bob@example.net> wrote:"), true);
  // So does its To field. A field's text is drawn by the same rules as any
  // other; a copy of it beside the field shows how.
  session_->run(R"JS(
    const copy = document.createElement('div');
    copy.id = 'to-copy';
    copy.textContent = document.querySelector('#compose-form [name=to]').value;
    document.getElementById('compose-form').append(copy);
  )JS");
  EXPECT_EQ(in_order("document.getElementById('to-copy')", "<bob@example.net>"), true);
  click("#compose-cancel");

  // The folder's name heads the list, beside the account's address.
  open_folder("Reports\u202E");
  until("return document.getElementById('list-title').textContent === 'Reports\u202E · user@example.org'");
  EXPECT_EQ(in_order("document.getElementById('list-title')", " · user@example.org"), true);

  // A row in Sent names the recipients, the first of them with the override.
  open_folder("Sent");
  until("return document.querySelector('#messages li .who')?.textContent === 'To: Eve \u202E, carol@example.net'");
  EXPECT_EQ(in_order("document.querySelector('#messages li .who')", "To: Eve"), true);
  EXPECT_EQ(in_order("document.querySelector('#messages li .who')", ", carol@example.net"), true);
}

}  // namespace
