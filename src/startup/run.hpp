#pragma once

#include "shell/app.hpp"

namespace corvelline {

// Starts the program and returns when its window has been closed. Every
// failure on the way is fatal: a message on standard error and exit status
// 101.
void run();

// `run` with the webview made through `hooks`: for the automation test shell
// and the benchmark, never for the program itself.
void run(const shell::Hooks& hooks);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER to "1" when it is absent; a value that
// is there, even the empty one, stays. Throws Error when the system refuses.
void prepare_environment();

}  // namespace corvelline
