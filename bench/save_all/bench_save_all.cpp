// Save all of a message with N files on the rig's Dovecot, through the
// dispatcher as the page does it: one save_attachment per file, one after
// another, into the Downloads folder. Beside it, in the same round, what
// the work must come near: one open_message of the same message (a fetch
// and a parse) plus the N files written bare (save_new_file of the same
// names and bytes).
//   N = 250, 500 and 1,000 files of 2 KB each (Base64).
// Medians of the rounds; the ratio of 1,000 files to 250 (four times the
// work) and of Save all to the open plus the bare writes.
// BENCH_ROUNDS overrides the number of rounds (3).
// Needs the rig: tests/rig/start DIR, then CORVELLINE_RIG=DIR bench_save_all.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "accounts/account.hpp"
#include "base/base64.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "commands/downloads.hpp"
#include "common/bench.hpp"
#include "imap/pool.hpp"
#include "rig.hpp"

using namespace corvelline;
using bench::Clock;
using bench::die;
using bench::median;
using bench::ms;

namespace {

const int rounds = bench::setting("BENCH_ROUNDS", 3);

std::string file_name(int i) { return "file-" + std::to_string(i) + ".bin"; }

// A message with a short text and `n` files of random bytes.
std::string message(int n, std::vector<std::string>& files) {
  std::mt19937 random(5);
  std::string m =
      "From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: all the files\r\n"
      "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <files@example.org>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "Here they are.\r\n";
  files.clear();
  for (int i = 0; i < n; ++i) {
    std::string bytes(2000, '\0');
    for (char& c : bytes) c = char(random());
    files.push_back(bytes);
    const std::string encoded = base64(bytes);
    m += "--b\r\nContent-Type: application/octet-stream; name=" + file_name(i) +
         "\r\nContent-Disposition: attachment; filename=" + file_name(i) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (size_t at = 0; at < encoded.size(); at += 76) m += encoded.substr(at, 76) + "\r\n";
  }
  return m + "--b--\r\n";
}

struct Row {
  int n;
  double save_all = 0, open = 0, writes = 0;
};

}  // namespace

int main() {
  const std::filesystem::path config = bench::start("save-all");
  setenv("HOME", config.c_str(), 1);
  // A Downloads folder of its own, named in the desktop's settings: in
  // BENCH_DOWNLOADS when set (/dev/shm, where a file's fsync costs nothing,
  // leaves the program's own work), else in the configuration folder.
  const char* parent = std::getenv("BENCH_DOWNLOADS");
  const std::filesystem::path wanted =
      (parent && *parent ? std::filesystem::path(parent) : config) / ("Downloads-" + config.filename().string());
  std::filesystem::create_directories(wanted);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << wanted.string() << "\"\n";
  const std::filesystem::path downloads = downloads_folder();
  if (downloads != wanted) die("no Downloads folder of its own: " + downloads.string());
  const rig::User user = rig::new_user();
  bench::save_account(user, accounts::Protocol::imap);

  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  auto call = [&](const std::string& name, const Json& args) { return bench::call(dispatcher, name, args); };
  auto clear = [&] {
    for (const auto& e : std::filesystem::directory_iterator(downloads))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  };

  std::vector<Row> rows = {{250}, {500}, {1000}};
  std::printf("medians of %d rounds, ms\n\n", rounds);
  std::printf("%6s %10s %10s %12s %12s %10s\n", "files", "MB", "Save all", "open", "bare writes",
              "/ (open + writes)");
  for (Row& row : rows) {
    std::vector<std::string> files;
    const std::string raw = message(row.n, files);
    const uint32_t uid = rig::append(user, "INBOX", raw);
    const Json at = {{"account", "bench"}, {"folder", "INBOX"}, {"uid", uid}};
    auto open = [&] {
      Json full = call("open_message", {{"account", "bench"}, {"folder", "INBOX"}, {"uid", uid}, {"markRead", false}});
      if (full.at("attachments").size() != files.size()) die("open: not every file listed");
    };
    auto save_all = [&] {
      for (size_t i = 0; i < files.size(); ++i) {
        Json args = at;
        args["index"] = i;
        call("save_attachment", args);
      }
    };
    auto writes = [&] {
      for (size_t i = 0; i < files.size(); ++i) save_new_file(downloads, file_name(int(i)), files[i]);
    };
    open();
    std::vector<double> s, o, w;
    for (int r = 0; r < rounds; ++r) {
      clear();
      auto t = Clock::now();
      save_all();
      s.push_back(ms(Clock::now() - t));
      if (size_t(std::distance(std::filesystem::directory_iterator(downloads), {})) != files.size())
        die("save all: not every file saved");
      clear();
      t = Clock::now();
      open();
      o.push_back(ms(Clock::now() - t));
      t = Clock::now();
      writes();
      w.push_back(ms(Clock::now() - t));
    }
    clear();
    row.save_all = median(s);
    row.open = median(o);
    row.writes = median(w);
    std::printf("%6d %10.2f %10.1f %12.1f %12.1f %10.2f\n", row.n, double(raw.size()) / 1e6, row.save_all, row.open,
                row.writes, row.save_all / (row.open + row.writes));
  }
  std::printf("\n1,000 files over 250 (four times the work): Save all %.2f, open plus writes %.2f\n",
              rows[2].save_all / rows[0].save_all,
              (rows[2].open + rows[2].writes) / (rows[0].open + rows[0].writes));
  std::printf("target: Save all of N files costs about one fetch and one parse plus the writes\n");
  std::filesystem::remove_all(downloads);
  std::filesystem::remove_all(config);
  return 0;
}
