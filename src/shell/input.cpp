#include "shell/input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/glib.hpp"
#include "base/json.hpp"
#include "shell/evaluate.hpp"
#include "shell/scripts.hpp"

namespace corvelline::shell {

namespace {

// A key press the engine was given: the toolkit's event, and the number
// under which the page was told of it (0 for none).
struct Press {
  guint32 time;
  guint16 keycode;
  unsigned number;
};

// The middle button's paste: the click is held back until the page has said
// whether it takes the paste.
enum class Middle { idle, deciding, taken, native };

// Events held back from the engine, to be handed on later in their order.
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { clear(); }

  // A copy of a key or button event (the toolkit hands each out as its own
  // member of the event union) or of a whole event.
  template <class Event>
  void add(const Event* event) {
    events_.push_back(gdk_event_copy(reinterpret_cast<const GdkEvent*>(event)));
  }
  size_t size() const { return events_.size(); }
  std::vector<GdkEvent*> take() { return std::exchange(events_, {}); }
  void clear() {
    for (GdkEvent* e : events_) gdk_event_free(e);
    events_.clear();
  }

 private:
  std::vector<GdkEvent*> events_;
};

struct Input {
  explicit Input(WebKitWebView* v) : view(v) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  WebKitWebView* view;
  unsigned presses_noted = 0;
  std::deque<Press> presses;  // the latest ones
  std::set<guint16> down;     // keys held, by hardware code
  // Pastes under way: the keys pressed meanwhile wait in `keys`.
  unsigned pastes = 0;
  unsigned pastes_started = 0;
  bool paste_key_native = false;  // a paste key handed on to the engine
  Held keys;
  Middle middle = Middle::idle;
  Held clicks;  // the middle button's, while deciding
  bool replaying_click = false;
  // A drag from another program over the window; the page is told what it
  // is once its kind is known.
  bool outside_drag = false;
  bool drag_told = false;
  glib::Object<GSimpleAction> paste;  // the context menu's Paste
};

// ---------------------------------------------------------------------------
// Pastes

// One paste under way: the clipboard's contents, read one after the other,
// then offered to the page. The view lives until then.
struct Paste {
  Input& in;
  glib::Object<WebKitWebView> view;
  std::optional<std::pair<double, double>> at;  // the middle button's point
  std::function<void(bool taken)> done;
  std::string html;
  std::string text;
  bool picture = false;
  std::string image;
};

// Clipboard HTML as UTF-8: browsers write it in UTF-8, or in UTF-16 with a
// byte-order mark.
std::string html_text(const guchar* data, gint length) {
  if (!data || length <= 0) return {};
  const char* bytes = reinterpret_cast<const char*>(data);
  auto size = static_cast<gsize>(length);
  std::string out;
  if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff))) {
    glib::CharsPtr utf8(g_convert(bytes, static_cast<gssize>(size), "UTF-8", "UTF-16", nullptr, nullptr, nullptr));
    if (utf8) out = utf8.get();
  } else {
    glib::CharsPtr valid(g_utf8_make_valid(bytes, static_cast<gssize>(size)));
    out = valid.get();
  }
  if (out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
  return out;
}

void paste_over(Input& in);

// Offers the paste to the page; `done` learns whether the page took it, once
// what it took has gone in.
void offer(Paste* p) {
  std::unique_ptr<Paste> owned(p);
  Json detail = {{"id", std::to_string(++p->in.pastes_started)},
                 {"html", p->html},
                 {"text", p->text},
                 {"picture", p->picture},
                 {"image", p->image}};
  if (p->at) {
    detail["x"] = p->at->first;
    detail["y"] = p->at->second;
  }
  ask_async(p->view.get(), paste_script(dump(detail)), std::move(p->done));
}

// A picture as PNG in Base64; "" when there is none.
std::string png_base64(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) return {};
  glib::CharsPtr owned(buffer);
  return base64(std::string_view(buffer, size));
}

// A clipboard without text may hold a picture alone, as screenshot tools
// leave it.
void read_picture(GtkClipboard* clipboard, Paste* p) {
  gtk_clipboard_request_targets(
      clipboard,
      [](GtkClipboard* clipboard, GdkAtom* targets, gint n, gpointer user) {
        auto* p = static_cast<Paste*>(user);
        if (!targets || !gtk_targets_include_image(targets, n, FALSE)) {
          offer(p);
          return;
        }
        p->picture = true;
        gtk_clipboard_request_image(
            clipboard,
            [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
              auto* p = static_cast<Paste*>(user);
              p->image = png_base64(pixbuf);
              offer(p);
            },
            p);
      },
      p);
}

