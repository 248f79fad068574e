#include "smtp/client.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "net/stream.hpp"
#include "net/tcp.hpp"
#include "smtp/address.hpp"
#include "smtp/base64.hpp"
#include "smtp/reply.hpp"

namespace corvelline::smtp {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(std::string kind, std::string cause) {
  if (cause.empty()) throw Error(std::move(kind));
  throw Error(std::move(cause)).context(std::move(kind));
}

[[noreturn]] void internal(std::string cause) { fail("internal client error", std::move(cause)); }

// A reply of a class the step did not want: 4xx and 5xx carry the server's
// text; anything else cannot be understood here.
[[noreturn]] void refused(const Reply& r) {
  std::string code = std::to_string(r.code);
  if (r.transient()) fail("transient error (" + code + ")", r.text());
  if (r.permanent()) fail("permanent error (" + code + ")", r.text());
  fail("response error", "unexpected reply code " + code);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string host_name() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) == 0 && buf[0]) {
    std::string name = buf;
    bool plain = true;
    for (char c : name)
      if (c <= 0x20 || c >= 0x7f) plain = false;
    if (plain) return name;
  }
  return "[127.0.0.1]";
}

// The EHLO keywords (upper case) with their parameters.
struct Extensions {
  std::map<std::string, std::vector<std::string>> map;

  explicit Extensions(const Reply& ehlo) {
    for (size_t i = 1; i < ehlo.lines.size(); ++i) {
      std::istringstream words(ehlo.lines[i]);
      std::string keyword, param;
      if (!(words >> keyword)) continue;
      keyword = upper(keyword);
      std::vector<std::string> params;
      // An old form some servers still send: "AUTH=LOGIN PLAIN".
      if (keyword.rfind("AUTH=", 0) == 0) {
        params.push_back(keyword.substr(5));
        keyword = "AUTH";
      }
      while (words >> param) params.push_back(upper(param));
      auto& all = map[keyword];
      all.insert(all.end(), params.begin(), params.end());
    }
  }

  bool has(const std::string& keyword) const { return map.count(keyword) > 0; }

  bool offers_auth(const std::string& mechanism) const {
    auto it = map.find("AUTH");
    if (it == map.end()) return false;
    for (const auto& m : it->second)
      if (m == mechanism) return true;
    return false;
  }
};

class Session {
 public:
  Session(const Client& client, net::Stream stream, Clock::time_point deadline)
      : client_(client), stream_(std::move(stream)), deadline_(deadline) {}

  // `limit`, cut to what is left of the whole delivery.
  std::chrono::milliseconds within(std::chrono::milliseconds limit) const {
    if (deadline_ == Clock::time_point::max()) return limit;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) fail("network error", "Connection timed out");
    return std::min(limit, left);
  }

  void send(std::string_view line) {
    const auto wait = within(client_.reply_wait);
    try {
      stream_.set_wait(wait);
      stream_.write(line);
    } catch (const Error& e) {
      fail("network error", e.message());
    }
  }

  Reply read(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + within(limit);
    while (true) {
      std::optional<Reply> r;
      try {
        r = reader_.next();
      } catch (const Error& e) {
        fail("response error", e.message());
      }
      if (r) return std::move(*r);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) fail("network error", "Connection timed out");
      char buf[4096];
      size_t n = 0;
      try {
        stream_.set_wait(left);
        n = stream_.read(buf, sizeof buf);
      } catch (const Error& e) {
        fail("network error", e.message());
      }
      if (n == 0) fail("response error", "incomplete response");
      reader_.feed(std::string_view(buf, n));
    }
  }

  Reply command(std::string_view line) {
    send(std::string(line) + "\r\n");
    return read(client_.reply_wait);
  }

  // A command whose reply must be 2xx.
  Reply expect_ok(std::string_view line) {
    Reply r = command(line);
    if (!r.positive()) refused(r);
    return r;
  }

  void secure(const net::Tls& tls, const std::string& host) {
    reader_.clear();
    const auto wait = within(client_.reply_wait);
    try {
      stream_.set_wait(wait);
      stream_.secure(tls, host);
    } catch (const Error& e) {
      fail("Connection error", e.message());
    }
  }

  // The reply to QUIT is read only so that the server sees an orderly end.
  void quit() {
    try {
      send("QUIT\r\n");
      read(std::min<std::chrono::milliseconds>(client_.reply_wait, std::chrono::seconds(5)));
    } catch (const Error&) {
    }
    stream_.close();
  }

  void close() { stream_.close(); }

  const Client& client_;
  net::Stream stream_;
  ReplyReader reader_;
  Clock::time_point deadline_;
};

// RFC 4954 section 4: answers each 334 challenge in turn; a server that
// asks for more than `answers` holds gets none.
void authenticate(Session& s, const std::string& command, const std::vector<std::string>& answers) {
  Reply r = s.command(command);
  size_t used = 0;
  while (r.code == 334) {
    if (used == answers.size()) internal("Unexpected number of challenges");
    r = s.command(answers[used++]);
  }
  if (!r.positive()) refused(r);
}

}  // namespace

