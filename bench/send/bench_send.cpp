// `send` with attachments of 0.2, 2 and 20 MB through the dispatcher, beside
// a bare SMTP transfer and a bare APPEND of the same message bytes, on the
// rig's servers. For each: wall time and how far the process's peak
// resident memory rises above what it held before.
//   send:        the call's JSON text as the window receives it, read by
//                the window's reader (`shell::read_call`; the text is then
//                let go of, as the window does), and Dispatcher::call("send")
//                until its answer: reading the draft, building, delivering
//                (STARTTLS, AUTH), the Sent copy.
//   bare smtp:   Client::deliver of the formatted message.
//   bare append: Pool::append of the same bytes into Sent.
// Every measurement runs in a process of its own (forked), which frees what
// it made ready before it starts (malloc_trim) and resets its peak
// (/proc/self/clear_refs); rounds take turns, medians of the times count,
// the largest rise of the peak is shown.
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_send.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "accounts/store.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "common/bench.hpp"
#include "imap/pool.hpp"
#include "mailbox/mailbox.hpp"
#include "rig.hpp"
#include "shell/bridge.hpp"
#include "shell/page.hpp"
#include "smtp/base64.hpp"
#include "smtp/message.hpp"
#include "smtp/send.hpp"

using namespace corvelline;
using Clock = std::chrono::steady_clock;

namespace {

const int rounds = [] {
  const char* r = std::getenv("BENCH_ROUNDS");
  return r && std::atoi(r) > 0 ? std::atoi(r) : 3;
}();

struct Result {
  double ms = 0;
  long rise_kb = 0;
  size_t message = 0;
};

struct Setup {
  rig::User user;
  accounts::Account account;
};

Setup setup(const std::string& tag) {
  rig::trust_test_ca();
  rig::use_keyring();
  auto dir = std::filesystem::temp_directory_path() / ("cvl-bench-send-" + std::to_string(::getpid()) + tag);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);
  Setup s;
  s.user = rig::new_user();
  rig::create_folder(s.user, "Sent", "\\Sent");
  s.account.id = "bench";
  s.account.name = "Bench Sender";
  s.account.email = s.user.name + "@example.com";
  s.account.username = s.user.name;
  s.account.imap_host = rig::host;
  s.account.imap_port = rig::imap_tls_port();
  s.account.incoming_security = accounts::Security::tls;
  s.account.smtp_host = rig::host;
  s.account.smtp_port = rig::smtp_starttls().port;
  s.account.smtp_security = accounts::Security::starttls;
  accounts::upsert(s.account, s.user.password);
  return s;
}

std::string attachment(size_t size) {
  std::string bytes(size, '\0');
  uint64_t x = 88172645463325252ull;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<char>(x);
  }
  return bytes;
}

Json draft(size_t size) {
  return Json{
      {"to", {"Bob <bob@example.com>"}},
      {"subject", "Figures"},
      {"html", "<p>The figures are attached.</p>"},
      {"text", "The figures are attached.\n"},
      {"attachments",
       {{{"name", "figures.bin"}, {"mime", "application/octet-stream"}, {"data", base64(attachment(size))}}}}};
}

Result measure_send(size_t size) {
  Setup s = setup("send");
  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  std::string text = dump(
      Json{{"id", 1}, {"kind", "invoke"}, {"name", "send"}, {"args", {{"account", "bench"}, {"draft", draft(size)}}}});
  const std::string page = std::string(shell::origin) + "/index.html";
  const long before = bench::settle();
  auto start = Clock::now();
  Json args = shell::read_call(text, page, true, page).args;
  std::string().swap(text);
  std::promise<Answer> p;
  dispatcher.call("send", std::move(args), [&p](Answer a) { p.set_value(std::move(a)); });
  Answer a = p.get_future().get();
  Result r;
  r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.rise_kb = bench::status_kb("VmHWM:") - before;
  if (!a.ok) {
    std::fprintf(stderr, "send failed: %s\n", a.error.c_str());
    std::exit(1);
  }
  r.message = rig::wait_deliveries(s.user.name).at(0).data.size();
  return r;
}

Result measure_bare(size_t size, bool smtp_not_imap) {
  Setup s = setup(smtp_not_imap ? "smtp" : "imap");
  imap::Pool pool;
  std::string bytes;
  smtp::Envelope envelope;
  {
    smtp::Draft d = Decode<smtp::Draft>::from(draft(size));
    smtp::Message m = smtp::build(s.account, d);
    bytes = m.format();
    envelope = m.envelope;
  }
  if (!smtp_not_imap) mailbox::folders(pool, s.account.id);  // signed in, as `send` finds its session
  const long before = bench::settle();
  auto start = Clock::now();
  if (smtp_not_imap) {
    smtp::transport(s.account, s.user.password).deliver(envelope, bytes);
  } else {
    mailbox::append(pool, s.account.id, "Sent", bytes, "(\\Seen)");
  }
  Result r;
  r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.rise_kb = bench::status_kb("VmHWM:") - before;
  r.message = bytes.size();
  return r;
}

// Runs `f` in a child process and returns what it measured.
template <class F>
Result forked(F f) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Result r = f();
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != sizeof r) {
    std::fprintf(stderr, "a measurement failed\n");
    std::exit(1);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main() {
  const std::vector<std::pair<const char*, size_t>> sizes = {
      {"0.2 MB", 200 * 1000}, {"2 MB", 2 * 1000 * 1000}, {"20 MB", 20 * 1000 * 1000}};
  std::printf(
      "| attachment | message MiB | send ms | bare smtp ms | bare append ms | send rise MiB | "
      "bare smtp rise MiB | bare append rise MiB | send rise / message |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [label, size] : sizes) {
    std::vector<Result> send, smtp, imap;
    for (int i = 0; i < rounds; ++i) {
      send.push_back(forked([&] { return measure_send(size); }));
      smtp.push_back(forked([&] { return measure_bare(size, true); }));
      imap.push_back(forked([&] { return measure_bare(size, false); }));
    }
    auto median_ms = [](std::vector<Result> v) {
      std::sort(v.begin(), v.end(), [](const Result& a, const Result& b) { return a.ms < b.ms; });
      return v[v.size() / 2].ms;
    };
    auto max_rise = [](const std::vector<Result>& v) {
      long m = 0;
      for (const auto& r : v) m = std::max(m, r.rise_kb);
      return m / 1024.0;
    };
    const double message_mb = send[0].message / (1024.0 * 1024.0);
    std::printf("| %s | %.2f | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f | %.2f |\n", label, message_mb, median_ms(send),
                median_ms(smtp), median_ms(imap), max_rise(send), max_rise(smtp), max_rise(imap),
                max_rise(send) / message_mb);
    std::fflush(stdout);
  }
  return 0;
}
