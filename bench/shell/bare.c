/* The baseline of bench/shell: a bare WebKitGTK window of the same size
 * that loads a trivial page. Its one script posts a message; on receipt the
 * program prints "ready" and keeps running until it is stopped. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!DOCTYPE html><html><head><title>bare</title></head><body><p>Hello</p>"
    "<script>window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>";

static void on_ready(WebKitUserContentManager *manager, JSCValue *value, gpointer data) {
  (void)manager;
  (void)value;
  (void)data;
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), NULL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
