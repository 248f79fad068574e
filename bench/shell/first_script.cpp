// The program's own start-up and window shell, unchanged but for one
// observer: when the page's first script sends its first message over the
// command bridge, it prints "ready". The window then keeps running.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/scripts.hpp"
#include "startup/run.hpp"

namespace {

gboolean first_message(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;  // one report is enough
}

}  // namespace

int main() {
  corvelline::shell::Hooks hooks;
  hooks.view = [](WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings) {
    guint id = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    g_signal_add_emission_hook(id, g_quark_from_string(corvelline::shell::handler_name), first_message, nullptr,
                               nullptr);
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "settings", settings, nullptr));
  };
  corvelline::run(hooks);
  return 0;
}
