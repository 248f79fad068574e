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
// - Pastes. Ctrl+V, Shift+Insert, the context menu's Paste and the middle
//   button's paste of the primary selection read the clipboard and offer its
//   HTML and text to the page as the cancelable event `corvelline-paste`,
//   its detail the JSON text {id, html, text, picture, image} (with x and
//   y, the point in the view, for the middle button). `picture` tells that
//   the clipboard holds a picture and nothing else, and `image` is that
//   picture as PNG in Base64 ("" when it cannot be read). A page that takes
//   the event (prevents its default) puts in what it wants and then fires
//   `corvelline-pasted` with the paste's id as its detail; otherwise the
//   engine pastes as it would have. Keys pressed while a paste is under way
//   wait until it has gone in, and then follow in their order.
// - Context menus hold only editing entries; where none applies, none shows.
// - Drags from another program fire the event `corvelline-drag` on the
//   page's document as they first come over the window, before the engine
//   hears of them, so that the page can take the drop itself; its detail is
//   "files" when what is dragged is local files (a list of addresses, each
//   of a file), else "content" (web content, links, text).
#pragma once

#include <webkit2/webkit2.h>

namespace corvelline::shell {

// Connects the handlers to `view`; they last as long as the view.
void guard_input(WebKitWebView* view);

}  // namespace corvelline::shell
