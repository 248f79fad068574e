#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/glib.hpp"
#include "shell/bridge.hpp"
#include "shell/evaluate.hpp"
#include "shell/identity.hpp"
#include "shell/input.hpp"
#include "shell/page.hpp"
#include "shell/scripts.hpp"

namespace corvelline::shell {

namespace {

// What the callbacks of one running window share.
struct Window {
  Context context;
  std::optional<Opener> opener;
  Handler handler;
  WebKitWebView* view = nullptr;  // owned by the GTK window
};

// One message of the page waiting for its answer. Released on the main
// thread only, like every WebKit object.
struct Pending {
  WebKitScriptMessageReply* reply;
  glib::Object<JSCContext> js;

  Pending(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), js(glib::ref(c)) {}
  ~Pending() { webkit_script_message_reply_unref(reply); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
};

Reply answer_to(WebKitScriptMessageReply* reply, JSCContext* js, int64_t id) {
  std::shared_ptr<Pending> pending(new Pending(reply, js), [](Pending* p) { on_main([p] { delete p; }); });
  // The text is written where the answer is made (a worker, for a task),
  // not on the main thread: an opened message's is tens of megabytes.
  return [pending, id](Answer a) {
    on_main([pending, text = answer_text(id, std::move(a))] {
      glib::Object<JSCValue> value = glib::adopt(jsc_value_new_string(pending->js.get(), text.c_str()));
      webkit_script_message_reply_return_value(pending->reply, value.get());
    });
  };
}

// The text of a string property, none when it is missing or no string.
// Handed on as it is: a call may carry megabytes of attachment data.
glib::CharsPtr string_property(JSCValue* object, const char* name) {
  glib::Object<JSCValue> v = glib::adopt(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return nullptr;
  return glib::CharsPtr(jsc_value_to_string(v.get()));
}

std::string_view view(const glib::CharsPtr& text) { return text ? text.get() : ""; }

bool true_property(JSCValue* object, const char* name) {
  glib::Object<JSCValue> v = glib::adopt(jsc_value_object_get_property(object, name));
  return v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
}

std::string text_arg(const Json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string()) throw Error(std::string("missing ") + key);
  return it->get<std::string>();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Call call;
  try {
    if (!jsc_value_is_object(value)) throw Error(std::string(refused));
    const char* uri = webkit_web_view_get_uri(w->view);
    call = read_call(view(string_property(value, "message")), view(string_property(value, "href")),
                     true_property(value, "top"), uri ? uri : "");
  } catch (const Error& e) {
    webkit_script_message_reply_return_error_message(reply, err(e).c_str());
    return TRUE;
  }
  Reply answer = answer_to(reply, jsc_value_get_context(value), call.id);
  if (call.kind == "invoke") {
    if (w->handler)
      w->handler(call.name, std::move(call.args), std::move(answer));
    else
      answer(unknown_command(call.name));
    return TRUE;
  }
  try {
    if (!w->opener) throw Error("the opener is not available");
    if (call.kind == "open_url") {
      open_url(text_arg(call.args, "url"));
      answer(Answer::success(nullptr));
    } else {
      reveal(text_arg(call.args, "path"), [answer](std::string error) {
        answer(error.empty() ? Answer::success(nullptr) : Answer::failure(std::move(error)));
      });
    }
  } catch (const Error& e) {
    answer(Answer::failure(err(e)));
  }
  return TRUE;
}

bool on_page_host(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return false;
  const char* h = g_uri_get_host(parsed);
  bool ours = h && host == h;
  g_uri_unref(parsed);
  return ours;
}

// The page's scheme: every request is answered from the embedded files.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!on_page_host(webkit_uri_scheme_request_get_uri(request)))
      throw Error(std::string("asset not found: ") + (path ? path : ""));
    Served file = serve(w->context.assets, path ? path : "");
    auto* owned = new std::string(std::move(file.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    glib::Object<GInputStream> stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes));
    gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    glib::Object<WebKitURISchemeResponse> response = glib::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(file.content_type).c_str());
    if (file.content_type == "text/html") {
      std::string csp = policy_with_scripts(w->context.csp, w->context.assets.hashes(file.key));
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const Error& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, err(e).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

// Whether the page is in the main frame; from then on nothing replaces it.
bool& page_shown() {
  static bool shown = false;
  return shown;
}

// The main frame stays on the page's origin and no frame leaves for another
// address: links, dropped files and redirects are all navigations. And once
// the page is shown, no document replaces it in the main frame, whatever
// asked for one (a reload, another address of ours): that would throw away
// what the page holds, a draft say.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !stays_on_origin(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && page_shown() &&
      webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The address the window was opened on; the main frame shows nothing else.
std::string& page_url() {
  static std::string url;
  return url;
}

// The navigation rule above cannot tell the main frame from the reader
// frame, which moves within our origin, and an empty document (about:blank)
// is shown without a response; a main-frame load of any other address is
// turned back to the page here.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* now = webkit_web_view_get_uri(view);
  page_shown() = !now || page_url() == now;
  if (!page_shown()) webkit_web_view_load_uri(view, page_url().c_str());
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Another start of the program: the running window comes to the front.
void on_activate(GApplication*, gpointer window) { gtk_window_present(GTK_WINDOW(window)); }

// Closing the window asks the page first: it may keep the window open once,
// to ask the user (a draft typed into, say). A page that has not answered
// within `close_answer_ms`, or by the next close, is stuck and the window
// closes all the same; so does one that cannot answer at all.
constexpr guint close_answer_ms = 3000;

struct Closer {
  GtkWidget* window = nullptr;  // none once the window is gone
  WebKitWebView* view = nullptr;
  bool asking = false;
  guint timer = 0;

  void stop_timer() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }
  void close_now() {
    stop_timer();
    asking = false;
    if (GtkWidget* top = std::exchange(window, nullptr)) gtk_widget_destroy(top);
  }
};

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& closer = *static_cast<std::shared_ptr<Closer>*>(data);
  Closer& c = *closer;
  if (c.asking) {
    c.close_now();
    return TRUE;
  }
  c.asking = true;
  c.timer = g_timeout_add(
      close_answer_ms,
      [](gpointer d) -> gboolean {
        auto* c = static_cast<Closer*>(d);
        c->timer = 0;
        c->close_now();
        return G_SOURCE_REMOVE;
      },
      &c);
  // The page keeps the window open by taking the event.
  ask(c.view, event_script("corvelline-close", ""), [closer](bool kept) {
    Closer& c = *closer;
    if (!c.window || !c.asking) return;
    if (!kept) {
      c.close_now();
      return;
    }
    c.asking = false;
    c.stop_timer();
  });
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  Closer& c = **static_cast<std::shared_ptr<Closer>*>(data);
  c.window = nullptr;
  c.stop_timer();
  gtk_main_quit();
}

void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

std::string app_dir(const char* base) { return std::string(base) + "/" + std::string(identity::identifier); }

// How long a second start waits for the running copy to answer.
constexpr gint handover_ms = 5000;

// Whether a copy of the program runs in this desktop session (it owns the
// application id on the session bus) and does not answer within
// `handover_ms`: stopped, or its main loop stuck. It is asked what the
// hand-over itself asks first, the list of its actions, which its main loop
// answers. False when there is no session bus, no such copy, or it answered.
bool running_copy_silent() {
  glib::ErrorOut error;
  glib::Object<GDBusConnection> bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  const std::string name(identity::identifier);
  std::string path = "/" + name;
  std::replace(path.begin(), path.end(), '.', '/');
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), name.c_str(), path.c_str(), "org.gtk.Actions", "DescribeAll", nullptr,
                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, handover_ms, nullptr, error.out());
  if (reply) {
    g_variant_unref(reply);
    return false;
  }
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

}  // namespace