Client::Client(std::string host, uint16_t port, accounts::Security security, net::Tls tls, std::string user,
               std::string password)
    : host_(std::move(host)),
      port_(port),
      security_(security),
      tls_(std::move(tls)),
      user_(std::move(user)),
      password_(std::move(password)),
      hello_(host_name()) {}

void dot_stuff(std::string_view bytes, const std::function<void(std::string_view)>& out) {
  constexpr size_t piece = 64 * 1024;
  std::string buf;
  buf.reserve(piece + 8);
  bool line_start = true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (line_start && c == '.') buf += '.';
    line_start = false;
    if (c == '\r' || c == '\n') {
      buf += "\r\n";
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      line_start = true;
    } else {
      buf += c;
    }
    if (buf.size() >= piece) {
      out(buf);
      buf.clear();
    }
  }
  if (!line_start) buf += "\r\n";
  buf += ".\r\n";
  out(buf);
}

std::string dot_stuffed(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64 + 8);
  dot_stuff(bytes, [&](std::string_view piece) { out += piece; });
  return out;
}

void Client::deliver(const Envelope& envelope, std::string_view bytes, Outcome* outcome) const {
  Outcome ignored;
  Outcome& said = outcome ? *outcome : ignored;
  said = Outcome::not_taken;
  // Refusals of this message itself, as opposed to the server or the
  // account: they would come again at every try.
  auto for_good = [&](auto&& refuse) {
    said = Outcome::refused;
    refuse();
  };
  // A failure about one address names it: among many recipients the user
  // could not tell which one it was.
  const std::string* non_ascii = nullptr;
  auto check = [&](const std::string& address) {
    if (!envelope_address(address))
      for_good([&] { internal("envelope address contains characters that cannot be sent: " + address); });
    if (!non_ascii && !text::is_ascii(address)) non_ascii = &address;
  };
  check(envelope.from);
  for (const auto& to : envelope.to) check(to);

  const auto deadline = limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();
  net::Reach reach = net::outgoing;
  if (limit.count() > 0) reach.whole = limit;
  net::Stream stream;
  try {
    stream = net::tcp(host_, port_, reach);
  } catch (const Error& e) {
    fail("Connection error", e.message());
  }
  Session s(*this, std::move(stream), deadline);
  try {
    if (security_ == accounts::Security::tls) s.secure(tls_, host_);
    Reply greeting = s.read(reply_wait);
    if (!greeting.positive()) refused(greeting);

    Extensions ext(s.expect_ok("EHLO " + hello_));
    if (security_ == accounts::Security::starttls) {
      if (!ext.has("STARTTLS")) internal("STARTTLS is not supported on this server");
      s.expect_ok("STARTTLS");
      s.secure(tls_, host_);
      ext = Extensions(s.expect_ok("EHLO " + hello_));
    }

    if (ext.offers_auth("PLAIN")) {
      authenticate(s, "AUTH PLAIN " + base64(std::string(1, '\0') + user_ + '\0' + password_), {});
    } else if (ext.offers_auth("LOGIN")) {
      authenticate(s, "AUTH LOGIN", {base64(user_), base64(password_)});
    } else {
      internal("No compatible authentication mechanism was found");
    }

    // Signed in: from here a permanent refusal is about this message.
    auto answer = [&](const Reply& r) {
      if (r.permanent()) said = Outcome::refused;
      refused(r);
    };
    std::string mail = "MAIL FROM:<" + envelope.from + ">";
    if (non_ascii) {
      if (!ext.has("SMTPUTF8"))
        for_good([&] { internal("Envelope contains non-ascii chars but server does not support SMTPUTF8: " + *non_ascii); });
      mail += " SMTPUTF8";
    }
    if (!text::is_ascii(bytes)) {
      if (!ext.has("8BITMIME"))
        for_good([&] { internal("Message contains non-ascii chars but server does not support 8BITMIME"); });
      mail += " BODY=8BITMIME";
    }
    auto path = [&](const std::string& line, const std::string& refusal) {
      Reply r = s.command(line);
      if (r.positive()) return;
      try {
        answer(r);
      } catch (Error& e) {
        throw e.context(refusal);
      }
    };
    path(mail, "the server refused the sender " + envelope.from);
    for (const auto& to : envelope.to) path("RCPT TO:<" + to + ">", "the server refused " + to);
    Reply data = s.command("DATA");
    if (!data.intermediate()) answer(data);
    if (before_data) before_data();
    // Each piece goes out once the next is made, so that the last, which
    // holds the end of the data, is known: a failure before it leaves the
    // message certainly not taken.
    std::string piece;
    bool first = true;
    dot_stuff(bytes, [&](std::string_view next) {
      if (!first) s.send(piece);
      first = false;
      piece.assign(next);
    });
    if (before_end) before_end();
    said = Outcome::unconfirmed;
    s.send(piece);
    Reply done = s.read(data_end_wait);
    said = Outcome::not_taken;
    if (!done.positive()) answer(done);
  } catch (...) {
    s.close();
    throw;
  }
  s.quit();
}

}  // namespace corvelline::smtp