// Reads `selection` (the clipboard or the primary selection) and offers it
// to the page; `done` learns whether the page took it. Keys pressed until
// then wait, and follow once `done` has run.
void paste(Input& in, GdkAtom selection, std::optional<std::pair<double, double>> at,
           std::function<void(bool taken)> done) {
  ++in.pastes;
  auto* p = new Paste{in, glib::ref(in.view), at,
                      [&in, done = std::move(done)](bool taken) {
                        done(taken);
                        paste_over(in);
                      },
                      {}, {}, false, {}};
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(in.view), selection);
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string("text/html"),
      [](GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
        auto* p = static_cast<Paste*>(user);
        if (data) p->html = html_text(gtk_selection_data_get_data(data), gtk_selection_data_get_length(data));
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard* clipboard, const gchar* text, gpointer user) {
              auto* p = static_cast<Paste*>(user);
              if (text) p->text = text;
              if (p->html.empty() && p->text.empty())
                read_picture(clipboard, p);
              else
                offer(p);
            },
            p);
      },
      p);
}

// The context menu's paste: the page's, or else the engine's own.
void paste_from_menu(Input& in) {
  paste(in, GDK_SELECTION_CLIPBOARD, std::nullopt, [&in](bool taken) {
    if (!taken) webkit_web_view_execute_editing_command(in.view, WEBKIT_EDITING_COMMAND_PASTE);
  });
}

// ---------------------------------------------------------------------------
// Keys

// The key as a Latin layout has it: shortcuts keep their letters under any
// keyboard layout, as the desktop's own do.
guint latin_key(const GdkEventKey* e) {
  guint key = gdk_keyval_to_lower(e->keyval);
  if (key < 0x80) return key;
  guint base = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(e->window));
  if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, static_cast<GdkModifierType>(0), 0, &base,
                                          nullptr, nullptr, nullptr))
    return gdk_keyval_to_lower(base);
  return key;
}

guint modifiers(const GdkEventKey* e) { return e->state & gtk_accelerator_get_default_mod_mask(); }

bool paste_key(const GdkEventKey* e) {
  guint mods = modifiers(e);
  return (mods == GDK_CONTROL_MASK && latin_key(e) == GDK_KEY_v) ||
         (mods == GDK_SHIFT_MASK && (e->keyval == GDK_KEY_Insert || e->keyval == GDK_KEY_KP_Insert));
}

// The engine's editing command bound to the key by the desktop's custom,
// where the engine binds none itself.
const char* editing_command(const GdkEventKey* e) {
  guint mods = modifiers(e);
  guint key = latin_key(e);
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_UNDO;
  if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) return WEBKIT_EDITING_COMMAND_REDO;
  if (mods == GDK_CONTROL_MASK && key == GDK_KEY_y) return WEBKIT_EDITING_COMMAND_REDO;
  return nullptr;
}

std::deque<Press>::iterator given(Input& in, const GdkEventKey* e) {
  for (auto it = in.presses.begin(); it != in.presses.end(); ++it)
    if (it->time == e->time && it->keycode == e->hardware_keycode) return it;
  return in.presses.end();
}

// The page took the paste of the key `key`, or the engine gets that key.
void paste_key_decided(Input& in, GdkEvent* key, bool taken) {
  if (!taken) {
    in.paste_key_native = true;
    gtk_widget_event(GTK_WIDGET(in.view), key);
    in.paste_key_native = false;
  }
  gdk_event_free(key);
}

// Before the engine has the key. A key the engine leaves unused comes back
// here once more (see on_key_unused) and goes on untouched.
gboolean on_key_press(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (given(in, e) != in.presses.end()) return FALSE;
  if (in.pastes && !in.paste_key_native) {
    in.keys.add(e);
    return TRUE;
  }
  bool repeat = !in.down.insert(e->hardware_keycode).second;
  if (paste_key(e) && !in.paste_key_native) {
    GdkEvent* key = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
    paste(in, GDK_SELECTION_CLIPBOARD, std::nullopt, [&in, key](bool taken) { paste_key_decided(in, key, taken); });
    return TRUE;
  }
  unsigned number = 0;
  if (!repeat && !page_key(e->keyval).empty()) {
    number = ++in.presses_noted;
    run_script(in.view, key_note_script(number));
  }
  in.presses.push_back({e->time, e->hardware_keycode, number});
  while (in.presses.size() > 32) in.presses.pop_front();
  return FALSE;
}

// Runs only for a key the engine left unused: the engine hands such a key
// back to the toolkit, which emits the signal again, this time past the
// engine's own handler.
gboolean on_key_unused(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  auto press = given(in, e);
  unsigned number = press != in.presses.end() ? press->number : 0;
  if (press != in.presses.end()) in.presses.erase(press);
  if (const char* command = editing_command(e)) {
    // Like the desktop's, they act on the field that has the focus only.
    ask(in.view, std::string(editable_focus_script()), [view = in.view, command](bool editable) {
      if (editable) webkit_web_view_execute_editing_command(view, command);
    });
    return TRUE;
  }
  if (number) run_script(in.view, key_pass_script(number, page_key(e->keyval)));
  return FALSE;
}

