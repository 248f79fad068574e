// Address headers (From, To, Cc, Reply-To) as GMime reads them, turned into
// `Person` lists.
#pragma once

#include <gmime/gmime.h>

#include <string_view>
#include <vector>

#include "parse/charset.hpp"
#include "parse/records.hpp"

namespace corvelline::parse {

// Every mailbox of `header` in order, groups flattened (members of each group
// in turn, group names dropped); a missing name or address is "". Control
// characters in a name are blanks (parse/controls.hpp); an address's domain
// is shown as parse/domain.hpp says (lookalike labels in ASCII form). A null
// or empty header gives an empty list.
std::vector<Person> people(InternetAddressList* header);

// The first of `mailboxes` (the From of a message), or a Person with two
// empty texts.
Person first(std::vector<Person> mailboxes);

// The mailboxes of one raw address-list value (folded, encoded words as
// written), as `people` gives them: the raw bytes as UTF-8 when valid, else
// all as windows-1252 (parse/charset.hpp), the encoded words read as
// parse/words.hpp says, the list by GMime's address parser.
std::vector<Person> address_list(std::string_view raw);

// The address headers of a message, each every mailbox of all its headers.
struct Addresses {
  std::vector<Person> from, to, cc, reply_to;
};

// The From, To, Cc and Reply-To of `m`, a message `read_message` read, as
// GMime's message reads them (every header of a name in turn; of a list it
// cannot read whole, what it read before the fault), with encoded words read
// as in `address_list` and raw bytes as parse/charset.hpp's `header_bytes`
// reads them under the charset the message declares, `declared` (the names
// of a header it read held in stored order when it is a visual charset).
Addresses addresses(GMimeMessage* m, const Encoding* declared);

}  // namespace corvelline::parse
