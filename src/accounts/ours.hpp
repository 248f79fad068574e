// The maker's own mail service: its one host and its mail domains.
//
// The provider directory, the password service and anything else that needs
// to know the maker's service read these values from here and nowhere else.
#pragma once

#include <array>
#include <string_view>

namespace corvelline::accounts::ours {

// Serves IMAP, SMTP submission and the in-app password change.
inline constexpr std::string_view host = "mail.brackenlode.example";

// The mail domains of the service, lower case.
inline constexpr std::array<std::string_view, 5> domains{
    "brackenlode.example", "pellmore.example", "corvelline.example", "pellmore-mail.example", "lode.example",
};

}  // namespace corvelline::accounts::ours
