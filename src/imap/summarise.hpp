// List rows from FETCH responses (RFC 3501 §7.4.2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imap/response.hpp"
#include "imap/session.hpp"
#include "parse/records.hpp"

namespace corvelline::imap {

// What every list and search fetches of a row: the header block with PEEK,
// so that listing never sets \Seen.
inline constexpr std::string_view row_items = "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])";

// The row of one FETCH response: `parse::summary` of its UID, BODY[HEADER]
// data, RFC822.SIZE (0 when absent), flags through `flag_name` and the
// charset of the first text part when it carries BODYSTRUCTURE. Nothing
// when the response carries no UID or no BODY[HEADER]: a server may report
// another client's flag changes as FETCH responses in the middle of ours
// (RFC 3501 §7.4.2), and those are not rows.
std::optional<parse::Summary> summarise(const Fetch& fetch);

// Whether the row of `fetch` needs its message's structure: its header
// block holds raw bytes that only the charset of a body part names
// (`parse::needs_part_charset`), as some mailers write a multipart message.
// Rare, so that only those rows cost the server a BODYSTRUCTURE.
bool needs_structure(const Fetch& fetch);

// Reads the sender, recipients and subject of the rows of `uids` in `rows`
// again, with their messages' structure (UID FETCH of `row_items` and
// BODYSTRUCTURE), so that their raw header bytes read in the charset of the
// first text part. Rows the server no longer gives stay as they were.
void restructure(Session& session, const std::vector<uint32_t>& uids, std::vector<parse::Summary>& rows);

// A flag as the server sent it, except that the six system flags of
// §2.3.2 come in the spelling \Seen, \Answered, \Flagged, \Deleted,
// \Draft, \Recent.
std::string flag_name(std::string_view flag);

// The sequence range start:end of one page: the `limit` messages (a limit
// of 0 counting as 2^32 - 1) that end `before` messages below the newest of
// `exists`. Nothing when `exists` is not above `before`.
std::optional<std::pair<uint32_t, uint32_t>> window(uint32_t exists, uint32_t before, uint32_t limit);

}  // namespace corvelline::imap
