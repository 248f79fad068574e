// Opening a newsletter whose HTML shows N pictures by "cid:", beside a
// message of the same size without pictures: the same bytes, but for the
// Content-ID headers, renamed so that no part is referred to (the pictures
// then stand as attachments and the HTML keeps its references). Each is
// opened as open_message opens it: parse::full, then the record's JSON text.
//   N = 400, 800 and 1,600 pictures of 1 KB, and 800 pictures of 30 KB.
// For each, the best of the rounds (the two messages taking turns; the work
// is the same each time, so the best is the least disturbed by the
// machine's other work) and the ratio of the pictures to the plain message;
// then the ratio of the 1,600 pictures to the 400, four times the work.
// BENCH_ROUNDS overrides the number of rounds (15).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "parse/full.hpp"

using namespace corvelline;
using Clock = std::chrono::steady_clock;

namespace {

int rounds() {
  const char* v = std::getenv("BENCH_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 15;
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::string lines(const std::string& encoded) {
  std::string out;
  for (size_t at = 0; at < encoded.size(); at += 76) out += encoded.substr(at, 76) + "\r\n";
  return out;
}

// A newsletter as bulk senders write it: multipart/related with an HTML
// body of N catalogue rows, each showing one picture by its Content-ID, and
// the N pictures (random bytes of `size`, in Base64) after it.
std::string newsletter(int n, size_t size, const char* id_header) {
  std::mt19937 random(11);
  std::string html = "<html><head><style>td{padding:4px}</style></head><body><table>\r\n";
  for (int i = 0; i < n; ++i)
    html += "<tr><td><img src=\"cid:item" + std::to_string(i) + ".a1b2c3@news.example\" width=\"120\" alt=\"Item " +
            std::to_string(i) + "\"></td><td><p>Item " + std::to_string(i) +
            ": a fine thing, now at a fine price.</p></td></tr>\r\n";
  html += "</table></body></html>\r\n";
  std::string out =
      "From: Shop <news@shop.example>\r\nTo: Ann <ann@example.org>\r\nSubject: This week\r\n"
      "Date: Mon, 2 Mar 2026 10:00:00 +0000\r\nMessage-ID: <week@shop.example>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n--rel\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n" +
      html;
  for (int i = 0; i < n; ++i) {
    std::string picture(size, '\0');
    for (char& c : picture) c = char(random());
    out += "--rel\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n" + std::string(id_header) +
           ": <item" + std::to_string(i) + ".a1b2c3@news.example>\r\n\r\n" + lines(base64(picture));
  }
  return out + "--rel--\r\n";
}

// The times in ms of one opening: parse::full alone, and with the record's
// JSON text. Fails when the message does not open as it should.
std::pair<double, double> open(const std::string& raw, bool pictures) {
  const auto t = Clock::now();
  auto full = parse::full(1, raw);
  const auto parsed = Clock::now();
  if (!full) {
    std::fprintf(stderr, "the message did not open\n");
    std::exit(1);
  }
  const bool folded = full->attachments.empty();
  const std::string json = dump(parse::to_json(std::move(*full)));
  const auto done = Clock::now();
  if (pictures != folded || json.empty()) {
    std::fprintf(stderr, "the pictures were %s\n", pictures ? "not folded" : "folded");
    std::exit(1);
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  return {ms(parsed - t), ms(done - t)};
}

struct Row {
  int n;
  size_t size;
  double pictures[2] = {}, plain[2] = {};
};

}  // namespace

int main() {
  const int r = rounds();
  std::vector<Row> rows = {{400, 1000}, {800, 1000}, {1600, 1000}, {800, 30000}};
  std::printf("best of %d rounds, ms\n\n", r);
  std::printf("%-16s %7s | %-28s | %-28s\n", "", "", "parse::full", "parse::full and JSON text");
  std::printf("%-16s %7s | %9s %9s %8s | %9s %9s %8s\n", "pictures", "MB", "pictures", "plain", "ratio", "pictures",
              "plain", "ratio");
  for (Row& row : rows) {
    const std::string with = newsletter(row.n, row.size, "Content-ID");
    const std::string without = newsletter(row.n, row.size, "Content-XD");
    open(with, true);
    open(without, false);
    std::vector<double> a[2], b[2];
    for (int i = 0; i < r; ++i) {
      auto [full_a, json_a] = open(with, true);
      auto [full_b, json_b] = open(without, false);
      a[0].push_back(full_a);
      a[1].push_back(json_a);
      b[0].push_back(full_b);
      b[1].push_back(json_b);
    }
    for (int k = 0; k < 2; ++k) {
      row.pictures[k] = best(a[k]);
      row.plain[k] = best(b[k]);
    }
    std::printf("%5d of %4.0f KB %7.2f | %9.1f %9.1f %8.2f | %9.1f %9.1f %8.2f\n", row.n, double(row.size) / 1000,
                double(with.size()) / 1e6, row.pictures[0], row.plain[0], row.pictures[0] / row.plain[0],
                row.pictures[1], row.plain[1], row.pictures[1] / row.plain[1]);
  }
  std::printf("\n1,600 pictures over 400 (four times the work): parse::full %.2f, with JSON %.2f "
              "(the plain messages: %.2f, %.2f)\n",
              rows[2].pictures[0] / rows[0].pictures[0], rows[2].pictures[1] / rows[0].pictures[1],
              rows[2].plain[0] / rows[0].plain[0], rows[2].plain[1] / rows[0].plain[1]);
  std::printf("target: pictures within 1.3 times the plain message of the same size\n");
  return 0;
}
