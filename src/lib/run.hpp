#pragma once

namespace corvelline {

// Starts the program and returns when its window has been closed.
void run();

}  // namespace corvelline
