// The core of the page's script: the command bridge, the state, the user's settings, the helpers the
// views share, and `hooks`, through which a view calls another. Uses none of the other files.

'use strict';

// Corvelline's page: one state record, views rebuilt whole from it, and the
// core reached only through the command bridge that the window shell puts
// on `window.corvelline` before this script runs.

const bridge = window.corvelline;

// Resolves with the command's JSON answer; rejects with the core's error text.
// A command on a message of the open view (a uid, or a page below one)
// carries where the view's rows were listed (`state.where`), unless it names
// its own: the core refuses it once the account reaches other mail. A
// refusal because the rows shown no longer name the messages they were
// listed with (`staleRows`) about the open view lists that view again,
// unless a list of it is already being loaded, which sees to it itself.
function invoke(cmd, args) {
  if (args && args.account === state.account && state.where && args.where === undefined &&
      (args.uid !== undefined || args.below !== undefined)) {
    args = Object.assign({}, args, { where: state.where });
  }
  const answer = bridge.invoke(cmd, args);
  answer.catch((e) => {
    if (!staleRows(e) || listLoads || !args || args.account !== state.account) return;
    if (args.folder === undefined || args.folder === state.folder) hooks.reloadView();
  });
  return answer;
}

// Whether the core refused a command, or a list, because its folder was made
// anew on the server since it was listed, because a POP3 server now gives a
// message's id to another message, or because the account now reaches
// other mail: those refusals end so.
function staleRows(error) {
  return errText(error).endsWith(' - reload the list');
}
function openUrl(url) {
  return bridge.openUrl(url);
}
function reveal(path) {
  return bridge.reveal(path);
}

const PAGE = 50;
// The most rows the core gives for one call of `messages`.
const MAX_PAGE = 200;
// The starred view's folder name: no server folder can hold U+0000.
const STARRED = '\u0000starred';

// The maker's own mail domains: pictures from them (and their subdomains)
// always load, and their accounts group under Bracken Lode.
const OUR_DOMAINS = ['brackenlode.example', 'pellmore.example', 'corvelline.example', 'pellmore-mail.example', 'lode.example'];
const OUR_SERVER_DOMAIN = 'brackenlode.example';

// Public personal-mail services: allowing pictures from a sender there
// remembers only that address, never the whole domain.
const PERSONAL_MAIL = [
  'gmail.com', 'googlemail.com',
  'yahoo.com', 'ymail.com', 'yahoo.co.uk', 'yahoo.fr',
  'outlook.com', 'hotmail.com', 'live.com', 'msn.com',
  'icloud.com', 'me.com', 'mac.com',
  'proton.me', 'protonmail.com', 'pm.me',
  'zohomail.com', 'zoho.com',
  'tuta.com', 'tutanota.com',
  'aol.com', 'rediffmail.com', 'gmx.com', 'mail.com',
];

// Where four providers let their users make app passwords.
const APP_PASSWORD_PAGES = {
  gmail: 'https://myaccount.google.com/apppasswords',
  icloud: 'https://account.apple.com/account/manage',
  yahoo: 'https://login.yahoo.com/myaccount/security/app-password',
  startmail: 'https://mail.startmail.com/settings/password-management',
};
const ICLOUD_DOMAINS = ['icloud.com', 'me.com', 'mac.com'];
const ICLOUD_MAIN = 'icloud.com';

const state = {
  accounts: [],
  folders: {},
  unread: {},
  account: null,
  folder: null,
  virtual: null,
  items: [],
  total: 0,
  // The rows reach the folder's oldest message: nothing older to load.
  complete: false,
  // The uid below which the next older page is listed (`next` of the last).
  next: null,
  // Where the account's mail was when the rows were listed (the core's
  // `where`): the same for every row and the open message.
  where: null,
  searching: false,
  open: null,
  showImages: false,
};

// Counts the folders (and starred views) opened: an answer about the rows or
// the messages of a folder the user has left is dropped.
let viewSeq = 0;
// Counts what the list was set to show: a folder's rows from the start, or a
// search. A list or search answer asked for before the latest change is
// dropped.
let listSeq = 0;
// How many loads of the list's rows are under way.
let listLoads = 0;
// The message the user chose to open last (its uid), until the reader is
// closed: the list marks its row.
let selectedUid = null;

