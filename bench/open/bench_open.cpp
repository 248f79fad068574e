// Opening a message of about 5 MB (a short text and a 3.7 MB PDF, Base64)
// on the rig's Dovecot through the dispatcher, beside a bare UID FETCH of the
// same message on a raw TLS connection with the folder selected:
//   open:       open_message (read mark set): the fetch through the session
//               pool, the reader's record, its JSON;
//   save:       save_attachment of the PDF into the Downloads folder;
//   bare fetch: UID FETCH n (UID BODY[]), the literal read whole.
// The measurements take turns round by round; medians count, and each
// round's time is set against the bare fetch of the same round. Three more
// rounds note how far the process's peak resident size rose above what it
// held before each (freed memory given back with malloc_trim first, then
// VmHWM reset through /proc/self/clear_refs).
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_open.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "accounts/store.hpp"
#include "base/base64.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "common/bench.hpp"
#include "imap/pool.hpp"
#include "rig.hpp"
#include "rig_proof/tls_client.hpp"

using namespace corvelline;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms;

namespace {

// BENCH_ROUNDS overrides the number of rounds.
const int rounds = bench::setting("BENCH_ROUNDS", 30);

// Runs `work` and gives its time in ms.
template <class F>
double timed(F&& work) {
  auto t = Clock::now();
  work();
  return ms(Clock::now() - t);
}

// Runs `work` once the memory freed before was given back, and gives how far
// the peak resident size rose above the resident size before it, in MB.
template <class F>
double peak_rise(F&& work) {
  const long before = bench::settle();
  work();
  return double(bench::status_kb("VmHWM:") - before) / 1024;
}

std::string message() {
  std::mt19937 random(7);
  std::string pdf(3'700'000, '\0');
  for (char& c : pdf) c = char(random());
  pdf.replace(0, 8, "%PDF-1.7");
  std::string encoded = base64(pdf);
  std::string body;
  for (size_t at = 0; at < encoded.size(); at += 76) body += encoded.substr(at, 76) + "\r\n";
  return "From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: the report\r\n"
         "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <report@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
         "Here is the report, as promised.\r\n\r\nAnn\r\n--b\r\nContent-Type: application/pdf; name=report.pdf\r\n"
         "Content-Disposition: attachment; filename=report.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         body + "--b--\r\n";
}

}  // namespace

int main() {
  const std::filesystem::path config = bench::start("open");
  setenv("HOME", config.c_str(), 1);  // the Downloads folder, where there is no other

  const rig::User user = rig::new_user();
  const std::string raw = message();
  const uint32_t uid = rig::append(user, "INBOX", raw);
  std::printf("message: %.2f MB\n", double(raw.size()) / 1e6);

  bench::save_account(user, accounts::Protocol::imap);

  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  auto call = [&](const std::string& name, const Json& args) { return bench::call(dispatcher, name, args); };
  auto open = [&] {
    Json full = call("open_message", {{"account", "bench"}, {"folder", "INBOX"}, {"uid", uid}, {"markRead", true}});
    if (full.at("attachments").size() != 1) die("open: no attachment");
  };
  auto save = [&] {
    std::filesystem::remove(call("save_attachment",
                                 {{"account", "bench"}, {"folder", "INBOX"}, {"uid", uid}, {"index", 0}})
                                .get<std::string>());
  };

  proof::Conn bare(rig::host, rig::imap_tls_port(), true);
  bare.line();
  bare.send("b0 LOGIN " + user.name + " " + user.password + "\r\n");
  bare.until("b0 ");
  bare.send("b1 SELECT INBOX\r\n");
  bare.until("b1 ");
  auto fetch = [&] {
    bare.send("b2 UID FETCH " + std::to_string(uid) + " (UID BODY[])\r\n");
    const std::string head = bare.line();
    const size_t brace = head.rfind('{');
    if (brace == std::string::npos) die("bare: " + head);
    const size_t size = std::stoul(head.substr(brace + 1));
    if (bare.bytes(size).size() != size) die("bare: short literal");
    if (bare.until("b2 ").find("b2 OK") == std::string::npos) die("bare: fetch failed");
  };

  open();  // the session, the server's caches and the first parse set up
  save();
  fetch();
  std::vector<double> open_ms, save_ms, fetch_ms;
  for (int r = 0; r < rounds; ++r) {
    open_ms.push_back(timed(open));
    fetch_ms.push_back(timed(fetch));
    save_ms.push_back(timed(save));
  }
  double open_mb = 0, save_mb = 0, fetch_mb = 0;
  for (int r = 0; r < 3; ++r) {
    open_mb = std::max(open_mb, peak_rise(open));
    fetch_mb = std::max(fetch_mb, peak_rise(fetch));
    save_mb = std::max(save_mb, peak_rise(save));
  }

  // Each round's time over the bare fetch of the same round, whose machine
  // load they share.
  auto per_round = [&](const std::vector<double>& t) {
    std::vector<double> ratios;
    for (size_t r = 0; r < t.size(); ++r) ratios.push_back(t[r] / fetch_ms[r]);
    return median(ratios);
  };
  std::printf("\nmedians of %d rounds; peak rise: the largest of 3 more\n", rounds);
  std::printf("%-26s %9s %9s %14s\n", "", "ms", "/ fetch", "peak rise MB");
  auto row = [&](const char* what, const std::vector<double>& t, double m) {
    std::printf("%-26s %9.1f %9.2f %14.1f\n", what, median(t), per_round(t), m);
  };
  row("bare UID FETCH", fetch_ms, fetch_mb);
  row("open", open_ms, open_mb);
  row("save attachment", save_ms, save_mb);
  std::printf("\ntarget: open within 1.6 times the bare fetch\n");
  std::filesystem::remove_all(config);
  return 0;
}
