#include "shell/clipboard.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/glib.hpp"

namespace corvelline::shell {

namespace {

// The text types in the order the toolkit prefers them; one is asked for.
constexpr std::array<const char*, 6> kTextTypes = {"UTF8_STRING", "text/plain;charset=utf-8", "COMPOUND_TEXT",
                                                   "TEXT",        "STRING",                   "text/plain"};
// The picture types that are read, best first: those every mail program
// shows, then those the core makes PNG.
constexpr std::array<const char*, 7> kPictureTypes = {"image/png", "image/jpeg",     "image/gif", "image/bmp",
                                                      "image/x-bmp", "image/x-MS-bmp", "image/tiff"};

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

// White space as HTML counts it.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool blank(std::string_view text) { return std::all_of(text.begin(), text.end(), space); }

// One read under way. Each request to the owner holds it; so does the
// deadline's timer. Once over, answers that still come change nothing.
struct Reading {
  GtkClipboard* clipboard;
  std::function<void(ClipboardContent)> done;
  ClipboardContent content;
  GdkAtom html_type = GDK_NONE;
  GdkAtom text_type = GDK_NONE;
  GdkAtom picture_type = GDK_NONE;
  bool html_asked = false;
  bool text_asked = false;
  bool picture_asked = false;
  bool over = false;
  guint timer = 0;

  void finish(bool answered) {
    if (over) return;
    over = true;
    if (timer) g_source_remove(std::exchange(timer, 0));
    ClipboardContent out = answered ? std::move(content) : ClipboardContent{};
    out.answered = answered;
    auto call = std::move(done);
    call(std::move(out));
  }
};

using Shared = std::shared_ptr<Reading>;

void advance(const Shared& r);

using Got = void (*)(Reading&, GtkSelectionData*);

void request(const Shared& r, GdkAtom type, Got got) {
  struct Call {
    Shared r;
    Got got;
  };
  gtk_clipboard_request_contents(
      r->clipboard, type,
      [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
        std::unique_ptr<Call> call(static_cast<Call*>(user));
        if (call->r->over) return;
        if (data && gtk_selection_data_get_length(data) >= 0) call->got(*call->r, data);
        advance(call->r);
      },
      new Call{r, got});
}

// A picture is pasted in place of what HTML or text would paste when they
// say no more than it: HTML without text (a browser's "Copy image" offers
// the picture as an img element), and text that is blank unless that HTML
// shows a picture (then it is the picture's address).
bool picture_instead(const ClipboardContent& c) {
  HtmlLook look = look_at_html(c.html);
  return !look.text && (look.pictures || blank(c.text));
}

void advance(const Shared& r) {
  Reading& x = *r;
  if (x.over) return;
  if (x.html_type != GDK_NONE && !x.html_asked) {
    x.html_asked = true;
    request(r, x.html_type, [](Reading& x, GtkSelectionData* data) {
      x.content.html = html_text(gtk_selection_data_get_data(data), gtk_selection_data_get_length(data));
    });
    return;
  }
  if (x.text_type != GDK_NONE && !x.text_asked) {
    x.text_asked = true;
    request(r, x.text_type, [](Reading& x, GtkSelectionData* data) {
      glib::CharsPtr text(reinterpret_cast<gchar*>(gtk_selection_data_get_text(data)));
      if (text) x.content.text = text.get();
    });
    return;
  }
  if (x.picture_type != GDK_NONE && !x.picture_asked && picture_instead(x.content)) {
    x.picture_asked = true;
    request(r, x.picture_type, [](Reading& x, GtkSelectionData* data) {
      const auto size = static_cast<std::size_t>(gtk_selection_data_get_length(data));
      glib::CharsPtr name(gdk_atom_name(gtk_selection_data_get_data_type(data)));
      x.content = ClipboardContent{};
      x.content.picture_type = name ? name.get() : "";
      x.content.picture_size = size;
      if (size <= clipboard_picture_max)
        x.content.picture.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)), size);
    });
    return;
  }
  x.finish(true);
}

GdkAtom first_offered(GdkAtom* offered, gint n, const auto& types) {
  for (const char* type : types) {
    GdkAtom atom = gdk_atom_intern_static_string(type);
    for (gint i = 0; i < n; ++i)
      if (offered[i] == atom) return atom;
  }
  return GDK_NONE;
}

}  // namespace

void read_clipboard(GtkWidget* widget, GdkAtom selection, std::function<void(ClipboardContent)> done) {
  auto r = std::make_shared<Reading>();
  r->clipboard = gtk_widget_get_clipboard(widget, selection);
  r->done = std::move(done);
  r->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, clipboard_wait_ms,
      [](gpointer data) -> gboolean {
        Reading& x = **static_cast<Shared*>(data);
        x.timer = 0;
        x.finish(false);
        return G_SOURCE_REMOVE;
      },
      new Shared(r), [](gpointer data) { delete static_cast<Shared*>(data); });
  gtk_clipboard_request_targets(
      r->clipboard,
      [](GtkClipboard*, GdkAtom* offered, gint n, gpointer user) {
        std::unique_ptr<Shared> r(static_cast<Shared*>(user));
        Reading& x = **r;
        if (x.over) return;
        if (offered) {
          x.html_type = first_offered(offered, n, std::array{"text/html"});
          x.text_type = first_offered(offered, n, kTextTypes);
          x.picture_type = first_offered(offered, n, kPictureTypes);
        }
        advance(*r);
      },
      new Shared(r));
}

HtmlLook look_at_html(std::string_view html) {
  HtmlLook look;
  const std::size_t n = html.size();
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Whether `word` (lower case) stands at `i`, in any letter case.
  auto at = [&](std::size_t i, std::string_view word) {
    if (n - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (lower(html[i + k]) != word[k]) return false;
    return true;
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = html[i];
    if (space(c)) {
      ++i;
    } else if (at(i, "\xC2\xA0")) {
      i += 2;
    } else if (c == '&') {
      // No-break spaces written as references are blank too.
      if (!at(i, "&nbsp;") && !at(i, "&#160;") && !at(i, "&#xa0;")) {
        look.text = true;
        return look;
      }
      i += 6;
    } else if (c != '<') {
      look.text = true;
      return look;
    } else if (at(i, "<!--")) {
      std::size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? n : end + 3;
    } else if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
      std::size_t end = html.find('>', i);
      i = end == std::string_view::npos ? n : end + 1;
    } else {
      const bool end_tag = i + 1 < n && html[i + 1] == '/';
      std::size_t k = i + (end_tag ? 2 : 1);
      if (k >= n || !alpha(html[k])) {
        look.text = true;  // a "<" that starts no tag is shown
        return look;
      }
      const std::size_t name_at = k;
      while (k < n && !space(html[k]) && html[k] != '/' && html[k] != '>') ++k;
      std::string name;
      for (std::size_t j = name_at; j < k; ++j) name += lower(html[j]);
      // To the end of the tag; a quote opens a value only right after "=".
      while (k < n && html[k] != '>') {
        if (html[k++] != '=') continue;
        while (k < n && space(html[k])) ++k;
        if (k < n && (html[k] == '"' || html[k] == '\'')) {
          std::size_t close = html.find(html[k], k + 1);
          k = close == std::string_view::npos ? n : close + 1;
        }
      }
      i = k < n ? k + 1 : n;
      if (end_tag) continue;
      if (name == "img") look.pictures = true;
      if (name == "style" || name == "script" || name == "title") {
        // Their content is no text of the page, up to their end tag.
        const std::string close = "</" + name;
        while (i < n && !at(i, close)) ++i;
      }
    }
  }
  return look;
}

}  // namespace corvelline::shell
