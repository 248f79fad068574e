// corvelline-webdriver-shell: the program's own start-up and window shell
// with WebKit automation allowed, for the WebKitWebDriver tests. Built only
// for the tests and never installed; the program itself never allows
// automation.
//
// It also puts the command bridge into every frame other than the page's
// own top frame, so that the tests can show the shell refusing messages
// that come from somewhere else, and writes every message the bridge
// receives as a line of $XDG_DATA_HOME/bridge-log, and every context menu
// the window shows as a line of $XDG_DATA_HOME/menu-log (the nicknames of
// its entries, separated by blanks). Every menu the engine asks for, shown
// or not, adds an empty line to $XDG_DATA_HOME/menu-asks.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/page.hpp"
#include "shell/scripts.hpp"
#include "startup/run.hpp"

namespace {

WebKitWebView* the_view = nullptr;

WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer) { return the_view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Corvelline");
  webkit_application_info_set_version(info, 0, 1, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), nullptr);
}

void add_to_other_frames(WebKitUserContentManager* content, const std::string& source, const char* world) {
  std::string own = std::string(corvelline::shell::origin) + "/*";
  const char* block[] = {own.c_str(), nullptr};
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, block)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, block);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void append_line(const char* file, const std::string& line) {
  std::string path = std::string(g_get_user_data_dir()) + "/" + file;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

gboolean log_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* value = static_cast<JSCValue*>(g_value_get_object(&values[1]));
  if (!value || !jsc_value_is_object(value)) return TRUE;
  JSCValue* message = jsc_value_object_get_property(value, "message");
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : g_strdup("");
  append_line("bridge-log", text);
  g_free(text);
  g_object_unref(message);
  return TRUE;
}

// Runs before the window shell's own handler, which may refuse the menu.
gboolean log_menu_ask(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  append_line("menu-asks", "");
  return FALSE;
}

// Runs after the window shell's own handler: sees the menu as it is shown.
gboolean log_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string line;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    std::string name;
    if (webkit_context_menu_item_is_separator(item)) {
      name = "-";
    } else if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
      GAction* action = webkit_context_menu_item_get_gaction(item);
      name = std::string("custom:") + (action ? g_action_get_name(action) : "");
    } else {
      GEnumValue* v = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
      name = v ? v->value_nick : "?";
    }
    line += (line.empty() ? "" : " ") + name;
  }
  g_type_class_unref(actions);
  append_line("menu-log", line);
  return FALSE;
}

}  // namespace

int main() {
  corvelline::shell::Hooks hooks;
  // Several tests run copies of the shell at once, maybe on one session bus.
  hooks.separate_instances = true;
  hooks.context = [](WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
  };
  hooks.view = [](WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings) {
    add_to_other_frames(content, std::string(corvelline::shell::page_script()), nullptr);
    add_to_other_frames(content, corvelline::shell::bridge_script(false), corvelline::shell::bridge_world);
    guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    g_signal_add_emission_hook(signal, g_quark_from_string(corvelline::shell::handler_name), log_message, nullptr,
                               nullptr);
    the_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation", TRUE,
                                            nullptr));
    g_signal_connect(the_view, "context-menu", G_CALLBACK(log_menu_ask), nullptr);
    g_signal_connect_after(the_view, "context-menu", G_CALLBACK(log_menu), nullptr);
    return the_view;
  };
  corvelline::run(hooks);
  return 0;
}
