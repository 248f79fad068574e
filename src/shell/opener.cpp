#include "shell/opener.hpp"

#include <gio/gio.h>

#include <memory>

#include "base/error.hpp"
#include "base/glib.hpp"
#include "base/text.hpp"

namespace corvelline::shell {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  return true;
}

void launch(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) throw Error(glib::take_message(error));
}

struct Reveal {
  std::string path;
  std::function<void(std::string)> done;
};

// The fallback: the containing folder, opened like an address.
void open_folder(std::unique_ptr<Reveal> r) {
  glib::Object<GFile> file = glib::adopt(g_file_new_for_path(r->path.c_str()));
  glib::Object<GFile> parent = glib::adopt(g_file_get_parent(file.get()));
  std::string error;
  try {
    if (!parent) throw Error("no folder holds " + text::excerpt(r->path));
    glib::CharsPtr uri(g_file_get_uri(parent.get()));
    launch(uri.get());
  } catch (const Error& e) {
    error = err(e);
  }
  r->done(std::move(error));
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_error_free(error);
    open_folder(std::move(r));
    return;
  }
  g_variant_unref(reply);
  r->done({});
}

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
  GError* error = nullptr;
  glib::Object<GDBusConnection> bus = glib::adopt(g_bus_get_finish(result, &error));
  if (!bus) {
    g_error_free(error);
    open_folder(std::move(r));
    return;
  }
  glib::Object<GFile> file = glib::adopt(g_file_new_for_path(r->path.c_str()));
  glib::CharsPtr uri(g_file_get_uri(file.get()));
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, shown, r.release());
}

}  // namespace

bool may_open(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon + 1 >= url.size()) return false;
  std::string_view scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (ascii_iequal(scheme, "http") || ascii_iequal(scheme, "https")) return rest.starts_with("//") && rest.size() > 2;
  return ascii_iequal(scheme, "mailto") || ascii_iequal(scheme, "tel");
}

void open_url(const std::string& url) {
  if (!may_open(url)) throw Error("this address cannot be opened: " + text::excerpt(url));
  launch(url);
}

void reveal(const std::string& path, std::function<void(std::string)> done) {
  auto r = std::make_unique<Reveal>(Reveal{path, std::move(done)});
  if (path.empty() || !g_path_is_absolute(path.c_str())) {
    r->done("not a saved file: " + text::excerpt(path));
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, r.release());
}

}  // namespace corvelline::shell
