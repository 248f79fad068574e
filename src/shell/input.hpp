// What the engine does on its own with the user's input in the window,
// narrowed to what the page wants: no menu, key, click or drop of the
// engine's own navigates, and what the user pastes or drops into the page's
// rich-text editor goes through the page, which cleans it.
//
// - Keys. Each press of one of the page's keys (page_key) that the engine
//   leaves unused and that the page's document did not receive itself (a
//   key typed inside a frame that runs no script) is told to the page once,
//   as the event `corvelline-key` on its document; a key held down is told
//   once. Undo (Ctrl+Z) and redo (Ctrl+Shift+Z, Ctrl+Y), which the engine
//   binds to nothing, run the engine's own editing commands when the page
//   leaves them unused.
// - Pastes. Ctrl+V, Shift+Insert, the context menu's Paste and Paste as
//   plain text, and the middle button's paste of the primary selection read
//   the clipboard (clipboard.hpp: a few seconds at most) and offer what it
//   holds to the page as the cancelable event `corvelline-paste`, its
//   detail the JSON text {id, html, text, picture, image, image_type,
//   image_size, plain, unanswered} (with x and y, the point in the view, for
//   the middle button). `picture` tells that a picture is pasted in place of
//   HTML and text: `image` holds its bytes as offered in Base64 ("" over
//   25 MB), of the type `image_type`, `image_size` bytes long. `plain` asks
//   for the text alone; `unanswered` says that the clipboard's owner did not
//   answer in time, and nothing else is set. A page that takes the event
//   (prevents its default) puts in what it wants and then fires
//   `corvelline-pasted` with the paste's id as its detail; otherwise the
//   engine pastes as it would have, unless the owner did not answer. Keys
//   pressed while a paste is under way wait until it has gone in, and then
//   follow in their order if the focus is where it was when they began to
//   wait; else they are dropped.
// - Context menus hold only editing entries; where none applies, none shows.
// - Drags from another program fire the event `corvelline-drag` on the
//   page's document as they first come over the window, before the engine
//   hears of them, so that the page can take the drop itself; its detail is
//   the JSON text {kind, left_out, taken}: kind "files" when what is
//   dragged is local files (a list of addresses, each of a file), else
//   "content" (web content, links, text).
// - Local files. Of the files dropped, and of those chosen in the file
//   chooser the engine opens for a file field, only regular files reach the
//   engine, which opens each on the page's main thread (a named pipe would
//   keep it waiting): `left_out` names the others, `taken` counts those
//   that went on. After a choice that left some out, the page gets the
//   event `corvelline-chosen` with the detail {left_out, taken}.
#pragma once

#include <webkit2/webkit2.h>

namespace corvelline::shell {

// Connects the handlers to `view`; they last as long as the view.
void guard_input(WebKitWebView* view);

}  // namespace corvelline::shell