// The user's settings: the view options (`view`), the preferences
// (`prefs`) and the senders whose pictures show (`trusted`). The core keeps
// them (`settings`, `save_setting`); `loadSettings` puts what it keeps in
// force before the page is wired. Until then, and where nothing is kept,
// the defaults hold.
const VIEW_CHOICES = { pane: ['right', 'bottom', 'off'], nav: ['full', 'icons'], tint: ['color', 'plain'] };
const view = { pane: 'right', nav: 'full', tint: 'color' };
const prefs = { markRead: 'open', images: 'ask', confirmDelete: 'no', interval: '2' };
let trusted = [];
// Why the kept settings could not be read, or null: the page then runs
// without them, on the safe side (it asks before deleting).
let settingsUnread = null;

// The settings' names where they are kept, and their values in force.
const SETTINGS = {
  view: () => view,
  prefs: () => prefs,
  trustedImages: () => trusted,
};

function takeRecord(record, stored) {
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) Object.assign(record, stored);
}

// Puts a kept value of the setting `key` in force.
function takeSetting(key, stored) {
  if (key === 'view') {
    takeRecord(view, stored);
    // A stored layout the style sheet does not know would leave the page
    // without columns: such values fall back to the default.
    for (const k of Object.keys(VIEW_CHOICES)) {
      if (!VIEW_CHOICES[k].includes(view[k])) view[k] = VIEW_CHOICES[k][0];
    }
  } else if (key === 'prefs') {
    takeRecord(prefs, stored);
  } else if (Array.isArray(stored)) {
    trusted = stored.filter((entry) => typeof entry === 'string');
  }
}

// What the engine's local storage holds under `key` (where the page kept
// its settings before the core did), or null.
function readStored(key) {
  try {
    return JSON.parse(localStorage.getItem(key));
  } catch (_) {
    return null;
  }
}

// Reads the kept settings and puts them in force. A setting the core does
// not keep yet is taken from the engine's local storage, when it is there,
// and handed to the core; the local copy stays, so that a move that fails
// is made again at the next start. Settings that cannot be read are not
// replaced by anything: the defaults hold, with "Ask before deleting" on,
// and `settingsUnread` says why.
async function loadSettings() {
  let stored;
  try {
    stored = await invoke('settings', {});
  } catch (error) {
    settingsUnread = errText(error);
    prefs.confirmDelete = 'yes';
    return;
  }
  for (const key of Object.keys(SETTINGS)) {
    if (key in stored) {
      takeSetting(key, stored[key]);
      continue;
    }
    const old = readStored(key);
    if (old === null) continue;
    takeSetting(key, old);
    keepSetting(key);
  }
}

// Hands the setting `key`, as it is in force now, to the core to keep.
// Resolves with null once it is kept, or with why it was not (the change
// is in force all the same, until the page closes); never rejects. Each
// waits for the one before, so an older value never overtakes a newer.
let keeping = Promise.resolve();
function keepSetting(key) {
  const value = JSON.parse(JSON.stringify(SETTINGS[key]()));
  keeping = keeping.then(() => invoke('save_setting', { key, value }).then(() => null, errText));
  return keeping;
}

// Tells that a change the user made is in force but was not kept, and why:
// in `line` (the error line of the dialog it was made in) while that is
// shown, else in a toast. A change that was kept keeps every one before it
// too: the line no longer says that one was not.
const NOT_KEPT = 'This change lasts only until Corvelline closes: ';
function notKept(why, line = null) {
  const shown = line && line.closest('dialog').open;
  if (!why) {
    if (shown && line.textContent.startsWith(NOT_KEPT)) line.textContent = '';
    return;
  }
  if (shown) line.textContent = NOT_KEPT + why;
  else toast(NOT_KEPT + why, 7000);
}

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));
const field = (form, name) => form.elements.namedItem(name);
const errText = (error) => String(error);

// The input types that take typed text.
const TEXT_FIELDS = ['text', 'search', 'email', 'url', 'tel', 'password', 'number'];
// Whether the element takes typed text: a text field or editable content.
const takesText = (el) => Boolean(el) &&
  (el.tagName === 'TEXTAREA' || el.tagName === 'INPUT' && TEXT_FIELDS.includes(el.type) || el.isContentEditable);

// Whether the named fields of `form` meet their constraints. The first that
// does not is brought into view (the closed sections around it opened) and
// focused, and the form's error line (else a toast) says which field and
// what is wrong. A field that is not shown even then never blocks: the user
// could neither see nor mend it.
function formReady(form) {
  for (const control of form.elements) {
    if (!control.name || !control.willValidate || control.validity.valid) continue;
    const opened = [];
    for (let d = control.closest('details'); d; d = d.parentElement.closest('details')) {
      if (!d.open) opened.push(d);
      d.open = true;
    }
    if (!control.getClientRects().length) {
      for (const d of opened) d.open = false;
      continue;
    }
    control.focus();
    let name = control.name;
    if (control.labels && control.labels.length) {
      const label = control.labels[0].cloneNode(true);
      for (const c of label.querySelectorAll('input, select, textarea, button')) c.remove();
      name = label.textContent.trim() || name;
    }
    const text = name + ': ' + control.validationMessage;
    const line = form.querySelector('.error');
    if (line) line.textContent = text;
    else toast(text);
    return false;
  }
  return true;
}

