// Who the program is: the one place for its name, version and identifier.
#pragma once

#include <string_view>

namespace corvelline::shell::identity {

inline constexpr std::string_view product_name = "Corvelline";
inline constexpr std::string_view version = "0.1.2";
inline constexpr int version_major = 0;
inline constexpr int version_minor = 1;
inline constexpr int version_patch = 2;
inline constexpr std::string_view identifier = "com.brackenlode.corvelline";
inline constexpr std::string_view package_name = "corvelline";
inline constexpr std::string_view description =
    "Corvelline - a desktop e-mail app for any IMAP, POP3 and SMTP service";
inline constexpr std::string_view author = "Brackenlode";

}  // namespace corvelline::shell::identity
