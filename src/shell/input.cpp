#include "shell/input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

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
#include "shell/clipboard.hpp"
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
  // Pastes under way: the keys pressed meanwhile wait in `keys`, and so
  // they do while the page is asked where the focus is once they are over.
  unsigned pastes = 0;
  unsigned pastes_started = 0;
  bool asking_focus = false;
  unsigned focus_notes = 0;
  unsigned hold_note = 0;  // where the focus was when keys began to wait
  bool paste_key_native = false;  // a paste key handed on to the engine
  Held keys;
  Middle middle = Middle::idle;
  Held clicks;  // the middle button's, while deciding
  bool replaying_click = false;
  // A drag from another program over the window; the page is told what it
  // is once its kind is known.
  bool outside_drag = false;
  bool drag_told = false;
  glib::Object<GSimpleAction> paste;        // the context menu's Paste
  glib::Object<GSimpleAction> paste_plain;  // and its Paste as plain text
};

bool holding(const Input& in) { return in.pastes > 0 || in.asking_focus; }

// Notes where the focus is now: keys held from here on go there or nowhere.
void note_focus(Input& in) {
  in.hold_note = ++in.focus_notes;
  run_script(in.view, focus_note_script(in.hold_note));
}

// ---------------------------------------------------------------------------
// Pastes

void paste_over(Input& in);

// Reads `selection` (the clipboard or the primary selection) and offers it
// to the page: its HTML and text, or the picture offered in their place,
// to put in as plain text when `plain`; or that the owner did not answer.
// `done` learns whether the engine is to paste as it would have: not when
// the page took the paste, nor when the owner did not answer (the engine
// would wait for it again, and longer). Keys pressed until then wait, and
// follow once `done` has run.
void paste(Input& in, GdkAtom selection, std::optional<std::pair<double, double>> at, bool plain,
           std::function<void(bool native)> done) {
  if (!holding(in)) note_focus(in);
  ++in.pastes;
  // The view, and with it `in`, lives until the page has answered.
  std::shared_ptr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref(in.view)), g_object_unref);
  read_clipboard(GTK_WIDGET(in.view), selection, [&in, view, at, plain, done](ClipboardContent c) {
    Json detail = {{"id", std::to_string(++in.pastes_started)},
                   {"html", c.html},
                   {"text", c.text},
                   {"picture", !c.picture_type.empty()},
                   {"image", base64(c.picture)},
                   {"image_type", c.picture_type},
                   {"image_size", c.picture_size},
                   {"plain", plain},
                   {"unanswered", !c.answered}};
    if (at) {
      detail["x"] = at->first;
      detail["y"] = at->second;
    }
    const bool answered = c.answered;
    ask_async(view.get(), paste_script(dump(detail)), [&in, view, answered, done](bool taken) {
      done(!taken && answered);
      paste_over(in);
    });
  });
}

