// A POP3 maildrop of 50,000 messages on the rig's Dovecot: opening and
// deleting a message, the first page and the unread count through the
// dispatcher, beside the bare exchanges of the same work on a raw TLS
// connection:
//   open:        open_message (read mark set) of a row of the first page;
//                bare: sign-in, UIDL, RETR n, QUIT;
//   delete:      delete_message of a row of the first page: the newest
//                (no number moved), the oldest (listed where it still is),
//                then the next oldest (its number moved by that deletion);
//                bare: sign-in, UIDL, DELE n, QUIT;
//   first page:  messages (before 0, limit 50);
//                bare: sign-in, UIDL, LIST, TOP n 0 for 50 messages, QUIT;
//   unread:      the unread count, which reads the state file and no server.
// Two users hold the same messages: the program works on one, the bare
// connection on the other, so that neither's deletions move the other's
// message numbers. The measurements take turns round by round; medians
// count.
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_pop3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/store.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "common/bench.hpp"
#include "common/maildir.hpp"
#include "imap/pool.hpp"
#include "rig.hpp"
#include "rig_proof/tls_client.hpp"
#include "rig_util.hpp"

using namespace corvelline;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms;

namespace {

// BENCH_ROUNDS and BENCH_MESSAGES override the number of rounds and the
// size of the maildrop. Each round deletes three of the program's messages.
const int rounds = bench::setting("BENCH_ROUNDS", 15);
const size_t count = size_t(bench::setting("BENCH_MESSAGES", 50000));

// A signed-in bare POP3 connection.
class Bare {
 public:
  explicit Bare(const rig::User& user) : conn_(rig::host, rig::pop3_tls_port(), true) {
    reply();
    cmd("USER " + user.name);
    cmd("PASS " + user.password);
  }
  std::string cmd(const std::string& line) {
    conn_.send(line + "\r\n");
    return reply();
  }
  // The body of a multi-line reply, dot-stuffing left as it is.
  std::string multi() {
    std::string all;
    for (std::string l; (l = conn_.line()) != ".\r\n";) {
      if (l.empty()) die("bare: the server closed the connection");
      all += l;
    }
    return all;
  }
  // The message number UIDL gives `uid`, read the way a client must: the
  // whole listing.
  uint32_t number_of(const std::string& uid) {
    cmd("UIDL");
    uint32_t found = 0;
    const std::string body = multi();
    for (size_t at = 0; at < body.size();) {
      const size_t end = body.find("\r\n", at);
      const size_t blank = body.find(' ', at);
      if (body.compare(blank + 1, end - blank - 1, uid) == 0) found = uint32_t(std::stoul(body.substr(at, blank - at)));
      at = end + 2;
    }
    if (!found) die("bare: no message " + uid);
    return found;
  }

 private:
  std::string reply() {
    std::string l = conn_.line();
    if (l.rfind("+OK", 0) != 0) die("bare: " + l);
    return l;
  }
  proof::Conn conn_;
};

// The unique id of message `number` on a fresh bare connection.
std::string uid_of(const rig::User& user, uint32_t number) {
  Bare pop(user);
  std::string l = pop.cmd("UIDL " + std::to_string(number));
  l = l.substr(l.rfind(' ') + 1);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  pop.cmd("QUIT");
  return l;
}

struct Times {
  std::vector<double> open, bare_open, page, bare_page, unread, bare_delete;
  std::vector<double> delete_newest, delete_oldest, delete_moved;
};

}  // namespace