// A paste is over; when it was the last, the keys pressed meanwhile follow
// in their order (up to another paste key, which waits in its turn).
void paste_over(Input& in) {
  if (--in.pastes) return;
  std::vector<GdkEvent*> events = in.keys.take();
  for (GdkEvent* e : events) {
    if (in.pastes)
      in.keys.add(e);
    else
      gtk_widget_event(GTK_WIDGET(in.view), e);
    gdk_event_free(e);
  }
}

gboolean on_key_release(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (in.pastes) {
    in.keys.add(e);
    return TRUE;
  }
  in.down.erase(e->hardware_keycode);
  return FALSE;
}

// Keys let go while another window had the focus are never reported.
gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<Input*>(data)->down.clear();
  return FALSE;
}

// ---------------------------------------------------------------------------
// The middle button

// The page took the paste, and the engine never sees the click; or it did
// not, and the engine gets the click as it was.
void middle_decided(Input& in, bool taken) {
  bool released = in.clicks.size() > 1;
  std::vector<GdkEvent*> events = in.clicks.take();
  for (GdkEvent* e : events) {
    if (!taken) {
      in.replaying_click = true;
      gtk_widget_event(GTK_WIDGET(in.view), e);
      in.replaying_click = false;
    }
    gdk_event_free(e);
  }
  in.middle = released ? Middle::idle : (taken ? Middle::taken : Middle::native);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (e->button != 2 || in.replaying_click) return FALSE;
  if (e->type != GDK_BUTTON_PRESS || in.middle != Middle::idle) return TRUE;
  in.middle = Middle::deciding;
  in.clicks.add(e);
  paste(in, GDK_SELECTION_PRIMARY, std::make_pair(e->x, e->y), [&in](bool taken) { middle_decided(in, taken); });
  return TRUE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (e->button != 2 || in.replaying_click) return FALSE;
  switch (in.middle) {
    case Middle::deciding:
      // The first click's release; those of clicks made meanwhile go.
      if (in.clicks.size() == 1) in.clicks.add(e);
      return TRUE;
    case Middle::taken:
      in.middle = Middle::idle;
      return TRUE;
    case Middle::native:
      in.middle = Middle::idle;
      return FALSE;
    case Middle::idle:
      return FALSE;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Context menus

bool editing_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  // The engine's own entries that edit stay, with Paste going through the
  // page; separators only between them.
  std::vector<WebKitContextMenuItem*> keep;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!keep.empty() && !webkit_context_menu_item_is_separator(keep.back())) keep.push_back(item);
      continue;
    }
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!editing_entry(action)) continue;
    if (action == WEBKIT_CONTEXT_MENU_ACTION_PASTE)
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(in.paste.get()), "_Paste", nullptr);
    keep.push_back(item);
  }
  while (!keep.empty() && webkit_context_menu_item_is_separator(keep.back())) keep.pop_back();
  // Taken before the menu is emptied, which releases the engine's items.
  for (WebKitContextMenuItem* item : keep) g_object_ref_sink(item);
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : keep) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  return keep.empty();
}

// ---------------------------------------------------------------------------
// Drags

void tell_drag(Input& in, bool files) {
  in.drag_told = true;
  run_script(in.view, event_script("corvelline-drag", files ? "files" : "content"));
}

// What is dragged is known from the offered types, except for a list of
// addresses: those of files come from a file manager, others are links. The
// engine reads the list before it tells the page of the drag (see
// on_drag_data).
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (!gtk_drag_get_source_widget(context) && !in.outside_drag) {
    in.outside_drag = true;
    in.drag_told = false;
    GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
    if (!g_list_find(gdk_drag_context_list_targets(context), GDK_ATOM_TO_POINTER(uris))) tell_drag(in, false);
  }
  return FALSE;
}

// Runs before the engine's own handler of the data it asked for.
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& in = *static_cast<Input*>(user);
  if (!in.outside_drag || in.drag_told) return;
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  glib::StrvPtr uris(gtk_selection_data_get_uris(data));
  bool files = uris && uris.get()[0];
  for (gchar** u = uris.get(); files && *u; ++u) files = g_str_has_prefix(*u, "file:");
  tell_drag(in, files);
}

// Also emitted just before a drop.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) { static_cast<Input*>(data)->outside_drag = false; }

void on_paste_entry(GSimpleAction*, GVariant*, gpointer data) { paste_from_menu(*static_cast<Input*>(data)); }

}  // namespace

void guard_input(WebKitWebView* view) {
  auto* in = new Input(view);
  g_object_set_data_full(G_OBJECT(view), "corvelline-input", in, [](gpointer p) { delete static_cast<Input*>(p); });
  in->paste = glib::adopt(g_simple_action_new("paste", nullptr));
  g_signal_connect(in->paste.get(), "activate", G_CALLBACK(on_paste_entry), in);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), in);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_unused), in);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), in);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(on_focus_out), in);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), in);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), in);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), in);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), in);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), in);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), in);
}

}  // namespace corvelline::shell
