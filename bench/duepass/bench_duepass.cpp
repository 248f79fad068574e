// The bytes of one due pass (`run_due`) that finds nothing due, counted at
// a relay in front of the rig's Dovecot, beside what a bare client reads to
// learn the same:
//   run_due:     Dispatcher::call("run_due") on a warm pooled session: the
//                folder list, the Scheduled pass and the Snoozed pass;
//   bare flags:  on a signed-in connection through its own relay, LIST,
//                then SELECT and UID FETCH 1:* (UID FLAGS) of Scheduled and
//                of Snoozed: the least any pass reads;
//   bare whole:  the same with the whole scheduled messages and the
//                snoozed ones' header blocks, as passes used to read them.
// Shapes: Scheduled holds one message of 7 MB and 20 small ones, all due
// next week; Snoozed holds `BENCH_SNOOZED` (1,000) messages with header
// blocks of about 1.3 KB, due next week. Bytes are those relayed from the
// server, TLS records included; each is the median of the rounds.
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_duepass.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/store.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "common/bench.hpp"
#include "imap/connect.hpp"
#include "imap/pool.hpp"
#include "proxy.hpp"
#include "rig.hpp"
#include "rig_util.hpp"
#include "schedule/clock.hpp"

using namespace corvelline;

namespace {

std::string header_block(const std::string& subject) {
  std::string m = "Received: from relay.example.org (relay.example.org [192.0.2.7]) by mx.example.net with ESMTPS\r\n"
                  "\tfor <bob@example.net>; Mon, 2 Mar 2026 10:00:00 +0000\r\n";
  m += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=mail; h=from:to:subject:date;\r\n"
       "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=; b=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBi\r\n"
       "\tdXQgaXQgaXMgYXMgbG9uZyBhcyBvbmUgd291bGQgYmUgZm9yIGEgc2lnbmVkIG1lc3NhZ2UgaGVyZQ==\r\n";
  m += "From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: " + subject + "\r\n";
  m += "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n";
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
  while (m.size() < 1300) m += "X-Filler: " + std::string(60, 'f') + "\r\n";
  return m;
}

}  // namespace

int main() {
  const std::filesystem::path config = bench::start("due");
  setenv("HOME", config.c_str(), 1);
  const int rounds = bench::setting("BENCH_ROUNDS", 5);
  const int snoozed = bench::setting("BENCH_SNOOZED", 1000);
  const int64_t next_week = schedule::now() + 7 * 86400;
  rig::User user = rig::new_user();

  accounts::Account a;
  a.id = "bench";
  a.email = user.name + "@example.org";
  a.username = user.name;
  a.imap_host = rig::host;
  a.imap_port = rig::imap_tls_port();
  a.smtp_host = rig::host;
  a.smtp_port = 1;
  {
    imap::Session s = imap::connect(a, user.password);
    for (const char* f : {"Scheduled", "Snoozed"}) s.create(f);
    const std::string lines = "X-Corvelline-Send-At: " + std::to_string(next_week) + "\r\nX-Corvelline-Rcpt: bob@example.net\r\n";
    std::string big;
    while (big.size() < 7 * 1024 * 1024) big += std::string(76, 'x') + "\r\n";
    s.append("Scheduled", "(\\Seen)", lines + header_block("big") + "\r\n" + big);
    for (int i = 0; i < 20; ++i)
      s.append("Scheduled", "(\\Seen)", lines + header_block("small" + std::to_string(i)) + "\r\nHello.\r\n");
    const std::string wake = "(\\Seen $SnoozedUntil" + std::to_string(next_week) + ")";
    for (int i = 0; i < snoozed; ++i) s.append("Snoozed", wake, header_block("s" + std::to_string(i)) + "\r\nHello.\r\n");
    s.logout();
  }

  testing::Relay program_relay(rig::imap_tls_port());
  a.imap_port = program_relay.port();
  accounts::upsert(a, user.password);
  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  auto run_due = [&] {
    const Json due = bench::call(dispatcher, "run_due", Json{{"account", "bench"}});
    if (due.value("sent", 1) != 0 || due.value("woke", 1) != 0) bench::die("run_due: " + due.dump());
  };

  testing::Relay bare_relay(rig::imap_tls_port());
  accounts::Account b = a;
  b.imap_port = bare_relay.port();
  imap::Session bare = imap::connect(b, user.password);
  auto bare_pass = [&](const char* scheduled_items, const char* snoozed_items) {
    bare.noop();
    bare.list("", "*");
    bare.select("Scheduled");
    bare.uid_fetch("1:*", scheduled_items);
    bare.select("Snoozed");
    bare.uid_fetch("1:*", snoozed_items);
  };

  run_due();  // the folder list settles, the session is pooled
  std::vector<double> program, flags, whole;
  for (int r = 0; r < rounds; ++r) {
    uint64_t at = program_relay.bytes_from_server();
    run_due();
    program.push_back(double(program_relay.bytes_from_server() - at));
    at = bare_relay.bytes_from_server();
    bare_pass("(UID FLAGS)", "(UID FLAGS)");
    flags.push_back(double(bare_relay.bytes_from_server() - at));
    at = bare_relay.bytes_from_server();
    bare_pass("(UID FLAGS BODY.PEEK[])", "(UID FLAGS BODY.PEEK[HEADER])");
    whole.push_back(double(bare_relay.bytes_from_server() - at));
  }
  bare.logout();
  std::filesystem::remove_all(config);

  std::printf("scheduled: 1 of 7 MB and 20 small; snoozed: %d; %d rounds, medians of the bytes from the server\n\n",
              snoozed, rounds);
  std::printf("| run_due KB | bare flags KB | bare whole KB | run_due / bare flags |\n|---|---|---|---|\n");
  std::printf("| %.1f | %.1f | %.1f | %.2f |\n", bench::median(program) / 1024.0, bench::median(flags) / 1024.0,
              bench::median(whole) / 1024.0, bench::median(program) / bench::median(flags));
  return 0;
}
