// The scripts the window shell puts into the page before the page's own.
//
// The command bridge has two halves. The page script sees the global object
// `corvelline` ({invoke, openUrl, reveal}), defined in the page's own script
// world. Only a second script, run in the private world `bridge_world` of
// the top frame, can reach the message handler `handler_name`; it adds to
// every message what its frame is (address, whether it is the top frame).
// The two halves talk through DOM events on `document` carrying JSON text.
#pragma once

#include <string_view>

namespace corvelline::shell {

inline constexpr const char* handler_name = "corvelline";
inline constexpr const char* bridge_world = "corvelline-bridge";

// Defines `window.corvelline` in the page's world. Top frame, document start.
std::string_view page_script();

// The private half of the bridge, with the opener's link-click rule when
// `open_links` is set. Runs in `bridge_world`, top frame, document start.
std::string bridge_script(bool open_links);

// The page's own keys (Escape, Delete, F5, n, r; the names are those of the
// DOM's KeyboardEvent.key) that the window also tells the page of, because a
// key typed inside a frame that runs no script reaches no listener of the
// page. None of them does anything inside such a frame itself.
std::string_view page_key(unsigned keyval);

// A press of one of the page's keys is told to the page in two steps, both
// run in `bridge_world` of the top frame. Before the engine has the key:
// note press number `press` (numbers rise), so that the bridge sees whether
// the page's own document receives it.
std::string key_note_script(unsigned press);

// Once the engine has left the key unused: unless the page's document
// received press `press` itself, fire the event `corvelline-key` on it, its
// detail the key's name.
std::string key_pass_script(unsigned press, std::string_view key);

// Run in `bridge_world` of the top frame: whether the focus is in a place
// that can be edited (a text field, or editable content, also inside a
// frame of the page's origin).
std::string_view editable_focus_script();

// Run in `bridge_world` of the top frame: notes, as note `note` (numbers
// rise), where the keyboard focus is: the focused element, and inside a
// frame of the page's origin the one focused there.
std::string focus_note_script(unsigned note);

// Run in `bridge_world` of the top frame: whether the focus is still where
// note `note` found it (false when there is no such note); the note is
// forgotten.
std::string focus_same_script(unsigned note);

// Run in `bridge_world` of the top frame: fires the cancelable event `event`
// on the page's document with the text `detail`; its value is true when the
// page took the event (prevented its default).
std::string event_script(std::string_view event, std::string_view detail);

// The body of an async function, run in `bridge_world` of the top frame:
// fires the cancelable event `corvelline-paste` on the page's document with
// the text `detail` (a JSON object whose `id` is a text) and answers false
// when the page does not take it (prevent its default), else true once the
// page has fired `corvelline-pasted` with that id as its detail: what was
// pasted has gone in.
std::string paste_script(std::string_view detail);

// The link-click rule alone: a function `openInSystem(click)` that takes
// {button, metaKey, altKey, ctrlKey, shiftKey, defaultPrevented, href,
// target, baseTarget, protocol} and says whether the click goes to the
// opener's open-URL call instead of the webview.
std::string_view link_rule_script();

}  // namespace corvelline::shell
