#include "imap/session.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/quote.hpp"

namespace corvelline::imap {

namespace {

constexpr size_t chunk = 64 * 1024;

// The flags of a PERMANENTFLAGS response code, "PERMANENTFLAGS (\Seen \*)".
std::optional<std::vector<std::string>> permanent_flags(const std::string& code) {
  const std::optional<std::string_view> args = code_arguments(code, "PERMANENTFLAGS");
  if (!args) return std::nullopt;
  std::vector<std::string> flags;
  const size_t open = args->find('(');
  const size_t close = args->rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return flags;
  for (std::string_view w : text::words(args->substr(open + 1, close - open - 1))) flags.emplace_back(w);
  return flags;
}

// The number of a response code such as "UIDVALIDITY 3857529045" or
// "UIDNEXT 4392" whose name is `name`.
std::optional<uint32_t> code_number(const std::string& code, std::string_view name) {
  const std::optional<std::string_view> args = code_arguments(code, name);
  if (!args || args->empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : *args) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(v);
}

}  // namespace

bool keeps(const Mailbox& box, std::string_view flag) {
  if (box.read_only) return false;
  if (!box.permanent_flags) return true;
  return has(*box.permanent_flags, flag) || (!flag.starts_with("\\") && has(*box.permanent_flags, "\\*"));
}

void refused(const Condition& answer) {
  throw Error((answer.status == Condition::Status::no ? "no response: " : "bad response: ") + answer.describe());
}

bool is_refusal(const Error& e) {
  return e.message().starts_with("no response: ") || e.message().starts_with("bad response: ");
}

Session::Session(net::Stream stream) : stream_(std::move(stream)) { stream_.set_wait(wait_); }

Response Session::read() {
  for (;;) {
    if (auto r = reader_.next()) return std::move(*r);
    if (!stream_.is_open()) throw Error("connection lost");
    std::chrono::milliseconds limit = wait_;
    if (deadline_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw Error(std::string("io: ") + std::strerror(ETIMEDOUT));
      limit = std::min(left, limit);
    }
    stream_.set_wait(limit);
    size_t n = 0;
    try {
      n = stream_.read(reader_.space(chunk), chunk);
    } catch (const Error& e) {
      throw Error("io: " + e.message());
    }
    if (n == 0) throw Error("connection lost");
    reader_.commit(n);
  }
}

std::string Session::line(std::string_view command, std::string& out) {
  validate(command);
  std::string tag = "a" + std::to_string(next_tag_++);
  out.reserve(out.size() + tag.size() + command.size() + 3);
  out.append(tag).append(" ").append(command).append("\r\n");
  return tag;
}

void Session::write(const std::string& lines) {
  try {
    stream_.write(lines);
  } catch (const Error& e) {
    throw Error("io: " + e.message());
  }
}

std::string Session::send(std::string_view command) {
  std::string out;
  std::string tag = line(command, out);
  write(out);
  return tag;
}

std::pair<std::string, std::string> Session::send_pair(std::string_view first, std::string_view second) {
  std::string out;
  std::string a = line(first, out);
  std::string b = line(second, out);
  write(out);
  return {std::move(a), std::move(b)};
}

void Session::wait_for(const std::string& tag) {
  until(tag, [](Response&) {});
}

Session::Reply Session::answer(const std::string& tag) {
  Reply reply;
  reply.done = until(tag, [&](Response& r) { reply.data.push_back(std::move(r)); });
  return reply;
}

template <class Keep>
Condition Session::until(const std::string& tag, Keep&& keep) {
  for (;;) {
    Response r = read();
    if (auto* c = std::get_if<Condition>(&r); c && !c->tag.empty()) {
      if (c->tag == tag) return std::move(*c);
      continue;  // an answer to no command of ours
    }
    keep(r);
  }
}

Session::Reply Session::run(std::string_view command) { return answer(send(command)); }

Session::Reply Session::run(std::string_view command, std::string_view literal) {
  const std::string tag = send(std::string(command) + " {" + std::to_string(literal.size()) + "}");
  Reply reply;
  for (;;) {
    Response r = read();
    if (std::holds_alternative<Continuation>(r)) break;
    if (auto* c = std::get_if<Condition>(&r); c && !c->tag.empty()) {
      if (c->tag != tag) continue;
      reply.done = std::move(*c);
      return reply;
    }
    reply.data.push_back(std::move(r));
  }
  try {
    stream_.write(literal);
    stream_.write("\r\n");
  } catch (const Error& e) {
    throw Error("io: " + e.message());
  }
  reply.done = until(tag, [&](Response& r) { reply.data.push_back(std::move(r)); });
  return reply;
}

Session::Reply Session::call(std::string_view command) {
  Reply reply = run(command);
  if (reply.done.status != Condition::Status::ok) refused(reply.done);
  return reply;
}

Mailbox Session::select(std::string_view mailbox) { return selected(send("SELECT " + quote(mailbox))); }

Mailbox Session::selected(const std::string& tag) {
  current_.reset();
  Mailbox m;
  Condition done = until(tag, [&](Response& r) {
    if (auto* e = std::get_if<Exists>(&r)) {
      m.exists = e->count;
    } else if (auto* f = std::get_if<Flags>(&r)) {
      m.flags = std::move(f->flags);
    } else if (auto* c = std::get_if<Condition>(&r)) {
      if (auto flags = permanent_flags(c->code)) m.permanent_flags = std::move(flags);
      if (auto v = code_number(c->code, "UIDVALIDITY")) m.uid_validity = v;
      if (auto v = code_number(c->code, "UIDNEXT")) m.uid_next = v;
    }
  });
  if (done.status != Condition::Status::ok) refused(done);
  m.read_only = code_arguments(done.code, "READ-ONLY").has_value();
  current_ = m;
  return m;
}

std::pair<Mailbox, Session::Reply> Session::select_and(std::string_view mailbox, std::string_view command) {
  const auto [select_tag, command_tag] = send_pair("SELECT " + quote(mailbox), command);
  std::optional<Error> refusal;
  Mailbox m;
  try {
    m = selected(select_tag);
  } catch (const Error& e) {
    if (!is_refusal(e)) throw;
    refusal = e;
  }
  Reply reply = answer(command_tag);
  if (refusal) throw *refusal;
  return {std::move(m), std::move(reply)};
}

void Session::fetch_each(std::string_view set, std::string_view items, const std::function<void(Fetch&)>& each) {
  until(send("FETCH " + std::string(set) + " " + std::string(items)), [&](Response& r) {
    if (auto* f = std::get_if<Fetch>(&r)) each(*f);
  });
}

void Session::uid_fetch_each(std::string_view set, std::string_view items,
                             const std::function<void(Fetch&)>& each) {
  until(send("UID FETCH " + std::string(set) + " " + std::string(items)), [&](Response& r) {
    if (auto* f = std::get_if<Fetch>(&r)) each(*f);
  });
}

std::vector<Fetch> Session::fetch(std::string_view set, std::string_view items) {
  std::vector<Fetch> out;
  fetch_each(set, items, [&](Fetch& f) { out.push_back(std::move(f)); });
  return out;
}

std::vector<Fetch> Session::uid_fetch(std::string_view set, std::string_view items) {
  std::vector<Fetch> out;
  uid_fetch_each(set, items, [&](Fetch& f) { out.push_back(std::move(f)); });
  return out;
}

void Session::uid_store(std::string_view set, std::string_view items) {
  call("UID STORE " + std::string(set) + " " + std::string(items));
}

std::vector<uint32_t> Session::uid_search(std::string_view criteria) {
  std::vector<uint32_t> out;
  Condition done = until(send("UID SEARCH " + std::string(criteria)), [&](Response& r) {
    if (auto* s = std::get_if<Search>(&r)) out.insert(out.end(), s->numbers.begin(), s->numbers.end());
  });
  if (done.status != Condition::Status::ok) refused(done);
  return out;
}

Condition Session::uid_move(std::string_view set, std::string_view mailbox) {
  Reply reply = call("UID MOVE " + std::string(set) + " " + quote(mailbox));
  for (auto& r : reply.data)
    if (auto* c = std::get_if<Condition>(&r))
      if (code_arguments(c->code, "COPYUID")) return std::move(*c);
  return reply.done;
}

Condition Session::uid_copy(std::string_view set, std::string_view mailbox) {
  return call("UID COPY " + std::string(set) + " " + quote(mailbox)).done;
}

Condition Session::expunge() { return call("EXPUNGE").done; }

Condition Session::uid_expunge(std::string_view set) { return call("UID EXPUNGE " + std::string(set)).done; }

std::vector<List> Session::list(std::string_view reference, std::string_view pattern) {
  std::vector<List> out;
  until(send("LIST " + quote(reference) + " " + std::string(pattern)), [&](Response& r) {
    if (auto* l = std::get_if<List>(&r)) out.push_back(std::move(*l));
  });
  return out;
}

void Session::create(std::string_view mailbox) { call("CREATE " + quote(mailbox)); }
void Session::remove(std::string_view mailbox) { call("DELETE " + quote(mailbox)); }
void Session::rename(std::string_view from, std::string_view to) {
  call("RENAME " + quote(from) + " " + quote(to));
}
void Session::subscribe(std::string_view mailbox) { call("SUBSCRIBE " + quote(mailbox)); }
void Session::unsubscribe(std::string_view mailbox) { call("UNSUBSCRIBE " + quote(mailbox)); }

std::vector<Status> Session::status(std::string_view mailbox, std::string_view items) {
  std::vector<Status> out;
  const std::string tag = send("STATUS " + quote(mailbox) + " " + std::string(items));
  Condition done = until(tag, [&](Response& r) {
    if (auto* s = std::get_if<Status>(&r)) out.push_back(std::move(*s));
  });
  if (done.status != Condition::Status::ok) refused(done);
  return out;
}

void Session::append(std::string_view mailbox, std::string_view flags, std::string_view message) {
  std::string command = "APPEND " + quote(mailbox);
  if (!flags.empty()) command.append(" ").append(flags);
  // An answer OK in place of the go-ahead accepted it without the
  // literal: not ours to judge.
  Reply reply = run(command, message);
  if (reply.done.status != Condition::Status::ok) refused(reply.done);
}

namespace {

// The names of an untagged CAPABILITY of `reply`, or of its answer's code.
std::optional<std::vector<std::string>> named_capabilities(const Session::Reply& reply) {
  std::optional<std::vector<std::string>> out;
  for (const Response& r : reply.data) {
    if (auto* c = std::get_if<Capability>(&r)) {
      if (!out) out.emplace();
      out->insert(out->end(), c->names.begin(), c->names.end());
    }
  }
  const std::optional<std::string_view> args = code_arguments(reply.done.code, "CAPABILITY");
  if (!out && args && !args->empty()) {
    out.emplace();
    for (std::string_view w : text::words(*args)) out->emplace_back(w);
  }
  return out;
}

}  // namespace

std::vector<std::string> Session::capabilities() {
  std::vector<std::string> out = named_capabilities(call("CAPABILITY")).value_or(std::vector<std::string>{});
  capabilities_ = out;
  return out;
}

bool Session::supports(std::string_view name) {
  if (!capabilities_) capabilities();
  return has(*capabilities_, name);
}

void Session::learn(const Reply& reply) {
  if (auto names = named_capabilities(reply)) capabilities_ = std::move(names);
}

const Namespaces& Session::namespaces() {
  if (namespaces_) return *namespaces_;
  Namespaces out;
  if (supports("NAMESPACE")) {
    Reply reply = run("NAMESPACE");
    if (reply.done.status == Condition::Status::ok) {
      for (Response& r : reply.data)
        if (auto* n = std::get_if<Namespaces>(&r)) out = std::move(*n);
    }
  }
  namespaces_ = std::move(out);
  return *namespaces_;
}

void Session::noop() { run("NOOP"); }

void Session::logout() { call("LOGOUT"); }

void Session::sign_out() {
  try {
    set_deadline(std::chrono::steady_clock::now() + logout_wait);
    logout();
  } catch (const Error&) {
  }
  close();
}

}  // namespace corvelline::imap