let toastTimer = 0;
function toast(text, ms = 3500) {
  const box = $('#toast');
  box.replaceChildren(text);
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, ms);
}

function applyView() {
  const app = $('#app');
  const reading = app.classList.contains('reading');
  const classes = ['pane-' + view.pane, 'nav-' + view.nav];
  if (view.tint === 'plain') classes.push('plain');
  if (reading) classes.push('reading');
  app.className = classes.join(' ');
  for (const key of ['pane', 'nav', 'tint']) {
    for (const radio of $$('#view-menu input[name="' + key + '"]')) radio.checked = radio.value === view[key];
    const select = document.querySelector('select[data-view="' + key + '"]');
    if (select) select.value = view[key];
  }
}

function element(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  return holder.firstElementChild;
}

// Rows that open something with Enter, as a click does, once they have
// the keyboard focus. `key` names the row across redrawings.
function keyOpens(row, key) {
  row.tabIndex = 0;
  row.dataset.key = key;
  row.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.target !== row) return;
    e.preventDefault();
    row.click();
  });
}

// Redraws the rows of `box` with `draw`; the row that had the focus has it
// again in its new form, so a row opened from the keyboard keeps it.
function keepingFocus(box, draw) {
  const focused = box.contains(document.activeElement) ? document.activeElement.dataset.key : undefined;
  draw();
  if (focused === undefined) return;
  const again = Array.from(box.querySelectorAll('[data-key]')).find((row) => row.dataset.key === focused);
  if (again) again.focus({ preventScroll: true });
}

// Runs `work` with `button` off and reading `text`, unless the button is
// already at work: a second click, or a second Enter in its form, starts
// nothing while the first runs. A dialog's button is busy for the opening
// of the dialog the command started in (while `mine` holds): once the
// dialog has been opened anew, the button is that opening's.
async function busyButton(button, text, work, mine = () => true) {
  if (button.classList.contains('busy')) return;
  const before = Array.from(button.childNodes);
  const wasOff = button.disabled;
  button.classList.add('busy');
  button.disabled = true;
  button.textContent = text;
  try {
    await work();
  } finally {
    if (mine()) {
      button.classList.remove('busy');
      button.disabled = wasOff;
      button.replaceChildren(...before);
    }
  }
}

