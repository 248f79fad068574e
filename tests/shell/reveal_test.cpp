// Reveal through the freedesktop file manager interface, on a private
// session bus with a file manager service of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.hpp"
#include "shell/opener.hpp"

namespace {

const char* const kInterface = R"XML(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)XML";

struct Shown {
  std::vector<std::string> uris;
  std::string startup_id;
  int calls = 0;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  ++shown->calls;
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* it;
    const gchar* id;
    g_variant_get(params, "(as&s)", &it, &id);
    for (const gchar* uri; g_variant_iter_next(it, "&s", &uri);) shown->uris.emplace_back(uri);
    g_variant_iter_free(it);
    shown->startup_id = id;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

TEST(ShellReveal, ShowsTheFileThroughTheFileManager) {
  // A private session bus.
  shelltest::SessionBus session;
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

  Shown shown;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(bus) << error->message;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                   &vtable, &shown, nullptr, nullptr);
  ASSERT_NE(object, 0u);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string result = "not called";
  corvelline::shell::reveal("/home/someone/Downloads/report 1.pdf", [&](std::string e) {
    result = std::move(e);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);

  EXPECT_EQ(result, "");
  EXPECT_EQ(shown.calls, 1);
  EXPECT_EQ(shown.uris, std::vector<std::string>{"file:///home/someone/Downloads/report%201.pdf"});
  EXPECT_EQ(shown.startup_id, "");

  // A relative path is no saved file: nothing is shown.
  result = "not called";
  corvelline::shell::reveal("report.pdf", [&](std::string e) { result = std::move(e); });
  EXPECT_EQ(result, "not a saved file: report.pdf");
  EXPECT_EQ(shown.calls, 1);

  g_main_loop_unref(loop);
  g_dbus_connection_unregister_object(bus, object);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

}  // namespace
