#include "shell/scripts.hpp"

#include <gdk/gdkkeysyms.h>

#include <string>

#include "base/json.hpp"

namespace corvelline::shell {

namespace {

constexpr std::string_view kPage = R"JS((() => {
  'use strict';
  const waiting = new Map();
  let last = 0;
  const send = (kind, name, args) => new Promise((resolve, reject) => {
    const id = ++last;
    const detail = JSON.stringify({ id, kind, name, args: args === undefined ? {} : args });
    waiting.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('corvelline-call', { detail }));
  });
  document.addEventListener('corvelline-answer', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (_) { return; }
    const entry = answer && waiting.get(answer.id);
    if (!entry) return;
    waiting.delete(answer.id);
    if (answer.ok) entry.resolve(answer.value); else entry.reject(answer.error);
  });
  Object.defineProperty(window, 'corvelline', {
    value: Object.freeze({
      invoke: (name, args) => send('invoke', String(name), args),
      openUrl: (url) => send('open_url', '', { url: String(url) }),
      reveal: (path) => send('reveal', '', { path: String(path) }),
    }),
  });
})();
)JS";

constexpr std::string_view kLinkRule = R"JS(function openInSystem(click) {
  if (click.defaultPrevented || click.button !== 0 || click.metaKey || click.altKey) return false;
  if (!click.href) return false;
  const target = click.target || click.baseTarget;
  if (target !== '_blank' && !click.ctrlKey && !click.shiftKey) return false;
  return ['http:', 'https:', 'mailto:', 'tel:'].includes(click.protocol);
}
)JS";

constexpr std::string_view kBridgeHead = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.corvelline;
  const post = (text) => handler.postMessage({ message: text, href: location.href, top: window === window.top });
  const answer = (text) => document.dispatchEvent(new CustomEvent('corvelline-answer', { detail: text }));
  document.addEventListener('corvelline-call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    post(text).then(answer, (error) => {
      let id = null;
      try { id = JSON.parse(text).id; } catch (_) {}
      answer(JSON.stringify({ id, ok: false, error: String(error && error.message || error) }));
    });
  });
  // The presses of the page's keys that the window noted (key_note_script),
  // each with whether this document received it itself.
  const presses = new Map();
  let press = 0;
  window.addEventListener('keydown', () => { if (presses.has(press)) presses.set(press, true); }, true);
  Object.defineProperty(window, 'corvellineKeys', {
    value: Object.freeze({
      note(n) {
        press = n;
        presses.set(n, false);
        for (const old of presses.keys()) if (old < n - 64) presses.delete(old);
      },
      pass(n, key) {
        const got = presses.get(n);
        presses.delete(n);
        if (got === false) document.dispatchEvent(new CustomEvent('corvelline-key', { detail: key }));
      },
    }),
  });
)JS";

constexpr std::string_view kLinks = R"JS(
  window.addEventListener('click', (event) => {
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    const base = document.querySelector('base[target]');
    let protocol = '';
    try { protocol = link ? new URL(link.href).protocol : ''; } catch (_) {}
    const click = {
      button: event.button, metaKey: event.metaKey, altKey: event.altKey,
      ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, defaultPrevented: event.defaultPrevented,
      href: link ? link.href : '', target: link ? link.target : '', baseTarget: base ? base.target : '',
      protocol,
    };
    if (!openInSystem(click)) return;
    event.preventDefault();
    post(JSON.stringify({ id: 0, kind: 'open_url', name: '', args: { url: click.href } })).catch(() => {});
  });
)JS";

constexpr std::string_view kBridgeTail = "})();\n";

}  // namespace

std::string_view page_script() { return kPage; }
std::string bridge_script(bool open_links) {
  std::string s(kBridgeHead);
  if (open_links) {
    s += kLinkRule;
    s += kLinks;
  }
  s += kBridgeTail;
  return s;
}
std::string_view link_rule_script() { return kLinkRule; }
std::string_view page_key(unsigned keyval) {
  switch (keyval) {
    case GDK_KEY_Escape:
      return "Escape";
    case GDK_KEY_Delete:
      return "Delete";
    case GDK_KEY_F5:
      return "F5";
    case GDK_KEY_n:
      return "n";
    case GDK_KEY_r:
      return "r";
    default:
      return {};
  }
}

std::string key_note_script(unsigned press) {
  return "window.corvellineKeys && corvellineKeys.note(" + std::to_string(press) + ");";
}

std::string key_pass_script(unsigned press, std::string_view key) {
  return "window.corvellineKeys && corvellineKeys.pass(" + std::to_string(press) + ", '" + std::string(key) + "');";
}

std::string_view editable_focus_script() {
  return R"JS((() => {
  let focus = document.activeElement;
  try {
    while (focus && focus.tagName === 'IFRAME') focus = focus.contentDocument.activeElement;
  } catch (_) {
    return false;
  }
  if (!focus) return false;
  const typed = focus.tagName === 'TEXTAREA' ||
    focus.tagName === 'INPUT' && /^(text|search|email|url|tel|password|number)$/.test(focus.type);
  if (typed) return !focus.readOnly && !focus.disabled;
  return focus.isContentEditable;
})();)JS";
}

namespace {

// Defines `where()`, the focused elements from the top document inwards.
constexpr std::string_view kFocusChain = R"JS(
  const where = () => {
    const chain = [];
    for (let doc = document; doc;) {
      const focus = doc.activeElement;
      chain.push(focus);
      let inner = null;
      try {
        if (focus && focus.tagName === 'IFRAME') inner = focus.contentDocument;
      } catch (_) {}
      doc = inner;
    }
    return chain;
  };
)JS";

}  // namespace

std::string focus_note_script(unsigned note) {
  const std::string n = std::to_string(note);
  return "(() => {" + std::string(kFocusChain) + R"JS(
  const notes = window.corvellineFocus || (window.corvellineFocus = new Map());
  for (const old of notes.keys()) if (old < )JS" + n + R"JS( - 64) notes.delete(old);
  notes.set()JS" + n + R"JS(, where());
})();)JS";
}

std::string focus_same_script(unsigned note) {
  const std::string n = std::to_string(note);
  return "(() => {" + std::string(kFocusChain) + R"JS(
  const notes = window.corvellineFocus;
  const then = notes && notes.get()JS" + n + R"JS();
  if (!then) return false;
  notes.delete()JS" + n + R"JS();
  const now = where();
  return now.length === then.length && now.every((focus, i) => focus === then[i]);
})();)JS";
}

std::string event_script(std::string_view event, std::string_view detail) {
  std::string quoted = dump(Json(std::string(detail)));
  return "!document.dispatchEvent(new CustomEvent('" + std::string(event) + "', { cancelable: true, detail: " + quoted +
         " }));";
}

std::string paste_script(std::string_view detail) {
  std::string quoted = dump(Json(std::string(detail)));
  return "const detail = " + quoted + R"JS(;
const id = JSON.parse(detail).id;
let over;
const pasted = new Promise((resolve) => { over = (e) => { if (e.detail === id) resolve(); }; });
document.addEventListener('corvelline-pasted', over);
try {
  if (document.dispatchEvent(new CustomEvent('corvelline-paste', { cancelable: true, detail }))) return false;
  await pasted;
  return true;
} finally {
  document.removeEventListener('corvelline-pasted', over);
}
)JS";
}

}  // namespace corvelline::shell
