// The IMAP reader's throughput beside the memory-bandwidth floor, on the same
// bytes in the same run. Both are fed in 64 KiB pieces, as the session
// receives them:
//   copy:   memcpy of each piece into one 64 KiB receive buffer (the floor
//           when nothing is kept);
//   whole:  memcpy of each piece into one buffer of the whole size, newly
//           allocated for each run (the floor when all of it is kept, as a
//           message body must be);
//   reader: Reader::feed of each piece, then every complete response taken
//           out (framing, parsing, the literal copied into its Section).
// Workloads: one FETCH of a 64 MiB message (BODY[]), and a page of 20,000
// FETCH responses with 2 KB header blocks (UID FLAGS RFC822.SIZE BODY[HEADER]).
// Each measurement runs for about a second, three rounds interleaved; the
// best round counts. Prints MB/s (10^6 bytes per second).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "imap/reader.hpp"

using namespace corvelline;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t piece = 64 * 1024;

std::string body_line(size_t i) {
  std::string line = "Line " + std::to_string(i) + " of a long message, with words in it";
  line.resize(76, '.');
  return line + "\r\n";
}

std::string one_big_message() {
  std::string body;
  for (size_t i = 0; body.size() < (size_t{64} << 20); ++i) body += body_line(i);
  return "* 1 FETCH (UID 4711 FLAGS (\\Seen) BODY[] {" + std::to_string(body.size()) + "}\r\n" + body +
         ")\r\na3 OK Fetch completed (0.120 + 0.000 secs).\r\n";
}

std::string page_of_headers() {
  std::string out;
  for (size_t n = 1; n <= 20000; ++n) {
    std::string header = "Return-Path: <sender" + std::to_string(n) + "@example.org>\r\n";
    while (header.size() < 2000) header += "Received: from relay.example.org by mx.example.net; Mon, 2 Mar 2026\r\n";
    header += "Subject: message " + std::to_string(n) + "\r\n\r\n";
    out += "* " + std::to_string(n) + " FETCH (UID " + std::to_string(n + 1000) +
           " FLAGS (\\Seen $SnoozedUntil1767225600) RFC822.SIZE " + std::to_string(header.size() + 5000) +
           " BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
  }
  return out + "a3 OK Fetch completed (0.020 + 0.000 secs).\r\n";
}

size_t copy_once(const std::string& bytes, std::string& sink) {
  sink.resize(piece);
  size_t sum = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    std::memcpy(sink.data(), bytes.data() + at, n);
    sum += static_cast<unsigned char>(sink[n - 1]);
  }
  return sum;
}

size_t whole_once(const std::string& bytes) {
  auto sink = std::make_unique_for_overwrite<char[]>(bytes.size());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    std::memcpy(sink.get() + at, bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return static_cast<unsigned char>(sink[bytes.size() / 2]);
}

size_t reader_once(const std::string& bytes) {
  imap::Reader reader;
  size_t found = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece));
    while (auto r = reader.next()) {
      if (auto* f = std::get_if<imap::Fetch>(&*r)) found += f->sections.empty() ? 0 : f->sections[0].data->size();
    }
  }
  return found;
}

// MB/s of `f` over about a second.
double rate(const std::string& bytes, const std::function<size_t()>& f) {
  size_t runs = 0, keep = 0;
  auto start = Clock::now();
  do {
    keep += f();
    ++runs;
  } while (Clock::now() - start < std::chrono::seconds(1));
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (keep == 42) std::puts("");  // keeps the work
  return static_cast<double>(bytes.size()) * runs / secs / 1e6;
}

}  // namespace

int main() {
  struct Work {
    const char* name;
    std::string bytes;
  };
  std::vector<Work> works;
  works.push_back({"one 64 MiB BODY[]", one_big_message()});
  works.push_back({"20,000 header FETCHes", page_of_headers()});
  std::string sink;
  std::printf("%-24s %8s %14s %14s %14s\n", "workload", "MB", "copy MB/s", "whole MB/s", "reader MB/s");
  for (const Work& w : works) {
    double copy = 0, whole = 0, reader = 0;
    for (int round = 0; round < 3; ++round) {
      copy = std::max(copy, rate(w.bytes, [&] { return copy_once(w.bytes, sink); }));
      whole = std::max(whole, rate(w.bytes, [&] { return whole_once(w.bytes); }));
      reader = std::max(reader, rate(w.bytes, [&] { return reader_once(w.bytes); }));
    }
    std::printf("%-24s %8.1f %14.0f %14.0f %14.0f\n", w.name, w.bytes.size() / 1e6, copy, whole, reader);
  }
}
