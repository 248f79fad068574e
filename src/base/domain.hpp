// Domain names as the resolver and the certificate check take them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelline::domain {

// The ASCII form of a domain name (IDNA 2008 with the UTS #46 mapping, as
// browsers look names up: letter case folded, NFC): a name that is ASCII
// already as it is, any other with each label in Unicode as its A-label
// ("mail.bücher.example" is "mail.xn--bcher-kva.example"). Nothing when it
// is not valid UTF-8 or IDNA refuses it.
std::optional<std::string> ascii(std::string_view name);

}  // namespace corvelline::domain
