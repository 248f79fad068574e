// The window shell: one GTK window whose WebKit view shows the page, the
// command bridge between page and core, and the opener.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "commands/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/opener.hpp"

namespace corvelline::shell {

// Takes one call of the page: the command name and its argument object.
// `reply` is called exactly once, from any thread; the shell hands the
// answer to the page on the main thread.
using Handler = std::function<void(std::string_view name, Json args, Reply reply)>;

// How a special build (the automation test shell, the benchmark) changes the
// making of the webview and the running of copies. The program itself
// leaves them as they are.
struct Hooks {
  // Called with the web context once the page's scheme is registered.
  std::function<void(WebKitWebContext*)> context;
  // Makes the view (returning a new reference) in place of the default.
  std::function<WebKitWebView*(WebKitWebContext*, WebKitUserContentManager*, WebKitSettings*)> view;
  // Whether copies run side by side. The program runs once per desktop
  // session (a second start shows the running window and ends); the test
  // shell runs as many copies as the tests start.
  bool separate_instances = false;
};

// The application builder.
class App {
 public:
  App& plugin(Opener opener);
  App& handler(Handler handler);
  App& hooks(Hooks hooks);

  // Opens the window of `context`, loads its page and runs the event loop
  // on the calling thread until the window is closed. When a copy of the
  // program already runs in the desktop session (the application id on the
  // session bus), asks that copy to show its window instead and returns at
  // once; when that copy does not answer within five seconds (stopped, or
  // its main loop stuck), throws Error "a copy of the program is already
  // running but is not answering". Throws Error with the toolkit's message
  // when it cannot run (no display, for one).
  void run(Context context);

 private:
  std::optional<Opener> opener_;
  Handler handler_;
  Hooks hooks_;
};

// Runs `f` on the main thread: at once when called there while the event
// loop runs, else from the loop's next idle turn.
void on_main(std::function<void()> f);

}  // namespace corvelline::shell
