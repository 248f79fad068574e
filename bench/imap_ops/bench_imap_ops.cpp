// The first page of `messages` (50 rows) through the dispatcher on a warm
// pooled session, for folders of 1,000, 10,000 and 100,000 messages on the
// rig's Dovecot, beside the same server work over a bare TLS connection:
//   page:         Dispatcher::call("messages", before 0, limit 50) until
//                 its answer (account file, NOOP, SELECT, FETCH, rows, JSON);
//   bare fetch:   FETCH n-49:n (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER]) on
//                 a signed-in connection with the folder's twin (same
//                 messages) already selected;
//   bare select+fetch: SELECT of the twin, then that FETCH;
//   bare noop+select+fetch: the server round trips of one page.
// The measurements take turns round by round; medians count.
// The folders are filled straight into the Maildir (`bench::write_maildir`);
// with BENCH_STORAGE=mdbox the user's mail is in Dovecot's mdbox format.
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_imap_ops.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "accounts/store.hpp"
#include "base/tasks.hpp"
#include "common/bench.hpp"
#include "common/maildir.hpp"
#include "commands/dispatch.hpp"
#include "imap/pool.hpp"
#include "imap/summarise.hpp"
#include "mailbox/mailbox.hpp"
#include "parse/summary.hpp"
#include "rig.hpp"
#include "rig_proof/tls_client.hpp"
#include "rig_util.hpp"

using namespace corvelline;
using bench::Clock;
using bench::median;
using bench::ms;

namespace {

// BENCH_ROUNDS overrides the number of rounds (for profiling a longer run).
const int rounds = bench::setting("BENCH_ROUNDS", 200);

struct Folder {
  std::string name;
  size_t count;
  std::vector<double> page, fetch, select_fetch, noop_select_fetch;
  std::vector<double> direct, take, select, fetched, rows;  // the page's own steps
};

std::string twin(const Folder& f) { return f.name + "-bare"; }

}  // namespace

