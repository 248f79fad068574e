// Sanitiser throughput and memory.
//   bench_sanitise FILE...         MB/s per file (best of several timed rounds)
//   bench_sanitise --once FILE     sanitise FILE once, for a peak-memory run; prints the
//                                  output size and "mail", or "text" when shown as text
//   bench_sanitise --read FILE     only read FILE: the memory baseline
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parse/sanitise.hpp"

namespace {

std::string slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::string(argv[1]) == "--once" || std::string(argv[1]) == "--read")) {
    std::string in = slurp(argv[2]);
    if (std::string(argv[1]) == "--read") {
      std::printf("%zu\n", in.size());
      return 0;
    }
    // Input the sanitiser refuses comes back as its text in this div.
    std::string out = corvelline::parse::sanitise(in);
    bool text = out.starts_with("<div style=\"white-space:pre-wrap\">") &&
                !in.starts_with("<div style=\"white-space:pre-wrap\">");
    std::printf("%zu\t%s\n", out.size(), text ? "text" : "mail");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::string in = slurp(argv[i]);
    // Enough repetitions for about a quarter of a second per round.
    auto t0 = std::chrono::steady_clock::now();
    std::size_t out = corvelline::parse::sanitise(in).size();
    double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int reps = std::max(1, static_cast<int>(0.25 / std::max(once, 1e-6)));
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) out += corvelline::parse::sanitise(in).size();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps);
    }
    std::printf("%s\t%zu\t%.2f\t%zu\n", argv[i], in.size(), static_cast<double>(in.size()) / best / 1e6, out % 10);
  }
  return 0;
}