int main() {
  const std::filesystem::path config = bench::start("pop3");

  const rig::User user = rig::new_user(), twin = rig::new_user();
  for (const rig::User* u : {&user, &twin}) {
    auto t = Clock::now();
    bench::write_maildir(bench::doveadm({"mailbox", "path", "-u", u->name, "INBOX"}), count, bench::list_message);
    std::printf("seeded %s (%zu messages) in %.1f s\n", u->name.c_str(), count, ms(Clock::now() - t) / 1000);
  }

  bench::save_account(user, accounts::Protocol::pop3);

  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  auto call = [&](const std::string& name, Json args) {
    args["account"] = "bench";
    args["folder"] = "INBOX";
    return bench::call(dispatcher, name, args);
  };
  // The first page's uids, oldest first.
  auto page = [&] {
    Json rows = call("messages", {{"before", 0}, {"limit", 50}});
    std::vector<uint32_t> uids;
    for (const auto& r : rows.at("items")) uids.push_back(r.at("uid").get<uint32_t>());
    if (uids.size() != 50) die("the first page has " + std::to_string(uids.size()) + " rows");
    std::sort(uids.begin(), uids.end());
    return uids;
  };

  size_t twin_count = count;
  auto bare_page = [&] {
    Bare pop(twin);
    pop.cmd("UIDL");
    pop.multi();
    pop.cmd("LIST");
    pop.multi();
    for (size_t n = twin_count - 49; n <= twin_count; ++n) {
      pop.cmd("TOP " + std::to_string(n) + " 0");
      pop.multi();
    }
    pop.cmd("QUIT");
  };
  // Each bare action goes by the unique id, as a client that keeps ids must.
  auto bare_open = [&](const std::string& uid) {
    Bare pop(twin);
    const uint32_t n = pop.number_of(uid);
    pop.cmd("RETR " + std::to_string(n));
    pop.multi();
    pop.cmd("QUIT");
  };
  auto bare_delete = [&](const std::string& uid) {
    Bare pop(twin);
    const uint32_t n = pop.number_of(uid);
    pop.cmd("DELE " + std::to_string(n));
    pop.cmd("QUIT");
  };

  // Dovecot indexes each maildrop on its first session.
  auto t = Clock::now();
  page();
  bare_page();
  std::printf("first sessions (Dovecot indexing both maildrops): %.1f s\n", ms(Clock::now() - t) / 1000);

  Times times;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    std::vector<uint32_t> uids = page();
    times.page.push_back(ms(Clock::now() - t));

    t = Clock::now();
    bare_page();
    times.bare_page.push_back(ms(Clock::now() - t));

    t = Clock::now();
    call("open_message", {{"uid", uids[25]}, {"markRead", true}});
    times.open.push_back(ms(Clock::now() - t));

    const std::string twin_uid = uid_of(twin, uint32_t(twin_count - 24));
    t = Clock::now();
    bare_open(twin_uid);
    times.bare_open.push_back(ms(Clock::now() - t));

    t = Clock::now();
    call("unread", Json::object());
    times.unread.push_back(ms(Clock::now() - t));

    t = Clock::now();
    call("delete_message", {{"uid", uids.back()}});
    times.delete_newest.push_back(ms(Clock::now() - t));
    t = Clock::now();
    call("delete_message", {{"uid", uids.front()}});
    times.delete_oldest.push_back(ms(Clock::now() - t));
    t = Clock::now();
    call("delete_message", {{"uid", uids[1]}});
    times.delete_moved.push_back(ms(Clock::now() - t));

    const std::string doomed = uid_of(twin, uint32_t(twin_count - 49));
    t = Clock::now();
    bare_delete(doomed);
    times.bare_delete.push_back(ms(Clock::now() - t));
    --twin_count;
  }

  const auto state = accounts::account_file("bench", "pop3.json");
  std::printf("\n%zu messages, state file %.0f KB; median of %d rounds, milliseconds\n", count,
              double(std::filesystem::file_size(state)) / 1024, rounds);
  std::printf("%-34s %10s %10s %8s\n", "", "program", "bare", "ratio");
  auto row = [](const char* what, double p, double b) {
    if (b > 0)
      std::printf("%-34s %10.1f %10.1f %8.2f\n", what, p, b, p / b);
    else
      std::printf("%-34s %10.1f %10s %8s\n", what, p, "-", "-");
  };
  const double bare_del = median(times.bare_delete);
  row("open (read mark set)", median(times.open), median(times.bare_open));
  row("delete, newest row", median(times.delete_newest), bare_del);
  row("delete, oldest row", median(times.delete_oldest), bare_del);
  row("delete, number moved since listed", median(times.delete_moved), bare_del);
  row("first page (50 rows)", median(times.page), median(times.bare_page));
  row("unread count (no server)", median(times.unread), 0);
  std::printf("\ntarget: open and delete within 3 times the bare exchange\n");
  std::filesystem::remove_all(config);
  return 0;
}
