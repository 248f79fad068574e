// The IMAP commands a rig user's sessions sent, without the time stamps
// Dovecot's raw log may put in front of each line.
#pragma once

#include <cctype>
#include <string>

#include "rig.hpp"

inline std::string sent(const rig::User& user) {
  const std::string raw = rig::recorded_commands(user);
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find('\n', pos);
    end = end == std::string::npos ? raw.size() : end + 1;
    size_t i = pos;
    while (i < end && (std::isdigit(static_cast<unsigned char>(raw[i])) || raw[i] == '.')) ++i;
    if (i > pos && i < end && raw[i] == ' ') pos = i + 1;
    out.append(raw, pos, end - pos);
    pos = end;
  }
  return out;
}