// Gives a new opening of a dialog its button free, whatever a command of
// an earlier opening is still doing.
function freeButton(button, text) {
  button.classList.remove('busy');
  button.disabled = false;
  button.textContent = text;
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Text that a sender or a server chose (names, addresses, subjects, file
// and folder names) is shown isolated: its own direction, and any direction
// control in it, stays inside it and never turns round the text beside it.
// `iso` gives it as markup, `isolated` as an element, and `said` builds a
// line of fixed words around such texts for the places that set text
// (said`Moved to ${name}`); a value that already is a node goes in as it is.
// A box that shows such a text on one line, cut where it does not fit, and
// holds it as its first isolate has the class `text-dir` (style.css): it
// reads in that text's direction.
function iso(s) {
  return '<bdi>' + esc(s) + '</bdi>';
}

function isolated(text) {
  const bdi = document.createElement('bdi');
  bdi.textContent = text === null || text === undefined ? '' : String(text);
  return bdi;
}

function said(words, ...values) {
  const line = document.createDocumentFragment();
  words.forEach((w, i) => {
    line.append(w);
    if (i < values.length) line.append(values[i] instanceof Node ? values[i] : isolated(values[i]));
  });
  return line;
}

// The same for a place that holds plain text only (a field): the text
// between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, which ends every
// embedding and override begun inside it. A stray PDI of the text's own,
// which would end the isolate early, is left out, and an isolate that the
// text leaves open is closed.
function isolatedText(text) {
  let open = 0;
  let kept = '';
  for (const c of String(text)) {
    if (c === '\u2069') {
      if (!open) continue;
      open -= 1;
    } else if (c >= '\u2066' && c <= '\u2068') {
      open += 1;
    }
    kept += c;
  }
  return '\u2068' + kept + '\u2069'.repeat(open + 1);
}

// The invisible characters that set or change direction. In a file name
// they serve only to disguise it ("invoice" RLO "fdp.exe" reads as a PDF),
// so a file name shows each of them as its code point.
const DIRECTION_CONTROLS = /[\u200e\u200f\u202a-\u202e\u2066-\u2069\u061c]/g;

function fileName(name) {
  const bdi = document.createElement('bdi');
  const s = name === null || name === undefined ? '' : String(name);
  let from = 0;
  for (const found of s.matchAll(DIRECTION_CONTROLS)) {
    bdi.append(s.slice(from, found.index));
    const mark = document.createElement('span');
    mark.className = 'control';
    mark.textContent = '[U+' + found[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, '0') + ']';
    bdi.append(mark);
    from = found.index + 1;
  }
  bdi.append(s.slice(from));
  return bdi;
}

function who(p) {
  if (!p) return '(unknown)';
  return p.name || p.email || '(unknown)';
}

function addr(p) {
  if (!p) return '';
  return p.name ? p.name + ' <' + p.email + '>' : p.email;
}

// RFC 5322 §3.2.3: a display name holding one of the specials is written
// as a quoted string, so that the address fields can be split at commas
// and semicolons outside quotes.
// A display name as an address line writes it: in quotes where it must be.
function quotedName(name) {
  return /[()<>[\]:;@\\,."]/.test(name) ? '"' + name.replace(/["\\]/g, '\\$&') + '"' : name;
}

// One person as `mailbox` writes it (or, with `quote` false, as `addr`:
// the name as it is), name and address each isolated.
function person(p, quote = true) {
  if (!p.name) return isolated(p.email);
  return said`${quote ? quotedName(p.name) : p.name} <${p.email}>`;
}

// The same as markup, for the quoted headers of a reply or forward.
function personHtml(p, quote = true) {
  const holder = document.createElement('span');
  holder.append(person(p, quote));
  return holder.innerHTML;
}

function when(ts) {
  if (!ts) return '';
  const d = new Date(ts * 1000);
  const now = new Date();
  if (d.toDateString() === now.toDateString()) {
    return d.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  }
  if (d.getFullYear() === now.getFullYear()) {
    return d.toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  }
  return d.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

function fullDate(ts) {
  return ts ? new Date(ts * 1000).toLocaleString() : '';
}

function size(n) {
  if (n > 1048576) return (n / 1048576).toFixed(1) + ' MB';
  return Math.max(1, Math.round(n / 1024)) + ' KB';
}

function folderOf(id, role) {
  return (state.folders[id] || []).find((f) => f.role === role) || null;
}

function accountOf(id) {
  return state.accounts.find((a) => a.id === id) || null;
}

function itemOf(uid) {
  return state.items.find((m) => m.uid === uid) || null;
}

function currentRole() {
  if (state.virtual === 'starred') return 'starred';
  const f = (state.folders[state.account] || []).find((x) => x.name === state.folder);
  return f ? f.role : '';
}

function domainOf(address) {
  const a = String(address || '').toLowerCase();
  return a.slice(a.lastIndexOf('@') + 1);
}

const ROLE_NAMES = {
  inbox: 'Inbox', sent: 'Sent', drafts: 'Drafts', trash: 'Trash', junk: 'Spam',
  archive: 'Archive', scheduled: 'Scheduled', snoozed: 'Snoozed',
};

function pieces(f) {
  return f.delimiter ? f.name.split(f.delimiter) : [f.name];
}

function label(f) {
  if (ROLE_NAMES[f.role] && !(f.delimiter && f.name.includes(f.delimiter))) return ROLE_NAMES[f.role];
  const parts = pieces(f);
  return mailboxText(parts[parts.length - 1]);
}

// Mailbox names travel in modified UTF-7 (RFC 3501 section 5.1.3). A folder
// is always named to the server by the name the server gave it; these two
// functions are the only places that turn such a name into text to show, and
// text the user typed into a name to send.
const MODIFIED_BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,';
const printableAscii = (unit) => unit >= 0x20 && unit <= 0x7e;

// The text a mailbox name stands for. "&-" is "&"; "&" followed by modified
// base64 and "-" is UTF-16. A shift that is not a valid encoding (no closing
// "-", bits left over, a broken surrogate pair, or a printable ASCII
// character, which is always written as itself) is shown as it stands.
function mailboxText(name) {
  const s = String(name);
  let out = '';
  let i = 0;
  for (;;) {
    const amp = s.indexOf('&', i);
    if (amp < 0) return out + s.slice(i);
    out += s.slice(i, amp);
    let end = amp + 1;
    while (end < s.length && MODIFIED_BASE64.includes(s[end])) end += 1;
    const text = s[end] === '-' ? decodeShift(s.slice(amp + 1, end)) : null;
    if (text === null) {
      out += '&';
      i = amp + 1;
    } else {
      out += text;
      i = end + 1;
    }
  }
}

// The UTF-16 text of one shifted run (the part between "&" and "-"), or null.
function decodeShift(run) {
  if (run === '') return '&';
  const bytes = [];
  let bits = 0;
  let value = 0;
  for (const c of run) {
    value = ((value << 6) | MODIFIED_BASE64.indexOf(c)) & 0x3fff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((value >> bits) & 0xff);
    }
  }
  if (bits >= 6 || (value & ((1 << bits) - 1)) !== 0 || bytes.length % 2 !== 0) return null;
  const units = [];
  for (let k = 0; k < bytes.length; k += 2) units.push((bytes[k] << 8) | bytes[k + 1]);
  for (let k = 0; k < units.length; k += 1) {
    const u = units[k];
    if (printableAscii(u)) return null;
    if (u >= 0xd800 && u <= 0xdbff) {
      const next = units[k + 1];
      if (!(next >= 0xdc00 && next <= 0xdfff)) return null;
      k += 1;
    } else if (u >= 0xdc00 && u <= 0xdfff) {
      return null;
    }
  }
  return String.fromCharCode(...units);
}

// The mailbox name for text the user typed: printable ASCII as itself ("&"
// as "&-"), every other run of UTF-16 units in modified base64.
function mailboxName(text) {
  const s = String(text);
  let out = '';
  let i = 0;
  while (i < s.length) {
    if (printableAscii(s.charCodeAt(i))) {
      out += s[i] === '&' ? '&-' : s[i];
      i += 1;
      continue;
    }
    let run = '';
    let bits = 0;
    let value = 0;
    for (; i < s.length && !printableAscii(s.charCodeAt(i)); i += 1) {
      value = ((value << 16) | s.charCodeAt(i)) & 0x1fffff;
      bits += 16;
      while (bits >= 6) {
        bits -= 6;
        run += MODIFIED_BASE64[(value >> bits) & 63];
      }
    }
    if (bits > 0) run += MODIFIED_BASE64[(value << (6 - bits)) & 63];
    out += '&' + run + '-';
  }
  return out;
}

const svg = (body) => '<svg viewBox="0 0 24 24">' + body + '</svg>';
const FOLDER_PATH = '<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>';
const FOLDER_ICONS = {
  inbox: svg('<path d="M22 12h-6l-2 3h-4l-2-3H2"/><path d="M5.5 5.1 2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.5-6.9A2 2 0 0 0 16.8 4H7.2a2 2 0 0 0-1.7 1.1z"/>'),
  sent: svg('<path d="M22 2 11 13"/><path d="M22 2 15 22l-4-9-9-4z"/>'),
  drafts: svg('<path d="M13 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5"/><path d="M13 3v5h5"/><path d="M13 3l5 5v2"/><path d="M18.5 12.5l2.5 2.5-6 6h-2.5v-2.5z"/>'),
  scheduled: svg('<circle cx="11" cy="13" r="8"/><path d="M11 9v4l2.5 2"/><path d="M16 3h5v5"/><path d="M21 3l-4.5 4.5"/>'),
  snoozed: svg('<circle cx="12" cy="13" r="7"/><path d="M12 10v3l2 2"/><path d="M5 3 2 6"/><path d="M19 3l3 3"/>'),
  trash: svg('<path d="M3 6h18"/><path d="M8 6V4h8v2"/><path d="M6 6l1 14h10l1-14"/><path d="M10 11v5M14 11v5"/>'),
  junk: svg('<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9v4M12 17h.01"/>'),
  archive: svg('<rect x="2" y="3" width="20" height="5" rx="1"/><path d="M4 8v11a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8"/><path d="M10 12h4"/>'),
};
const STAR_ICON = svg('<path d="M12 2.5l2.9 6 6.6.9-4.8 4.6 1.2 6.5L12 17.4l-5.9 3.1 1.2-6.5L2.5 9.4l6.6-.9z"/>');
const NEW_FOLDER_ICON = svg(FOLDER_PATH + '<path d="M12 10v6M9 13h6"/>');

function folderIcon(role) {
  return FOLDER_ICONS[role] || svg(FOLDER_PATH);
}

// How the views ask each other to act: each view puts the functions the
// others may call into `hooks` at the top of its file, and the others call
// them there (`hooks.openMessage(uid)`), never a view's own functions or
// variables.
const hooks = {};
