#include "pop3/client.hpp"

#include <array>

#include "accounts/account.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "net/tcp.hpp"
#include "net/tls.hpp"

namespace corvelline::pop3 {

namespace {

const char* kClosed = "the server closed the connection";

// Reads bytes from `stream` into `reader`; false at the end of the stream.
bool fill_from(net::Stream& stream, Reader& reader) {
  std::array<char, 8192> buf;
  size_t n = stream.read(buf.data(), buf.size());
  if (n == 0) return false;
  reader.feed(std::string_view(buf.data(), n));
  return true;
}

// One raw line from the plain stream before STLS. The bytes must be UTF-8;
// an ended stream gives the empty line.
std::string plain_line(net::Stream& stream, Reader& reader) {
  for (;;) {
    if (auto l = reader.line()) {
      if (valid_utf8(*l) != *l) throw Error("stream did not contain valid UTF-8");
      return *l;
    }
    if (!fill_from(stream, reader)) {
      std::string rest = reader.take_rest();
      if (valid_utf8(rest) != rest) throw Error("stream did not contain valid UTF-8");
      return rest;
    }
  }
}

// The plain greeting and the STLS reply: "+OK" at the start, or the whole
// trimmed line as the error.
void plain_status(net::Stream& stream, Reader& reader) {
  std::string l = plain_line(stream, reader);
  if (l.size() >= 3 && l.compare(0, 3, "+OK") == 0) return;
  throw Error(std::string(text::trim(l)));
}

// USER and PASS travel unquoted; a line break or NUL in them would end the
// command early or smuggle another one in, so neither is ever sent.
void check_sign_in_text(std::string_view s) {
  if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw Error("sign-in refused: the user name or password holds a line break or NUL");
}

// Whether the response code `code` ("SYS/TEMP/DISK") is `name` or lies
// under it; codes are compared without regard to ASCII case.
bool code_is(std::string_view code, std::string_view name) {
  return code.size() >= name.size() && text::iequals_ascii(code.substr(0, name.size()), name) &&
         (code.size() == name.size() || code[name.size()] == '/');
}

// The failure of USER or PASS answered with `text`: a refused sign-in,
// unless the response code at its start (RFC 2449 §8, RFC 3206) says that
// the name and password were not the trouble.
Error sign_in_failure(const std::string& text) {
  std::string_view code;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close != std::string::npos) code = std::string_view(text).substr(1, close - 1);
  }
  const char* cause = nullptr;
  if (code_is(code, "IN-USE"))
    cause = "the mailbox is in use by another mail program - try again later";
  else if (code_is(code, "LOGIN-DELAY"))
    cause = "the server lets this account sign in only every few minutes - try again later";
  else if (code_is(code, "SYS/TEMP"))
    cause = "the server has a temporary problem - try again later";
  else if (code_is(code, "SYS/PERM"))
    cause = "the server cannot open this mailbox - ask your mail provider";
  if (!cause) return Error("sign-in refused: " + text);
  Error e(text);
  e.context(cause);
  return e;
}

}  // namespace

bool Pop::fill() { return fill_from(stream_, reader_); }

std::string Pop::raw_line() {
  for (;;) {
    if (auto l = reader_.line()) return std::move(*l);
    if (!fill()) {
      std::string rest = reader_.take_rest();
      if (rest.empty()) throw Error(kClosed);
      return rest;
    }
  }
}

std::string Pop::line() { return decode_line(raw_line()); }

std::string Pop::status() { return pop3::status(line()); }

std::string Pop::cmd(std::string_view l) {
  std::string out(l);
  out += "\r\n";
  stream_.write(out);
  return status();
}

std::optional<std::string> Pop::ask(std::string_view l) {
  std::string out(l);
  out += "\r\n";
  stream_.write(out);
  std::string reply = raw_line();
  if (!reply.starts_with("+OK")) return std::nullopt;
  return reply.substr(3);
}

std::string Pop::multi() {
  for (;;) {
    if (auto b = reader_.body()) return std::move(*b);
    if (!fill()) {
      reader_.drop_body();
      reader_.take_rest();
      throw Error(kClosed);
    }
  }
}

Listing Pop::uidl() {
  with_context("this server does not support UIDL", [&] { cmd("UIDL"); });
  return parse_uidl(multi());
}

Sizes Pop::sizes() {
  cmd("LIST");
  return parse_sizes(multi());
}

std::optional<std::string> Pop::unique_id(uint32_t number) {
  auto reply = ask("UIDL " + std::to_string(number));
  auto entry = reply ? parse_uidl_line(*reply) : std::nullopt;
  if (!entry || entry->first != number) return std::nullopt;
  return std::move(entry->second);
}

std::optional<uint32_t> Pop::size(uint32_t number) {
  auto reply = ask("LIST " + std::to_string(number));
  auto entry = reply ? parse_size_line(*reply) : std::nullopt;
  if (!entry || entry->first != number) return std::nullopt;
  return entry->second;
}

void Pop::quit() {
  try {
    cmd("QUIT");
  } catch (const Error&) {
  }
  stream_.close();
}

Pop open(const accounts::Account& account, const std::string& password) {
  check_sign_in_text(account.username);
  check_sign_in_text(password);
  net::Stream stream = net::tcp(account.imap_host, account.imap_port);
  net::Tls tls = net::tls(account);
  Reader reader;
  if (account.incoming_security == accounts::Security::starttls) {
    with_context("no greeting from the server", [&] { plain_status(stream, reader); });
    stream.write("STLS\r\n");
    with_context("the server refused STARTTLS", [&] { plain_status(stream, reader); });
    if (reader.buffered() > 0) throw Error("unexpected data from the server after STARTTLS");
    with_context("secure connection failed", [&] { stream.secure(tls, account.imap_host); });
    reader = Reader();
  } else {
    with_context("secure connection failed", [&] { stream.secure(tls, account.imap_host); });
  }
  Pop pop(std::move(stream), std::move(reader));
  if (account.incoming_security != accounts::Security::starttls)
    with_context("no greeting from the server", [&] { pop.status(); });
  try {
    pop.cmd("USER " + account.username);
    pop.cmd("PASS " + password);
  } catch (const Error& e) {
    throw sign_in_failure(e.chain().front());
  }
  return pop;
}

}  // namespace corvelline::pop3
