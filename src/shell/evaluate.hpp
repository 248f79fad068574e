// Running the shell's scripts in the page's top frame, in `bridge_world`.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvelline::shell {

// Runs `script`; `done` (when given) receives the engine's result.
void run_script(WebKitWebView* view, const std::string& script, GAsyncReadyCallback done = nullptr,
                gpointer data = nullptr);

// Runs `script`, whose value is a boolean, and hands `answer` that value
// (false when the script fails). The view lives until the answer.
void ask(WebKitWebView* view, const std::string& script, std::function<void(bool)> answer);

// Runs `body` as the body of an async function, whose value is a boolean,
// and hands `answer` that value once the function has settled (false when
// it fails). The view lives until the answer.
void ask_async(WebKitWebView* view, const std::string& body, std::function<void(bool)> answer);

}  // namespace corvelline::shell
