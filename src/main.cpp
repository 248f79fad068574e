#include "startup/run.hpp"

int main() {
  corvelline::run();
  return 0;
}
