// corvelline-test-desktop: another program on the page tests' X server, as
// the user's desktop has them. Built only for the tests.
//
//   corvelline-test-desktop clipboard [slow MS | stuck] HTML TEXT [TYPE DATA]...
//     Owns the clipboard and the primary selection, offering HTML as
//     text/html, TEXT as plain text and each DATA as the type TYPE
//     ("image/png"), as a browser's "Copy image" offers the picture next to
//     its HTML, until its standard input closes. An empty HTML or TEXT is
//     not offered at all; "@PATH" stands for the contents of the file PATH.
//     Writes "ready" once it owns both. With "slow MS" it answers each
//     request for data MS milliseconds late; "stuck", it answers nothing at
//     all (not even which types it offers), as a program whose main loop
//     hangs.
//   corvelline-test-desktop picture WIDTH HEIGHT
//   corvelline-test-desktop picture broken
//     The same with a picture alone on the clipboard, as screenshot tools
//     leave it: a WIDTH x HEIGHT picture offered in every image type the
//     toolkit writes; or bytes that are no picture, offered as image/png.
//   corvelline-test-desktop drag X Y [rest MS] files PATH...
//   corvelline-test-desktop drag X Y [rest MS] links URI...
//   corvelline-test-desktop drag X Y [rest MS] uris URI...
//   corvelline-test-desktop drag X Y [rest MS] html HTML TEXT
//     Shows a small window at the right of the screen, and drags from it
//     with the pointer (XTest), as a file manager or a browser lets the user
//     drag, to the point (X, Y) of the screen, where it lets go, after the
//     pointer rested there MS milliseconds when given. Offers the files' or
//     links' addresses as text/uri-list and as plain text (uris: as
//     text/uri-list alone); or the HTML as text/html and TEXT as plain
//     text. Writes "dropped" or "refused" when the drag is over, and ends.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pictures.hpp"

namespace {

std::string html;
std::string text;
std::vector<std::string> uris;
bool uris_as_text = true;
// Further types offered, with their bytes.
std::vector<std::pair<std::string, std::string>> flavours;
int answer_late_ms = 0;

enum Info : guint { kHtml = 1, kText, kUris, kFlavour };

void give(GtkSelectionData* data, guint info) {
  if (answer_late_ms > 0) g_usleep(static_cast<gulong>(answer_late_ms) * 1000);
  if (info >= kFlavour) {
    const auto& [type, bytes] = flavours[info - kFlavour];
    gtk_selection_data_set(data, gdk_atom_intern(type.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  } else if (info == kHtml) {
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(html.data()), static_cast<gint>(html.size()));
  } else if (info == kUris) {
    std::vector<gchar*> list;
    for (auto& u : uris) list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else {
    gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
  }
}

GtkTargetList* targets() {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (!uris.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUris);
  if (!html.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  for (guint i = 0; i < flavours.size(); ++i)
    gtk_target_list_add(list, gdk_atom_intern(flavours[i].first.c_str(), FALSE), 0, kFlavour + i);
  if (!text.empty() && (uris.empty() || uris_as_text)) gtk_target_list_add_text_targets(list, kText);
  return list;
}

void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

// Says "ready", and keeps what it owns until its standard input closes.
int keep_owning() {
  say("ready");
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                 [](GIOChannel* c, GIOCondition, gpointer) -> gboolean {
                   char buf[256];
                   gsize got = 0;
                   if (g_io_channel_read_chars(c, buf, sizeof buf, &got, nullptr) != G_IO_STATUS_NORMAL || got == 0)
                     gtk_main_quit();
                   return TRUE;
                 },
                 nullptr);
  gtk_main();
  return 0;
}

// A program whose main loop hangs: it keeps what it owns, and answers no
// request for it, until its standard input closes.
int hang() {
  say("ready");
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

int clipboard(bool stuck = false) {
  GtkTargetList* list = targets();
  gint n = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &n);
  auto get = [](GtkClipboard*, GtkSelectionData* data, guint info, gpointer) { give(data, info); };
  for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY}) {
    if (!gtk_clipboard_set_with_data(gtk_clipboard_get(selection), entries, static_cast<guint>(n), get, nullptr,
                                     nullptr))
      return 1;
  }
  gtk_target_table_free(entries, n);
  gtk_target_list_unref(list);
  if (stuck) {
    // Ownership is the X server's once it has taken the request.
    gdk_display_sync(gdk_display_get_default());
    return hang();
  }
  return keep_owning();
}

// A picture of the size, in two colours, as a screenshot tool puts it on the
// clipboard.
int picture(int width, int height) {
  GdkPixbuf* pixbuf = testpictures::two_coloured(width, height);
  for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY})
    gtk_clipboard_set_image(gtk_clipboard_get(selection), pixbuf);
  g_object_unref(pixbuf);
  return keep_owning();
}

// The pointer's way from the source window to the drop point.
struct Drag {
  Display* x = nullptr;
  int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
  int rest_ms = 0;  // how long the pointer rests at the point before it lets go
  int step = 0;
  bool over = false;
  const char* result = "refused";
};

constexpr int kSteps = 24;

