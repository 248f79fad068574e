// The server responses our IMAP client understands (RFC 3501 §7), as typed
// values. Texts keep the server's bytes: flags and attributes are as sent
// (compare them with `text::iequals_ascii`), mailbox names with the quoting
// undone and INBOX in any letter case reported as "INBOX" (§5.1), modified
// UTF-7 not decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvelline::imap {

// A status response (§7.1): tagged, or untagged with an empty `tag`.
struct Condition {
  enum class Status { ok, no, bad, preauth, bye };
  std::string tag;
  Status status = Status::ok;
  std::string code;  // the response code between [ ] as sent ("PERMANENTFLAGS (\Seen)"), or ""
  std::string text;  // the human-readable text

  // "[code] text", or the text alone without a code.
  std::string describe() const;
};

// "+ text" (§7.5): the server waits for the rest of a command.
struct Continuation {
  std::string text;
};

// "* CAPABILITY ..." (§7.2.1).
struct Capability {
  std::vector<std::string> names;
};

// "* LIST (attributes) delimiter name" (§7.2.2).
struct List {
  std::vector<std::string> attributes;  // "\Noselect", "\Sent", ... as sent
  std::string delimiter;                // one character, or "" for NIL
  std::string name;
};

// "* STATUS name (ITEM n ...)" (§7.2.4).
struct Status {
  std::string mailbox;
  std::vector<std::pair<std::string, uint64_t>> items;  // item names upper-cased

  std::optional<uint64_t> get(std::string_view item) const;
};

// "* SEARCH n ..." (§7.2.5).
struct Search {
  std::vector<uint32_t> numbers;
};

// "* FLAGS (...)" (§7.2.6).
struct Flags {
  std::vector<std::string> flags;
};

// "* n EXISTS" (§7.3.1).
struct Exists {
  uint32_t count = 0;
};

// One body section of a FETCH response: BODY[section]<origin> (§7.4.2).
// RFC822, RFC822.HEADER and RFC822.TEXT come as the sections "", "HEADER"
// and "TEXT".
struct Section {
  std::string name;  // the section text between [ ] as sent, e.g. "HEADER"
  std::optional<uint32_t> origin;
  std::optional<std::string> data;  // nullopt for NIL
};

// "* n FETCH (...)" (§7.4.2), with the items we use; other items are skipped.
struct Fetch {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<uint32_t> size;  // RFC822.SIZE
  std::optional<uint64_t> modseq;  // MODSEQ (n), RFC 7162 §3.1.4
  std::vector<Section> sections;
  // From BODYSTRUCTURE (§7.4.2): the charset parameter of the message's
  // first text/plain part that is no attachment, else of its first
  // text/html part (an attached message is not looked into); "" when
  // neither names one.
  std::optional<std::string> text_charset;
  // From BODYSTRUCTURE too: the charset parameter of the first text/html
  // part that is no attachment; "" when it names none.
  std::optional<std::string> html_charset;

  // The data of the first section named `name` (ASCII case ignored), or
  // null when there is none or it is NIL.
  const std::string* section(std::string_view name) const;
};

// One namespace (RFC 2342 §5): the prefix of its mailbox names and its
// hierarchy delimiter ("" for NIL).
struct Namespace {
  std::string prefix;
  std::string delimiter;
};

// "* NAMESPACE personal others shared" (RFC 2342 §5): the user's own
// namespaces, other users' and the shared ones; a group the server answers
// NIL is empty.
struct Namespaces {
  std::vector<Namespace> personal, others, shared;
};

// Any other response, by its first line (without CRLF); callers skip it.
struct Other {
  std::string line;
};

// Whether `list` (flags, or LIST attributes) holds `name`, ASCII letter case
// ignored as IMAP compares flags and attributes.
bool has(const std::vector<std::string>& list, std::string_view name);

// What follows the name of response code `code` when that name is `name`
// (ASCII letter case ignored): "(\Seen \*)" for "PERMANENTFLAGS (\Seen \*)",
// "" for a code that is the name alone; nothing for a code of another name.
std::optional<std::string_view> code_arguments(std::string_view code, std::string_view name);

using Response =
    std::variant<Condition, Continuation, Capability, List, Status, Search, Flags, Exists, Fetch, Namespaces, Other>;

}  // namespace corvelline::imap
