#include "common/maildir.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "rig_util.hpp"

namespace bench {

std::string list_message(size_t i) {
  std::string n = std::to_string(i + 1);
  std::string m;
  m += "Return-Path: <sender" + n + "@example.org>\r\n";
  m += "Received: from relay.example.org (relay.example.org [192.0.2.7]) by mx.example.net with ESMTPS id " + n +
       "\r\n\tfor <bob@example.net>; Mon, 2 Mar 2026 10:00:00 +0000\r\n";
  m += "Received: from app.example.org by relay.example.org with ESMTP; Mon, 2 Mar 2026 09:59:58 +0000\r\n";
  m += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=mail; h=from:to:subject:date;\r\n"
       "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBi\r\n"
       "\tdXQgaXQgaGFzIHRoZSBsZW5ndGggb2Ygb25lIGFuZCBpdCBpcyBoZXJlIHRvIGJlIHBhcnNlZCBhbmQgc2tpcHBlZA==\r\n";
  m += "From: \"Sender " + n + "\" <sender" + n + "@example.org>\r\n";
  m += "To: Bob Example <bob@example.net>, team@example.net\r\n";
  m += "Cc: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.de>\r\n";
  m += "Subject: =?UTF-8?B?" + std::string("UmU6IFF1YXJ0ZXJseSByZXBvcnQg4oCUIGRyYWZ0") + "?= " + n + "\r\n";
  m += "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\n";
  m += "Message-ID: <" + n + ".abcdef@example.org>\r\n";
  m += "References: <1.abcdef@example.org> <2.abcdef@example.org>\r\n";
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
  m += "X-Mailer: Example Mailer 4.2\r\nList-Id: <team.example.net>\r\n";
  m += "\r\nHello,\r\n\r\nthe numbers are in.\r\n";
  return m;
}

// Rig::seed's way, with file names that end in the message's number. Dovecot keeps a maildir's file names in a hash table
// keyed by an ELF hash of the name; rig::seed's names share their second
// and end in the same ".rig", so 100,000 of them fall into about 11,000
// buckets and every SELECT of the folder spends some ten seconds of CPU
// re-reading dovecot-uidlist. Names written by Dovecot itself spread well,
// and so do these.
void write_maildir(const std::string& dir, size_t count, const std::function<std::string(size_t)>& message) {
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    std::filesystem::create_directories(dir + sub);
    rig::util::give_to_mail_user(dir + sub);
  }
  const long long second = std::time(nullptr);
  for (size_t i = 0; i < count; ++i) {
    char name[128];
    // UIDs follow the order of the names: same second, then M<number>.
    std::snprintf(name, sizeof name, "/cur/%lld.M%07zuP%d.bench%zu:2,", second, i, int(getpid()), i);
    const std::string path = dir + name;
    const std::string data = message(i);
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    rig::util::give_to_mail_user(path);
  }
}

std::string doveadm(std::vector<std::string> args) {
  args.insert(args.begin(), {"doveadm", "-c", rig::util::env("dovecot_conf")});
  std::string out = rig::util::run_ok(args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace bench
