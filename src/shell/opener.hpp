// The opener: hands addresses and saved files over to the desktop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvelline::shell {

// The opener's option: clicks on links that would open a new window (or
// made with Ctrl or Shift) on http, https, mailto and tel addresses go to
// `open_url` instead of the webview.
struct Opener {
  bool open_links_on_click = true;
};

// Whether `url` may be opened: "http://…", "https://…", "mailto:…" or
// "tel:…", the scheme in any ASCII case.
bool may_open(std::string_view url);

// Opens `url` with the desktop's default handler through GIO (no shell is
// involved). Throws Error "this address cannot be opened: {url}" (a long
// address cut short, as `text::excerpt` does) for a refused scheme, or with
// GIO's message when no handler takes it. Main thread only.
void open_url(const std::string& url);

// Shows the file `path` in the file manager: the freedesktop FileManager1
// ShowItems call on the session bus, else the folder that holds the file
// opened with its default handler (never the file itself). `done` gets the
// empty text, or the error text when both ways failed. Main thread only;
// `done` is called later, on the main thread.
void reveal(const std::string& path, std::function<void(std::string error)> done);

}  // namespace corvelline::shell