// The context menu's paste: the page's, or else the engine's own.
void paste_from_menu(Input& in, bool plain) {
  paste(in, GDK_SELECTION_CLIPBOARD, std::nullopt, plain, [&in, plain](bool native) {
    if (native)
      webkit_web_view_execute_editing_command(
          in.view, plain ? WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT : WEBKIT_EDITING_COMMAND_PASTE);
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

// The engine gets the paste key `key`, or it was pasted without it.
void paste_key_decided(Input& in, GdkEvent* key, bool native) {
  if (native) {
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
  if (holding(in) && !in.paste_key_native) {
    in.keys.add(e);
    return TRUE;
  }
  bool repeat = !in.down.insert(e->hardware_keycode).second;
  if (paste_key(e) && !in.paste_key_native) {
    GdkEvent* key = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
    paste(in, GDK_SELECTION_CLIPBOARD, std::nullopt, false,
          [&in, key](bool native) { paste_key_decided(in, key, native); });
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

// A paste is over. When it was the last, the keys pressed meanwhile follow
// in their order (up to another paste key, which waits in its turn), if the
// focus is where it was when they began to wait: where they were typed.
// Once it has moved (a click sent the draft, closed the dialog), they go
// nowhere, rather than into a window the user never typed into; the
// releases of keys pressed before still reach the engine.
void paste_over(Input& in) {
  if (--in.pastes || !in.keys.size()) return;
  in.asking_focus = true;
  ask(in.view, focus_same_script(in.hold_note), [&in](bool same) {
    in.asking_focus = false;
    std::vector<GdkEvent*> events = in.keys.take();
    std::set<guint16> dropped;
    for (GdkEvent* e : events) {
      const bool press = e->type == GDK_KEY_PRESS;
      if (holding(in)) {
        in.keys.add(e);
      } else if (same || (!press && !dropped.count(e->key.hardware_keycode))) {
        gtk_widget_event(GTK_WIDGET(in.view), e);
      } else if (press) {
        dropped.insert(e->key.hardware_keycode);
      }
      gdk_event_free(e);
    }
  });
}

gboolean on_key_release(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (holding(in)) {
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
// not, and the engine gets the click as it was. Keys typed meanwhile belong
// where the click put the focus.
void middle_decided(Input& in, bool native) {
  bool released = in.clicks.size() > 1;
  std::vector<GdkEvent*> events = in.clicks.take();
  for (GdkEvent* e : events) {
    if (native) {
      in.replaying_click = true;
      gtk_widget_event(GTK_WIDGET(in.view), e);
      in.replaying_click = false;
    }
    gdk_event_free(e);
  }
  in.middle = released ? Middle::idle : (native ? Middle::native : Middle::taken);
  if (in.pastes == 1) note_focus(in);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto& in = *static_cast<Input*>(data);
  if (e->button != 2 || in.replaying_click) return FALSE;
  if (e->type != GDK_BUTTON_PRESS || in.middle != Middle::idle) return TRUE;
  in.middle = Middle::deciding;
  in.clicks.add(e);
  paste(in, GDK_SELECTION_PRIMARY, std::make_pair(e->x, e->y), false,
        [&in](bool native) { middle_decided(in, native); });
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
  // The engine's own entries that edit stay, with the pastes going through
  // the page; separators only between them.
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
    else if (action == WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT)
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(in.paste_plain.get()), "Paste As Plain _Text",
                                                       nullptr);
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
// Local files

// The engine opens each file it is handed on the page's main thread, where
// a named pipe keeps the open waiting for a writer, and a device may too:
// of the files dropped or chosen, only regular files go on (and names of
// nothing, which it cannot open at all). The page is told the names of the
// others, and how many went on.
struct Sorted {
  std::vector<std::string> kept;      // as given
  std::vector<std::string> left_out;  // the names of those left out
};

// Whether something other than a regular file is at `path`, as the engine
// would open it (following symbolic links). The look opens nothing.
bool special(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

std::string display_name(const char* path) {
  glib::CharsPtr base(g_path_get_basename(path));
  glib::CharsPtr name(g_filename_display_name(base.get()));
  return name.get();
}

void sort_file(Sorted& sorted, std::string given, const char* path) {
  if (path && special(path))
    sorted.left_out.push_back(display_name(path));
  else
    sorted.kept.push_back(std::move(given));
}

Json left_out_json(const Sorted& sorted) {
  return {{"left_out", sorted.left_out}, {"taken", sorted.kept.size()}};
}

// The file chooser the engine would show, with what it gives sorted.
struct Choosing {
  glib::Object<WebKitWebView> view;
  glib::Object<WebKitFileChooserRequest> request;
};

void on_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Choosing> c(static_cast<Choosing*>(data));
  Sorted sorted;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) {
      const auto* path = static_cast<const char*>(n->data);
      sort_file(sorted, path, path);
    }
    g_slist_free_full(names, g_free);
  }
  if (!sorted.left_out.empty())
    run_script(c->view.get(), event_script("corvelline-chosen", dump(left_out_json(sorted))));
  if (sorted.kept.empty()) {
    webkit_file_chooser_request_cancel(c->request.get());
  } else {
    std::vector<const gchar*> kept;
    for (const auto& k : sorted.kept) kept.push_back(k.c_str());
    kept.push_back(nullptr);
    webkit_file_chooser_request_select_files(c->request.get(), kept.data());
  }
  g_object_unref(dialog);
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool many = webkit_file_chooser_request_get_select_multiple(request);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(many ? "Select Files" : "Select File", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(chooser, filter);
  gtk_file_chooser_set_select_multiple(chooser, many);
  const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request);
  if (selected && selected[0]) gtk_file_chooser_select_filename(chooser, selected[0]);
  auto* choosing = new Choosing{glib::ref(view), glib::ref(request)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chosen), choosing);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

// ---------------------------------------------------------------------------
// Drags

// The page learns of a drag from outside as {kind, left_out, taken}: kind
// "files" or "content", and for files, those left out and the number kept.
void tell_drag(Input& in, bool files, const Sorted& sorted = {}) {
  in.drag_told = true;
  Json detail = left_out_json(sorted);
  detail["kind"] = files ? "files" : "content";
  run_script(in.view, event_script("corvelline-drag", dump(detail)));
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

// Runs before the engine's own handler of the data it asked for, which
// reads the list of addresses without the files left out. That list is the
// toolkit's, held for the handlers of this signal and freed after them, so
// it is not replaced: each address left out is turned into a comment line
// in place ("#ile:///..."), which readers of the list pass over (RFC 2483).
void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& in = *static_cast<Input*>(user);
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  auto* list = const_cast<guchar*>(gtk_selection_data_get_data(data));
  const gint length = gtk_selection_data_get_length(data);
  if (!list || length <= 0) return;
  auto* text = reinterpret_cast<char*>(list);
  const std::size_t size = static_cast<std::size_t>(length);
  Sorted sorted;
  bool files = true;
  for (std::size_t at = 0; at < size;) {
    std::size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    std::size_t stop = end;
    while (stop > at && (text[stop - 1] == '\r' || text[stop - 1] == ' ' || text[stop - 1] == '\t')) --stop;
    std::size_t from = at;
    while (from < stop && (text[from] == ' ' || text[from] == '\t')) ++from;
    at = end + 1;
    if (from == stop || text[from] == '#') continue;
    const std::string uri(text + from, stop - from);
    if (!g_str_has_prefix(uri.c_str(), "file:")) {
      files = false;
      sorted.kept.push_back(uri);
      continue;
    }
    glib::CharsPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    const std::size_t before = sorted.left_out.size();
    sort_file(sorted, uri, path.get());
    if (sorted.left_out.size() > before) text[from] = '#';
  }
  files = files && (!sorted.kept.empty() || !sorted.left_out.empty());
  if (in.outside_drag && !in.drag_told) tell_drag(in, files, sorted);
}

// Also emitted just before a drop.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) { static_cast<Input*>(data)->outside_drag = false; }

void on_paste_entry(GSimpleAction*, GVariant*, gpointer data) { paste_from_menu(*static_cast<Input*>(data), false); }
void on_paste_plain_entry(GSimpleAction*, GVariant*, gpointer data) {
  paste_from_menu(*static_cast<Input*>(data), true);
}

}  // namespace

void guard_input(WebKitWebView* view) {
  auto* in = new Input(view);
  g_object_set_data_full(G_OBJECT(view), "corvelline-input", in, [](gpointer p) { delete static_cast<Input*>(p); });
  in->paste = glib::adopt(g_simple_action_new("paste", nullptr));
  g_signal_connect(in->paste.get(), "activate", G_CALLBACK(on_paste_entry), in);
  in->paste_plain = glib::adopt(g_simple_action_new("paste-as-plain-text", nullptr));
  g_signal_connect(in->paste_plain.get(), "activate", G_CALLBACK(on_paste_plain_entry), in);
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
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
}

}  // namespace corvelline::shell