gboolean move(gpointer p) {
  auto* d = static_cast<Drag*>(p);
  if (d->over) return G_SOURCE_REMOVE;
  if (d->step == 0) {
    XTestFakeMotionEvent(d->x, -1, d->from_x, d->from_y, CurrentTime);
    XTestFakeButtonEvent(d->x, 1, True, CurrentTime);
  } else if (d->step <= kSteps) {
    int x = d->from_x + (d->to_x - d->from_x) * d->step / kSteps;
    int y = d->from_y + (d->to_y - d->from_y) * d->step / kSteps;
    XTestFakeMotionEvent(d->x, -1, x, y, CurrentTime);
  } else if (d->step <= kSteps + 6) {
    // A few moves on the spot, so that the target has answered before the drop.
    XTestFakeMotionEvent(d->x, -1, d->to_x + (d->step % 2), d->to_y, CurrentTime);
  } else if (d->step == kSteps + 7 && d->rest_ms > 0) {
    // Then the pointer rests, and lets go when this is called again.
    ++d->step;
    g_timeout_add(static_cast<guint>(d->rest_ms), move, d);
    return G_SOURCE_REMOVE;
  } else {
    XTestFakeButtonEvent(d->x, 1, False, CurrentTime);
    XFlush(d->x);
    return G_SOURCE_REMOVE;
  }
  XFlush(d->x);
  ++d->step;
  return G_SOURCE_CONTINUE;
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void over(Drag* d, const char* result) {
  if (d->over) return;
  d->over = true;
  d->result = result;
  g_timeout_add(200, quit, nullptr);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) { give(data, info); }
void on_end(GtkWidget*, GdkDragContext*, gpointer d) { over(static_cast<Drag*>(d), "dropped"); }
gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer d) {
  over(static_cast<Drag*>(d), "refused");
  return TRUE;
}

gboolean start_moving(gpointer d) {
  g_timeout_add(40, move, d);
  return G_SOURCE_REMOVE;
}

gboolean on_map(GtkWidget* w, GdkEvent*, gpointer p) {
  auto* d = static_cast<Drag*>(p);
  d->x = gdk_x11_display_get_xdisplay(gtk_widget_get_display(w));
  gint left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(w), &left, &top);
  d->from_x = left + 100;
  d->from_y = top + 60;
  g_timeout_add(300, start_moving, d);
  return FALSE;
}

int drag(int to_x, int to_y, int rest_ms) {
  Drag d;
  d.to_x = to_x;
  d.to_y = to_y;
  d.rest_ms = rest_ms;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  gtk_window_move(GTK_WINDOW(window), 1380, 40);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), source);
  gtk_container_add(GTK_CONTAINER(source), gtk_label_new("drag me"));
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(source, targets());
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_end), &d);
  g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), &d);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), &d);
  gtk_widget_add_events(window, GDK_STRUCTURE_MASK);
  // A drag that never ends is a failure too.
  g_timeout_add_seconds(20, quit, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  say(d.result);
  return 0;
}

void add_uri(bool file, const std::string& arg) {
  std::string uri = arg;
  if (file) {
    gchar* u = g_filename_to_uri(arg.c_str(), nullptr, nullptr);
    uri = u ? u : "";
    g_free(u);
  }
  uris.push_back(uri);
  text += (text.empty() ? "" : "\n") + uri;
}

// The argument, or the contents of the file PATH for "@PATH".
std::string contents(const std::string& arg) {
  if (arg.empty() || arg[0] != '@') return arg;
  std::ifstream in(arg.substr(1), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

int usage() {
  std::fprintf(stderr,
               "usage: corvelline-test-desktop clipboard [slow MS | stuck] HTML TEXT [TYPE DATA]... | picture (WIDTH HEIGHT | broken) | drag X Y "
               "[rest MS] (files PATH... | links URI... | uris URI... | html HTML TEXT)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "clipboard") {
    size_t at = 1;
    bool stuck = false;
    if (args[at] == "slow" && args.size() >= 5) {
      answer_late_ms = std::stoi(args[at + 1]);
      at += 2;
    } else if (args[at] == "stuck" && args.size() >= 4) {
      stuck = true;
      ++at;
    }
    if ((args.size() - at) % 2 != 0) return usage();
    html = contents(args[at]);
    text = contents(args[at + 1]);
    for (at += 2; at < args.size(); at += 2) flavours.emplace_back(args[at], contents(args[at + 1]));
    return clipboard(stuck);
  }
  if (args.size() == 3 && args[0] == "picture") return picture(std::stoi(args[1]), std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "picture" && args[1] == "broken") {
    flavours.emplace_back("image/png", "\x89PNG\r\n\x1a\n but no picture follows");
    return clipboard();
  }
  if (args.size() < 5 || args[0] != "drag") return usage();
  const int to_x = std::stoi(args[1]), to_y = std::stoi(args[2]);
  size_t kind = 3;
  int rest_ms = 0;
  if (args[3] == "rest") {
    rest_ms = std::stoi(args[4]);
    kind = 5;
  }
  if (args.size() < kind + 2) return usage();
  const std::string& what = args[kind];
  if (what == "files" || what == "links" || what == "uris") {
    uris_as_text = what != "uris";
    for (size_t i = kind + 1; i < args.size(); ++i) add_uri(what == "files", args[i]);
    return drag(to_x, to_y, rest_ms);
  }
  if (what == "html" && args.size() == kind + 3) {
    html = contents(args[kind + 1]);
    text = contents(args[kind + 2]);
    return drag(to_x, to_y, rest_ms);
  }
  return usage();
}
