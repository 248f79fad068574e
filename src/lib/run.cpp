#include "lib/run.hpp"

#include <cstdio>

namespace corvelline {

void run() { std::fputs("Corvelline: the window is not built yet\n", stderr); }

}  // namespace corvelline
