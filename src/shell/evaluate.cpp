#include "shell/evaluate.hpp"

#include <memory>
#include <utility>

#include "base/glib.hpp"
#include "shell/scripts.hpp"

namespace corvelline::shell {

void run_script(WebKitWebView* view, const std::string& script, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), bridge_world, nullptr,
                                      nullptr, done, data);
}

void ask(WebKitWebView* view, const std::string& script, std::function<void(bool)> answer) {
  g_object_ref(view);
  run_script(
      view, script,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        glib::Object<JSCValue> value =
            glib::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        (*answer)(value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()));
        g_object_unref(source);
      },
      new std::function<void(bool)>(std::move(answer)));
}

}  // namespace corvelline::shell