int main() {
  const std::filesystem::path config = bench::start("ops");

  // BENCH_STORAGE=mdbox stores the user's mail in Dovecot's mdbox format
  // instead of the rig's Maildir (filled by `doveadm import`).
  const char* storage_env = std::getenv("BENCH_STORAGE");
  const std::string storage = storage_env ? storage_env : "maildir";
  rig::User user = rig::new_user();
  const std::string home = rig::util::env("fixture") + "/mail/" + user.name;
  if (storage == "mdbox") {
    rig::util::replace_file(rig::util::env("db") + "/userdb/" + user.name, R"({"mail":"mdbox:~/mdbox"})");
    for (const std::string& dir : {home, home + "/seed"}) {
      std::filesystem::create_directories(dir);
      rig::util::give_to_mail_user(dir);
    }
  }
  std::printf("storage: %s\n", storage.c_str());
  std::vector<Folder> folders(3);
  folders[0].name = "F1k", folders[0].count = 1000;
  folders[1].name = "F10k", folders[1].count = 10000;
  folders[2].name = "F100k", folders[2].count = 100000;
  // Each folder has a twin with the same messages for the bare connection:
  // when two sessions take turns in one folder, each first catches up with
  // the index changes of the other's SELECT, which neither pays alone.
  for (auto& f : folders) {
    for (const std::string& name : {f.name, twin(f)}) {
      auto t = Clock::now();
      if (storage == "mdbox") {
        bench::write_maildir(home + "/seed/." + name, f.count, bench::list_message);
        bench::doveadm({"import", "-u", user.name, "maildir:" + home + "/seed", "", "mailbox", name});
      } else {
        rig::create_folder(user, name);
        bench::write_maildir(bench::doveadm({"mailbox", "path", "-u", user.name, name}), f.count, bench::list_message);
      }
      std::printf("seeded %s (%zu messages) in %.1f s\n", name.c_str(), f.count, ms(Clock::now() - t) / 1000);
    }
  }

  bench::save_account(user, accounts::Protocol::imap);

  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  auto page = [&](const std::string& folder) {
    Json rows = bench::call(dispatcher, "messages",
                            Json{{"account", "bench"}, {"folder", folder}, {"before", 0}, {"limit", 50}});
    if (rows.at("items").size() != 50) bench::die("messages gave " + std::to_string(rows.at("items").size()) + " rows");
  };

  auto on_worker = [&](const std::function<void()>& work) {
    std::promise<void> done;
    tasks.spawn([&] {
      work();
      done.set_value();
    });
    done.get_future().get();
  };

  proof::Conn bare(rig::host, rig::imap_tls_port(), true);
  bare.line();
  bare.send("b0 LOGIN " + user.name + " " + user.password + "\r\n");
  bare.until("b0 ");
  uint64_t tag = 1;
  auto command = [&](const std::string& text) {
    const std::string t = "b" + std::to_string(tag++);
    bare.send(t + " " + text + "\r\n");
    std::string reply = bare.until(t + " ");
    if (reply.find(t + " OK") == std::string::npos) bench::die("bare " + text + " failed: " + reply);
  };
  auto fetch = [&](const Folder& f) {
    command("FETCH " + std::to_string(f.count - 49) + ":" + std::to_string(f.count) +
            " (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])");
  };

  for (auto& f : folders) {  // Dovecot builds its caches on first use
    page(f.name);
    command("SELECT \"" + twin(f) + "\"");
    fetch(f);
  }
  // The measurements take turns round by round, so that the machine's noise
  // falls on all of them alike. The bare connection keeps its twin folder
  // selected for its bare FETCH.
  for (auto& f : folders) {
    command("SELECT \"" + twin(f) + "\"");
    for (int r = 0; r < rounds; ++r) {
      auto t = Clock::now();
      page(f.name);
      f.page.push_back(ms(Clock::now() - t));

      t = Clock::now();
      fetch(f);
      f.fetch.push_back(ms(Clock::now() - t));

      // The session's own work runs on the tasks' threads, as the page's does.
      on_worker([&] {
        auto t = Clock::now();
        mailbox::messages(pool, "bench", f.name, 0, 50);
        f.direct.push_back(ms(Clock::now() - t));
      });

      Clock::time_point t0, t1, t2, t3, t4;
      on_worker([&] {
        t0 = Clock::now();
        imap::Session session = pool.take("bench");
        t1 = Clock::now();
        const uint32_t exists = session.select(f.name).exists;
        t2 = Clock::now();
        auto responses = session.fetch(std::to_string(exists - 49) + ":" + std::to_string(exists),
                                       "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER])");
        t3 = Clock::now();
        for (const auto& response : responses) imap::summarise(response);
        t4 = Clock::now();
        pool.give_back("bench", std::move(session));
      });
      f.take.push_back(ms(t1 - t0));
      f.select.push_back(ms(t2 - t1));
      f.fetched.push_back(ms(t3 - t2));
      f.rows.push_back(ms(t4 - t3));

      t = Clock::now();
      command("SELECT \"" + twin(f) + "\"");
      fetch(f);
      f.select_fetch.push_back(ms(Clock::now() - t));

      t = Clock::now();
      command("NOOP");
      command("SELECT \"" + twin(f) + "\"");
      fetch(f);
      f.noop_select_fetch.push_back(ms(Clock::now() - t));
    }
  }

  // The rows alone: parse::summary of 50 header blocks like these.
  std::vector<double> rows;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    for (size_t i = 0; i < 50; ++i) {
      const std::string m = bench::list_message(i);
      parse::summary(uint32_t(i + 1), std::string_view(m).substr(0, m.find("\r\n\r\n") + 4), uint32_t(m.size()),
                     {"\\Seen"});
    }
    rows.push_back(ms(Clock::now() - t));
  }

  std::printf("\nmedian of %d rounds, milliseconds\n", rounds);
  std::printf("%-7s %9s %11s %18s %23s %11s %20s\n", "folder", "page", "bare fetch", "bare select+fetch",
              "bare noop+select+fetch", "page/fetch", "page/(noop+sel+fet)");
  for (const auto& f : folders) {
    const double p = median(f.page), b = median(f.fetch), s = median(f.select_fetch), n = median(f.noop_select_fetch);
    std::printf("%-7s %9.3f %11.3f %18.3f %23.3f %11.2f %20.2f\n", f.name.c_str(), p, b, s, n, p / b, p / n);
  }
  std::printf("\nthe page's steps (medians, on a task thread): Pool::messages without the\n"
              "dispatcher; take (NOOP), SELECT, FETCH and rows one after another\n");
  std::printf("%-7s %9s %9s %9s %9s %9s\n", "folder", "messages", "take", "select", "fetch", "rows");
  for (const auto& f : folders)
    std::printf("%-7s %9.3f %9.3f %9.3f %9.3f %9.3f\n", f.name.c_str(), median(f.direct), median(f.take),
                median(f.select), median(f.fetched), median(f.rows));
  std::printf("\nrows alone (parse::summary of 50 header blocks): %.3f ms\n", median(rows));
  std::printf("\npage 100,000 / page 1,000: %.2f (target at most 1.30)\n",
              median(folders[2].page) / median(folders[0].page));
  std::filesystem::remove_all(config);
  return 0;
}
