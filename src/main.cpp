#include "lib/run.hpp"

int main() {
  corvelline::run();
  return 0;
}
