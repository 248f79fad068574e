#include "smtp/message.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "smtp/address.hpp"
#include "smtp/base64.hpp"
#include "smtp/header.hpp"
#include "smtp/transfer.hpp"

namespace corvelline::smtp {

namespace {

constexpr size_t boundary_length = 40;

// RFC 5322 section 3.3, in UTC.
std::string rfc5322_date(std::time_t t) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Refuses what would break a header line apart.
void one_line(std::string_view value, std::string_view what) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw Error(std::string(what) + " cannot contain line breaks or NUL characters");
}

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The mailboxes of the non-blank entries, in order.
std::vector<Mailbox> mailboxes(const std::vector<std::string>& entries) {
  std::vector<Mailbox> out;
  for (const auto& entry : entries) {
    std::string_view t = text::trim(entry);
    if (t.empty()) continue;
    auto m = mailbox(t);
    if (!m) throw Error("not a valid address: " + entry);
    out.push_back(std::move(*m));
  }
  return out;
}

std::string list(const std::vector<Mailbox>& ms) {
  std::string out;
  for (const auto& m : ms) {
    if (!out.empty()) out += ", ";
    out += mailbox_text(m);
  }
  return out;
}

Leaf text_leaf(std::string_view subtype, std::string_view text) {
  Body b = text_body(text);
  return Leaf{{{"Content-Type", "text/" + std::string(subtype) + "; charset=utf-8"},
               {"Content-Transfer-Encoding", std::string(cte_name(b.cte))}},
              std::move(b.encoded)};
}

Leaf file_leaf(const OutgoingFile& file) {
  std::string bytes = with_context("bad attachment data", [&] { return base64_decode(file.data); });
  Body b = file_body(bytes);
  return Leaf{{{"Content-Disposition", attachment_disposition(file.name)},
               {"Content-Type", media_type(file.mime).value_or("application/octet-stream")},
               {"Content-Transfer-Encoding", std::string(cte_name(b.cte))}},
              std::move(b.encoded)};
}

std::string content_type(const Multipart& m) { return "multipart/" + m.kind + "; boundary=\"" + m.boundary + "\""; }

void write(std::string& out, const Multipart& m);

void write(std::string& out, const Leaf& leaf) {
  for (const auto& [name, value] : leaf.fields) out += header_line(name, value);
  out += "\r\n";
  out += leaf.body;
  out += "\r\n";
}

// The multipart's Content-Type line, the empty line, then its children.
void write(std::string& out, const Multipart& m) {
  out += header_line("Content-Type", content_type(m));
  out += "\r\n";
  for (const auto& child : m.children) {
    out += "--" + m.boundary + "\r\n";
    std::visit([&](const auto& part) { write(out, part); }, child);
  }
  out += "--" + m.boundary + "--\r\n";
}

}  // namespace

std::string random_boundary() {
  static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < boundary_length) {
    unsigned char buf[64];
    if (RAND_bytes(buf, sizeof buf) != 1) throw Error("no random bytes for the message boundary");
    // 248 = 4 * 62: dropping the bytes above it keeps every character
    // equally likely.
    for (unsigned char b : buf)
      if (b < 248 && out.size() < boundary_length) out += chars[b % 62];
  }
  return out;
}

Message build(const accounts::Account& account, const Draft& draft) {
  return build(account, draft, Sources{[] { return std::time(nullptr); }, random_boundary});
}

Message build(const accounts::Account& account, const Draft& draft, const Sources& sources) {
  auto blank = [](const std::vector<std::string>& entries) {
    for (const auto& e : entries)
      if (!text::trim(e).empty()) return false;
    return true;
  };
  if (blank(draft.to) && blank(draft.cc) && blank(draft.bcc)) throw Error("add at least one recipient");

  check_address(account.email);
  one_line(account.name, "the sender name");
  one_line(draft.subject, "the subject");

  Message msg;
  msg.fields.emplace_back("From", mailbox_text(Mailbox{account.name, account.email}));
  msg.fields.emplace_back("Subject", encode_text(draft.subject));

  auto to = mailboxes(draft.to);
  auto cc = mailboxes(draft.cc);
  auto bcc = mailboxes(draft.bcc);
  if (!to.empty()) msg.fields.emplace_back("To", list(to));
  if (!cc.empty()) msg.fields.emplace_back("Cc", list(cc));

  // Message ids are written as given; only non-ASCII text is encoded.
  auto ids = [](const std::string& value) { return ascii(value) ? value : encode_text(value); };
  if (!draft.in_reply_to.empty()) {
    one_line(draft.in_reply_to, "In-Reply-To");
    msg.fields.emplace_back("In-Reply-To", ids(draft.in_reply_to));
  }
  if (!draft.references.empty()) {
    one_line(draft.references, "References");
    msg.fields.emplace_back("References", ids(draft.references));
  }

  Multipart alternative{"alternative", sources.boundary(), {}};
  alternative.children.emplace_back(text_leaf("plain", draft.text));
  alternative.children.emplace_back(text_leaf("html", draft.html));
  if (draft.attachments.empty()) {
    msg.body = std::move(alternative);
  } else {
    Multipart mixed{"mixed", sources.boundary(), {}};
    mixed.children.emplace_back(std::move(alternative));
    for (const auto& file : draft.attachments) mixed.children.emplace_back(file_leaf(file));
    msg.body = std::move(mixed);
  }

  msg.fields.emplace_back("MIME-Version", "1.0");
  msg.fields.emplace_back("Date", rfc5322_date(sources.now()));

  msg.envelope.from = account.email;
  for (const auto* group : {&to, &cc, &bcc})
    for (const auto& m : *group) msg.envelope.to.push_back(m.address);
  return msg;
}

std::string Message::format() const {
  std::string out;
  for (const auto& [name, value] : fields) out += header_line(name, value);
  write(out, body);
  return out;
}

}  // namespace corvelline::smtp
