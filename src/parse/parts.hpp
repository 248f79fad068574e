// Which parts of a message GMime has read form its bodies and which are its
// attachments. GMime gives the MIME tree only; this is the designation the
// reader works from.
//
// The bodies, walking the tree in order:
// - A body candidate is a leaf part whose Content-Disposition is not
//   "attachment" and whose type is text/plain or text/html, or whose
//   Content-Type is missing or invalid (text/plain, RFC 2045 §5.2).
// - The first body candidate begins the bodies. After it, an inline piece
//   joins them: a body candidate without a file name (a `filename` or
//   `name` parameter) whose disposition is "inline" or missing, as mail
//   programs write text around a file put in the middle of it. Every other
//   part stays an attachment.
// - Of a multipart/alternative, the text body takes the first alternative
//   that is plain text alone, and the HTML body the first that holds HTML:
//   its pieces, plain ones included, in their order. Where that one holds
//   what cannot be shown (inline text of another type, a multipart nested
//   past the bound) and a plain alternative is there, the HTML body is the
//   plain one. The other alternatives are attachments.
// - In multipart/related the root part (the one named by `start`, else the
//   first) is walked as above; the others are attachments.
// - Every other multipart (mixed, signed, ...) gives its parts' pieces in
//   order.
// - A message/rfc822 part is one attachment; its own parts are not walked.
// - With only an HTML body, it is the text body too; with only a text body,
//   it is the HTML body too.
// - A multipart nested deeper than `max_depth` is one attachment; its own
//   parts are not walked.
//
// The attachment parts are all the parts the walk meets but multiparts
// walked through, in order, less the first piece of each body; the later
// pieces stay among them, so that a piece shown takes no other part's
// position.
#pragma once

#include <gmime/gmime.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "parse/charset.hpp"

namespace corvelline::parse {

struct Parts {
  GMimeObject* text = nullptr;  // the first text-body part, or none
  GMimeObject* html = nullptr;  // the first HTML-body part, or none
  std::vector<GMimeObject*> text_body;  // every text-body part, in order
  std::vector<GMimeObject*> html_body;  // every HTML-body part, in order
  std::vector<GMimeObject*> attachments;
};

inline constexpr int max_depth = 64;

// The designation for `m`. The pointers are lent: they live as long as `m`.
Parts designate(GMimeMessage* m);

// The charset raw header bytes of `m` are read in: the one its own
// Content-Type declares, else the first text body's, else the first HTML
// body's (parse/mime.hpp, `declared_charset`); null when none declares one
// that can be.
const Encoding* declared_charset(GMimeMessage* m, const Parts& parts);

// Whether `part` is text/html (ASCII case ignored).
bool is_html(GMimeObject* part);

// The attachment's type as "type/subtype": as GMime reads it; with the
// subtype "octet-stream" when the Content-Type has none; and
// "application/octet-stream" when the part has no Content-Type.
std::string mime_type(GMimeObject* part);

// The attachment's file name: the `filename` parameter of Content-Disposition
// when present, else the `name` parameter of Content-Type, else "attachment".
// Parameters as GMime decodes them (RFC 2231, RFC 2047; encoded words by the
// rule of parse/words.hpp), not trimmed; a NUL among the bytes of an
// extended value stays (parse/parameters.hpp); raw bytes read as
// parse/charset.hpp's `header_bytes` reads them under `declared`.
std::string file_name(GMimeObject* part, const Encoding* declared);

// The Content-ID with every leading and trailing "<" and ">" removed, or
// nothing when the part has no Content-ID header.
std::optional<std::string> content_id(GMimeObject* part);

}  // namespace corvelline::parse