void on_main(std::function<void()> f) {
  if (g_main_context_is_owner(g_main_context_default())) {
    f();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

App& App::plugin(Opener opener) {
  opener_ = opener;
  return *this;
}

App& App::handler(Handler handler) {
  handler_ = std::move(handler);
  return *this;
}

App& App::hooks(Hooks hooks) {
  hooks_ = std::move(hooks);
  return *this;
}

void App::run(Context context) {
  g_set_prgname(std::string(identity::package_name).c_str());
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) throw Error(glib::take_message(error));
  g_set_application_name(std::string(identity::product_name).c_str());

  // One copy per desktop session: a second start hands the first copy an
  // activation, which shows its window, and ends here. A first copy that
  // does not answer would keep it waiting (the session bus's own limit is
  // long, and a start that gives up on it opens a second window).
  if (!hooks_.separate_instances && running_copy_silent())
    throw Error("a copy of the program is already running but is not answering");
  glib::Object<GtkApplication> app = glib::adopt(gtk_application_new(
      std::string(identity::identifier).c_str(),
      hooks_.separate_instances ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  if (g_application_register(G_APPLICATION(app.get()), nullptr, nullptr) &&
      g_application_get_is_remote(G_APPLICATION(app.get()))) {
    g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    return;
  }

  Window w{std::move(context), opener_, handler_, nullptr};

  std::string data_dir = app_dir(g_get_user_data_dir());
  std::string cache_dir = app_dir(g_get_user_cache_dir());
  glib::Object<WebKitWebsiteDataManager> data = glib::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  glib::Object<WebKitWebContext> web = glib::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_register_uri_scheme(web.get(), std::string(scheme).c_str(), on_request, &w, nullptr);
  if (hooks_.context) hooks_.context(web.get());

  glib::Object<WebKitUserContentManager> content = glib::adopt(webkit_user_content_manager_new());
  std::string page = std::string(page_script());
  std::string bridge = bridge_script(opener_ && opener_->open_links_on_click);
  WebKitUserScript* page_js = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge_js =
      webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), page_js);
  webkit_user_content_manager_add_script(content.get(), bridge_js);
  webkit_user_script_unref(page_js);
  webkit_user_script_unref(bridge_js);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler_name, bridge_world);
  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                   G_CALLBACK(on_message), &w);

  glib::Object<WebKitSettings> settings = glib::adopt(webkit_settings_new());
  WebKitWebView* view = hooks_.view ? hooks_.view(web.get(), content.get(), settings.get())
                                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web.get(),
                                                                   "user-content-manager", content.get(), "settings",
                                                                   settings.get(), nullptr));
  w.view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  guard_input(view);

  // The load starts the web processes; the window is built while they start.
  page_url() = std::string(origin) + "/" + w.context.window.page;
  webkit_web_view_load_uri(view, page_url().c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, w.context.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), w.context.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(w.context.window.width),
                              static_cast<int>(w.context.window.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(w.context.window.min_width);
  hints.min_height = static_cast<int>(w.context.window.min_height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  glib::Object<GdkPixbuf> icon = glib::adopt(gdk_pixbuf_new_from_data(w.context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                       embedded::icon_size, embedded::icon_size,
                                                       embedded::icon_size * 4, nullptr, nullptr));
  gtk_window_set_icon(GTK_WINDOW(window), icon.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  auto closer = std::make_shared<Closer>();
  closer->window = window;
  closer->view = view;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &closer);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &closer);
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), window);

  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace corvelline::shell
