// Writing header fields of outgoing mail: RFC 2047 encoded words, display
// names, RFC 2231 parameters, media types and folding (RFC 5322 sections
// 2.1.1 and 2.2.3). Every result is ASCII.
//
// Line limits of everything written here: a line breaks before a blank so
// that it stays within 78 characters, and within 76 when it holds an encoded
// word (RFC 2047 section 2). Only a token that the syntax does not let us
// split or encode (an address in angle brackets, a message id) may stand
// alone on a longer line; no token the writers make passes 998 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/address.hpp"

namespace corvelline::smtp {

// Lays out one header field: "Name: ", then tokens, each after the blanks
// (`gap`) that separate it from the one before. A line breaks before a
// non-empty gap when the token would not fit on it; a token is never split.
class FieldWriter {
 public:
  explicit FieldWriter(std::string_view name);

  void token(std::string_view gap, std::string_view token);

  // UTF-8 `text` as Base64 encoded words, each filling what is left of its
  // line and holding whole characters; successive words are separated by a
  // blank, so a reader joins them without it (RFC 2047 section 6.2).
  void encoded(std::string_view gap, std::string_view text);

  // Whether `token` after `gap` fits here, or on a new line when the line
  // can break before it.
  bool fits(std::string_view gap, std::string_view token) const;

  // The field with its CR LF.
  std::string finish(std::string_view trailing = {}) &&;

 private:
  size_t column() const { return out_.size() - line_start_; }
  size_t limit(bool encoded) const { return encoded || line_encoded_ ? 76 : 78; }
  void place(std::string_view gap, size_t size, bool encoded);
  void fold();

  std::string out_;
  size_t line_start_ = 0;
  bool line_encoded_ = false;
  bool line_used_ = false;  // a token stands on the current line
};

// Unstructured text (RFC 2047 section 5 (1)): words with bytes outside
// printable ASCII, or that could be read as encoded words, become UTF-8
// encoded words of at most 75 characters; adjacent such words share them.
// The unfolded form; `text_line` writes the field.
std::string encode_text(std::string_view text);

// A display name: atoms as they are, other ASCII as one quoted string, a
// name with anything else as encoded words (RFC 2047 section 5 (3)). The
// unfolded form; `mailboxes_line` writes the field.
std::string encode_phrase(std::string_view name);

// `name <address>`, or the bare address when the mailbox has no name.
std::string mailbox_text(const Mailbox& m);

// "Name: text" folded: words as `encode_text` writes them, and also every
// word too long to fit on a line as encoded words over several lines.
std::string text_line(std::string_view name, std::string_view text);

// A field of message ids (In-Reply-To, References) written as given:
// folded between the ids, each id whole on its line (RFC 5322 section 3.6.4
// has no folding inside one). Non-ASCII words, and a word that would pass
// 998 characters, become encoded words as in `text_line`.
std::string ids_line(std::string_view name, std::string_view value);

// "Name: mailbox, mailbox" folded between words; a display name that would
// not fit on a line goes out as encoded words.
std::string mailboxes_line(std::string_view name, const std::vector<Mailbox>& mailboxes);

// "attachment" with the filename parameter: a quoted string when the name
// is printable ASCII without quotes or backslashes and fits on a line, else
// the RFC 2231 form in UTF-8, split into numbered sections that each fit.
std::string attachment_disposition(std::string_view filename);

// `text` when it is a media type (type "/" subtype, then parameters of
// tokens or quoted strings; RFC 2045 section 5.1; names of at most 127
// characters, RFC 6838 section 4.2), written as "type/subtype; name=value".
// A parameter too long for a line is written in RFC 2231 sections. Nothing
// when `text` is not a media type.
std::optional<std::string> media_type(std::string_view text);

// "Name: value" with CR LF, folded before blanks (never inside a quoted
// string) so that lines stay within 78 characters where a blank allows.
std::string header_line(std::string_view name, std::string_view value);

}  // namespace corvelline::smtp
