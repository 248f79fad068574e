// Reading what a paste takes from the clipboard or the primary selection.
//
// Another program owns them and answers when it will, or never (its main
// loop may hang); the toolkit itself waits half a minute for each request,
// and asks again for each kind of text it knows. A read here asks once what
// is offered, then for the HTML and the text, or for a picture offered in
// their place, and gives up `clipboard_wait_ms` after it began.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvelline::shell {

inline constexpr guint clipboard_wait_ms = 4000;

// The most bytes of a picture that are read: as much as one attachment.
inline constexpr std::size_t clipboard_picture_max = 25u * 1048576u;

struct ClipboardContent {
  // False when the owner did not answer within `clipboard_wait_ms`; then
  // nothing else is set.
  bool answered = false;
  std::string html;
  std::string text;
  // A picture, when one is offered and neither HTML nor text says more
  // than it (a screenshot, a browser's "Copy image"): its type
  // ("image/png") and size, and its bytes as offered when they are at most
  // `clipboard_picture_max`. HTML and text are then left out.
  std::string picture_type;
  std::size_t picture_size = 0;
  std::string picture;
};

// Reads `selection` (GDK_SELECTION_CLIPBOARD or GDK_SELECTION_PRIMARY) of
// `widget`'s display; `done` runs once on the main thread, at most
// `clipboard_wait_ms` later. Answers that come after that are dropped.
void read_clipboard(GtkWidget* widget, GdkAtom selection, std::function<void(ClipboardContent)> done);

// What HTML on the clipboard shows, by a look at its tags and text (comments
// and the content of style, script and title elements left out): whether
// any text but white space, and whether any img element.
struct HtmlLook {
  bool text = false;
  bool pictures = false;
};
HtmlLook look_at_html(std::string_view html);

}  // namespace corvelline::shell
