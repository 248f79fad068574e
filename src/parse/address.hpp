// Address headers (From, To, Cc, Reply-To) as GMime reads them, turned into
// `Person` lists.
#pragma once

#include <gmime/gmime.h>

#include <vector>

#include "parse/records.hpp"

namespace corvelline::parse {

// Every mailbox of `header` in order, groups flattened (members of each group
// in turn, group names dropped); a missing name or address is "". A null or
// empty header gives an empty list.
std::vector<Person> people(InternetAddressList* header);

// The first of `people(header)`, or a Person with two empty texts.
Person first(InternetAddressList* header);

}  // namespace corvelline::parse
