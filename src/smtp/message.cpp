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

// The mailboxes of the non-blank entries, in order.
std::vector<Mailbox> mailboxes(const std::vector<std::string>& entries) {
  std::vector<Mailbox> out;
  for (const auto& entry : entries) {
    std::string_view t = text::trim(entry);
    if (t.empty()) continue;
    auto m = mailbox(t);
    if (!m) throw Error("not a valid address: " + text::excerpt(entry, 254));
    out.push_back(std::move(*m));
  }
  return out;
}

Leaf text_leaf(std::string_view subtype, std::string_view text) {
  Body b = text_body(text);
  return Leaf{{header_line("Content-Type", "text/" + std::string(subtype) + "; charset=utf-8"),
               header_line("Content-Transfer-Encoding", cte_name(b.cte))},
              std::move(b)};
}

constexpr std::string_view plain_data = "application/octet-stream";

// Composite media types carry a MIME structure of their own, which no
// transfer encoding may wrap (RFC 2045 section 6.4, RFC 2046 section 5.2).
enum class Composite {
  none,
  message,       // message/rfc822: unencoded, 7bit or 8bit
  message_7bit,  // message/partial, message/external-body: 7bit alone
  multipart,     // its boundary comes with its Content-Type, which a file's type does not carry
};

Composite composite(std::string_view type) {
  const std::string name = text::lower(text::trim(type.substr(0, type.find(';'))));
  if (name == "message/rfc822") return Composite::message;
  if (name == "message/partial" || name == "message/external-body") return Composite::message_7bit;
  if (name.starts_with("multipart/")) return Composite::multipart;
  return Composite::none;
}

// A file whose composite type its bytes cannot keep (an attached message
// with a line too long, a bare line feed, or 8bit bytes where only 7bit
// will do; any multipart body) goes as plain data, under its own name.
Leaf file_leaf(OutgoingFile&& file) {
  std::string type = media_type(file.mime).value_or(std::string(plain_data));
  const Composite kind = composite(type);
  Body b;
  if (kind == Composite::message || kind == Composite::message_7bit) {
    std::string bytes = with_context("bad attachment data", [&] { return base64_decode(file.data); });
    std::string().swap(file.data);
    if (auto cte = unencoded(bytes, kind == Composite::message)) {
      b = Body{*cte, std::move(bytes)};
    } else {
      type = plain_data;
      b = file_body(bytes);
    }
  } else {
    if (kind == Composite::multipart) type = plain_data;
    b = with_context("bad attachment data", [&] { return file_body_base64(std::move(file.data)); });
  }
  return Leaf{{header_line("Content-Disposition", attachment_disposition(file.name)),
               header_line("Content-Type", type), header_line("Content-Transfer-Encoding", cte_name(b.cte))},
              std::move(b)};
}

std::string content_type(const Multipart& m) { return "multipart/" + m.kind + "; boundary=\"" + m.boundary + "\""; }

// Writing goes to `out(text)`: once to count the bytes, once to append them.
template <class Out>
void write(Out& out, const Body& body) {
  if (body.cte != Cte::base64) {
    out(body.encoded);
    return;
  }
  std::string_view text = body.encoded;
  for (size_t i = 0; i < text.size(); i += 76) {
    if (i) out("\r\n");
    out(text.substr(i, 76));
  }
}

template <class Out>
void write(Out& out, const Multipart& m);

template <class Out>
void write(Out& out, const Leaf& leaf) {
  for (const auto& line : leaf.header) out(line);
  out("\r\n");
  write(out, leaf.body);
  out("\r\n");
}

// The multipart's Content-Type line, the empty line, then its children.
template <class Out>
void write(Out& out, const Multipart& m) {
  out(header_line("Content-Type", content_type(m)));
  out("\r\n");
  for (const auto& child : m.children) {
    out("--");
    out(m.boundary);
    out("\r\n");
    std::visit([&](const auto& part) { write(out, part); }, child);
  }
  out("--");
  out(m.boundary);
  out("--\r\n");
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
  return build(account, Draft(draft));
}

Message build(const accounts::Account& account, const Draft& draft, const Sources& sources) {
  return build(account, Draft(draft), sources);
}

Message build(const accounts::Account& account, Draft&& draft) {
  return build(account, std::move(draft), Sources{[] { return std::time(nullptr); }, random_boundary});
}

Message build(const accounts::Account& account, Draft&& draft, const Sources& sources) {
  auto blank = [](const std::vector<std::string>& entries) {
    for (const auto& e : entries)
      if (!text::trim(e).empty()) return false;
    return true;
  };
  if (blank(draft.to) && blank(draft.cc) && blank(draft.bcc)) throw Error("add at least one recipient");

  const std::string sender = sender_address(account.email);
  one_line(account.name, "the sender name");
  one_line(draft.subject, "the subject");

  Message msg;
  msg.header.push_back(mailboxes_line("From", {Mailbox{account.name, sender}}));
  msg.header.push_back(text_line("Subject", draft.subject));

  auto to = mailboxes(draft.to);
  auto cc = mailboxes(draft.cc);
  auto bcc = mailboxes(draft.bcc);
  if (!to.empty()) msg.header.push_back(mailboxes_line("To", to));
  if (!cc.empty()) msg.header.push_back(mailboxes_line("Cc", cc));

  if (!draft.in_reply_to.empty()) {
    one_line(draft.in_reply_to, "In-Reply-To");
    msg.header.push_back(ids_line("In-Reply-To", draft.in_reply_to));
  }
  if (!draft.references.empty()) {
    one_line(draft.references, "References");
    msg.header.push_back(ids_line("References", draft.references));
  }

  Multipart alternative{"alternative", sources.boundary(), {}};
  alternative.children.emplace_back(text_leaf("plain", draft.text));
  alternative.children.emplace_back(text_leaf("html", draft.html));
  if (draft.attachments.empty()) {
    msg.body = std::move(alternative);
  } else {
    Multipart mixed{"mixed", sources.boundary(), {}};
    mixed.children.emplace_back(std::move(alternative));
    for (auto& file : draft.attachments) mixed.children.emplace_back(file_leaf(std::move(file)));
    msg.body = std::move(mixed);
  }

  msg.header.push_back(header_line("MIME-Version", "1.0"));
  msg.header.push_back(header_line("Date", rfc5322_date(sources.now())));

  msg.envelope.from = sender;
  for (const auto* group : {&to, &cc, &bcc})
    for (const auto& m : *group) msg.envelope.to.push_back(m.address);
  return msg;
}

std::string Message::format() const {
  std::string out;
  format_to(out);
  return out;
}

void Message::format_to(std::string& out) const {
  size_t size = 0;
  auto count = [&](std::string_view s) { size += s.size(); };
  for (const auto& line : header) count(line);
  write(count, body);
  out.reserve(out.size() + size);
  auto append = [&](std::string_view s) { out += s; };
  for (const auto& line : header) append(line);
  write(append, body);
}

}  // namespace corvelline::smtp
