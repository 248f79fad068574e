// The reader's HTML sanitiser on arbitrary bytes: whatever comes out reads
// back without a script vector, is the same as without folding the input's
// text runs, and comes through a second pass unchanged; the direction the
// document sets is one of the three, and carried around the output it adds
// no script vector.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../sanitise/vectors.hpp"
#include "parse/sanitise.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvelline::parse;
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = sanitise(in);
  if (std::string v = vectors(out); !v.empty()) {
    std::fprintf(stderr, "script vector in output: %s\n%s\n", v.c_str(), out.c_str());
    std::abort();
  }
  if (detail::sanitise_unfolded(in) != out) {
    std::fprintf(stderr, "folding the text runs changed the output:\n%s\n", out.c_str());
    std::abort();
  }
  if (sanitise(out) != out) {
    std::fprintf(stderr, "second pass changed the output:\n%s\n", out.c_str());
    std::abort();
  }
  const BodyDirection body = body_direction(in);
  if (!body.dir.empty() && body.dir != "ltr" && body.dir != "rtl" && body.dir != "auto") {
    std::fprintf(stderr, "direction not one of the three: %s\n", body.dir.c_str());
    std::abort();
  }
  const std::string shown = directed(out, body);
  if (std::string v = vectors(shown); !v.empty()) {
    std::fprintf(stderr, "script vector around the output: %s\n%s\n", v.c_str(), shown.c_str());
    std::abort();
  }
  return 0;
}
