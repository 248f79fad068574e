// The outgoing message: built from a draft and the sending account, then
// formatted to the bytes that are delivered and filed in Sent.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "smtp/draft.hpp"
#include "smtp/transfer.hpp"

namespace corvelline::accounts {
struct Account;
}

namespace corvelline::smtp {

// The SMTP envelope (RFC 5321 section 2.3.1): bare addresses only.
struct Envelope {
  std::string from;
  std::vector<std::string> to;  // To, then Cc, then Bcc, duplicates kept

  bool operator==(const Envelope&) const = default;
};

struct Leaf {
  std::vector<std::string> header;  // written lines: folded, each with its CR LF
  Body body;
};

struct Multipart {
  std::string kind;      // "alternative" or "mixed"
  std::string boundary;  // 40 letters and digits
  std::vector<std::variant<Leaf, Multipart>> children;
};

struct Message {
  std::vector<std::string> header;  // From ... Date as written lines; the top part adds Content-Type
  Multipart body;
  Envelope envelope;

  // The message as delivered (RFC 5322 with MIME, CR LF line breaks, ASCII
  // but for the 8bit bytes of an attached message, no line over 998
  // characters). The same message always gives the same
  // bytes.
  std::string format() const;

  // Appends the bytes of `format` to `out`, which grows once to its final
  // size.
  void format_to(std::string& out) const;
};

// What a build takes from outside: the clock and the boundary source.
struct Sources {
  std::function<std::time_t()> now;
  std::function<std::string()> boundary;
};

// 40 characters drawn at random from A-Z, a-z and 0-9.
std::string random_boundary();

// Builds the message of `draft` from `account` (its `name` and `email`).
// Throws `Error`: "add at least one recipient"; "not a valid address: {}"
// with the entry as received (cut short when long); the errors of
// `sender_address` for the account's email; "bad attachment data" over the Base64 decoder's
// text; "{field} cannot contain line breaks or NUL characters" for the
// account name, the subject, In-Reply-To or References.
Message build(const accounts::Account& account, const Draft& draft);
Message build(const accounts::Account& account, const Draft& draft, const Sources& sources);

// The same, taking the draft's texts over instead of copying them: an
// attachment's Base64 data becomes the attachment part's body as it is.
Message build(const accounts::Account& account, Draft&& draft);
Message build(const accounts::Account& account, Draft&& draft, const Sources& sources);

}  // namespace corvelline::smtp
