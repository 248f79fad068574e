'use strict';

// Corvelline's page: one state record, views rebuilt whole from it, and the
// core reached only through the command bridge that the window shell puts
// on `window.corvelline` before this script runs.

// ---------------------------------------------------------------------------
// Core: bridge, state, stored records, small helpers
// ---------------------------------------------------------------------------

const bridge = window.corvelline;

// Resolves with the command's JSON answer; rejects with the core's error text.
function invoke(cmd, args) {
  return bridge.invoke(cmd, args);
}
function openUrl(url) {
  return bridge.openUrl(url);
}
function reveal(path) {
  return bridge.reveal(path);
}

const PAGE = 50;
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
  searching: false,
  open: null,
  showImages: false,
};

function readStored(key) {
  try {
    return JSON.parse(localStorage.getItem(key));
  } catch (_) {
    return null;
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (_) {
    // Not stored: the setting lasts until the page closes.
  }
}

function loadRecord(key, defaults) {
  const stored = readStored(key);
  const record = Object.assign({}, defaults);
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) Object.assign(record, stored);
  return record;
}

const VIEW_CHOICES = { pane: ['right', 'bottom', 'off'], nav: ['full', 'icons'], tint: ['color', 'plain'] };
const view = loadRecord('view', { pane: 'right', nav: 'full', tint: 'color' });
// A stored layout the style sheet does not know would leave the page without
// columns: such values fall back to the default.
for (const key of Object.keys(VIEW_CHOICES)) {
  if (!VIEW_CHOICES[key].includes(view[key])) view[key] = VIEW_CHOICES[key][0];
}
const prefs = loadRecord('prefs', { markRead: 'open', images: 'ask', confirmDelete: 'no', interval: '2' });

let trusted = [];
{
  const stored = readStored('trustedImages');
  if (Array.isArray(stored)) trusted = stored.filter((entry) => typeof entry === 'string');
}

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));
const field = (form, name) => form.elements.namedItem(name);
const errText = (error) => String(error);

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

// ---------------------------------------------------------------------------
// View options, keys, timers
// ---------------------------------------------------------------------------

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
  store('view', view);
}

function savePrefs() {
  store('prefs', prefs);
  startPolling();
}

let pollTimer = 0;
function startPolling() {
  clearInterval(pollTimer);
  let minutes = Number(prefs.interval);
  if (!minutes) minutes = 2;
  else if (minutes < 1) minutes = 1;
  pollTimer = setInterval(checkMail, minutes * 60000);
}

// The new-mail check: unread counts everywhere, and new rows on top of the
// open folder's list. Only messages newer than the newest row shown (a higher
// uid) are new: an older one that the newest page now reaches because rows
// were moved or deleted belongs further down, behind "Load older messages".
async function checkMail() {
  for (const a of state.accounts) refreshUnread(a.id);
  if (!state.account || state.searching || state.virtual === 'starred') return;
  const seq = listSeq;
  try {
    const page = await invoke('messages', { account: state.account, folder: state.folder, before: 0, limit: PAGE });
    if (seq !== listSeq) return;
    state.total = page.total;
    const newest = state.items.reduce((most, m) => Math.max(most, m.uid), 0);
    const fresh = page.items.filter((m) => m.uid > newest);
    if (fresh.length) {
      state.items = fresh.concat(state.items);
      renderList();
    }
  } catch (_) {
    // The next check asks again.
  }
}

// Sends due scheduled messages and wakes due snoozed ones, account by
// account. A run does not start while the previous one is still going.
let dueRunning = false;
async function runDue() {
  if (dueRunning) return;
  dueRunning = true;
  try {
    for (const a of state.accounts.slice()) {
      if (a.protocol === 'pop3') continue;
      try {
        const due = await invoke('run_due', { account: a.id });
        if (due.sent > 0) toast(due.sent + ' scheduled email' + (due.sent > 1 ? 's' : '') + ' sent from ' + a.email);
        if (due.woke > 0) toast(due.woke + ' snoozed email' + (due.woke === 1 ? ' is' : 's are') + ' back in your inbox');
        if ((due.sent > 0 || due.woke > 0) && state.account === a.id && !state.open && !state.searching) {
          loadMessages(true);
        }
        if (due.woke > 0) refreshUnread(a.id);
      } catch (_) {
        // The next run tries again.
      }
    }
  } finally {
    dueRunning = false;
  }
}

function onKey(e) {
  if (document.querySelector('dialog[open]')) return;
  const t = e.target;
  if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
  // A key held down acts once (a step that asks for a second press is never
  // answered by the same one); only the arrows go on through the list.
  if (e.repeat && e.key !== 'ArrowDown' && e.key !== 'ArrowUp') {
    if (e.key === 'F5') e.preventDefault();
    return;
  }
  const open = state.open !== null;
  if (e.key === 'F5') {
    e.preventDefault();
    $('#refresh-btn').click();
  } else if (e.key === 'Escape' && open) {
    $('#back-btn').click();
  } else if (e.key === 'Delete' && open) {
    act('delete');
  } else if (e.key === 'r' && open) {
    act('reply');
  } else if (e.key === 'n') {
    e.preventDefault();
    openCompose();
  } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && state.items.length) {
    e.preventDefault();
    let i = open ? state.items.findIndex((m) => m.uid === state.open.uid) : -1;
    i += e.key === 'ArrowDown' ? 1 : -1;
    i = Math.max(0, Math.min(state.items.length - 1, i));
    openMessage(state.items[i].uid);
  }
}

// The window shell tells the page of its keys (Escape, Delete, F5, n, r)
// as well, because a key typed inside a frame that runs no script (the
// compose editor, the reader's message) reaches no listener of the page, not
// even one the page adds to the frame's document. With the focus in such a
// frame, the key does what it does elsewhere: Escape closes the dialog
// around the frame, and outside dialogs the keys act as on the page. Any
// other focus has the key itself.
function onFrameKey(e) {
  const frame = document.activeElement;
  if (!frame || frame.tagName !== 'IFRAME') return;
  if (e.detail === 'Escape') $('#ctx-menu').hidden = true;
  const dialog = frame.closest('dialog');
  if (dialog) {
    // As the dialog's own Escape does: its cancel handler may keep it open.
    if (e.detail === 'Escape' && dialog.open && dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) {
      dialog.close();
    }
    return;
  }
  onKey({ key: e.detail, target: frame, preventDefault() {} });
}

function wire() {
  applyView();

  $('#nav-btn').addEventListener('click', () => {
    view.nav = view.nav === 'icons' ? 'full' : 'icons';
    applyView();
  });
  $('#view-btn').addEventListener('click', (e) => {
    e.stopPropagation();
    $('#view-menu').hidden = !$('#view-menu').hidden;
  });
  $('#view-menu').addEventListener('click', (e) => e.stopPropagation());
  $('#view-menu').addEventListener('change', (e) => {
    const radio = e.target;
    if (!(radio.name in VIEW_CHOICES)) return;
    view[radio.name] = radio.value;
    applyView();
  });
  document.addEventListener('click', () => { $('#view-menu').hidden = true; });

  $('#back-btn').addEventListener('click', () => {
    closeReader();
    for (const li of $$('#messages li')) li.classList.remove('active');
  });
  $('#compose-btn').addEventListener('click', () => openCompose());
  $('#add-account-btn').addEventListener('click', () => openAccountForm());
  $('#refresh-btn').addEventListener('click', () => {
    if (state.account) selectFolder(state.account, state.virtual === 'starred' ? STARRED : state.folder);
  });
  $('#more-btn').addEventListener('click', () => busyButton($('#more-btn'), 'Loading…', () => loadMessages(false)));
  $('#show-images').addEventListener('click', () => {
    if (!state.open) return;
    const allowed = trustImages(state.open.from.email);
    state.showImages = true;
    renderReader();
    if (allowed) toast(said`Pictures from ${allowed} will always show`);
  });
  $('#move-to').addEventListener('change', () => {
    const target = $('#move-to').value;
    $('#move-to').value = '';
    if (target) moveOpen(target);
  });
  for (const button of $$('#reader-msg button[data-act]')) {
    button.addEventListener('click', (e) => {
      if (button.dataset.act === 'snooze') e.stopPropagation();
      act(button.dataset.act);
    });
  }
  $('#r-body').addEventListener('load', onFrameLoad);
  $('#search').addEventListener('input', onSearchInput);

  const form = $('#account-form');
  form.addEventListener('submit', saveAccount);
  field(form, 'email').addEventListener('change', () => { if (!editing) suggestServers(); });
  field(form, 'provider').addEventListener('change', suggestServers);
  field(form, 'protocol').addEventListener('change', suggestServers);
  field(form, 'incoming_security').addEventListener('change', defaultPorts);
  field(form, 'smtp_security').addEventListener('change', defaultPorts);
  $('#account-cancel').addEventListener('click', () => $('#account-dlg').close());
  $('#account-remove').addEventListener('click', removeAccount);
  $('#app-password-btn').addEventListener('click', () => {
    if (appPasswordUrl) openUrl(appPasswordUrl).catch((e) => toast(errText(e)));
  });

  // Forms are checked by the page, not by the engine, whose own check stops
  // a submission without a word when the field at fault is out of view.
  for (const f of document.forms) f.noValidate = true;
  document.addEventListener('submit', (e) => {
    if (e.target === accountForm() || formReady(e.target)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);

  $('#compose-form').addEventListener('submit', (e) => send(e, 0));
  $('#compose-cancel').addEventListener('click', () => $('#compose-dlg').close());
  field($('#compose-form'), 'account').addEventListener('change', changeFrom);
  $('#compose-dlg').addEventListener('cancel', onComposeCancel);
  $('#compose-dlg').addEventListener('close', () => {
    disarmDiscard();
    closeLinkBox();
    const menu = $('#time-menu');
    if ($('#compose-dlg').contains(menu)) {
      menu.hidden = true;
      document.body.appendChild(menu);
    }
  });
  for (const button of $$('.editor-bar button[data-cmd]')) {
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => editorCommand(button.dataset.cmd));
  }
  $('#link-add').addEventListener('click', addLink);
  $('#link-url').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      addLink();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeLinkBox();
      focusEditor();
    }
  });
  $('#attach-input').addEventListener('change', attachFiles);
  wireEditorInput();

  document.addEventListener('keydown', onKey);
  document.addEventListener('corvelline-key', onFrameKey);
  document.addEventListener('corvelline-close', onWindowClose);
  for (const dialog of $$('dialog')) dialog.addEventListener('close', reopenFailed);

  $('#time-set').addEventListener('click', () => {
    const value = $('#time-pick').value;
    const seconds = value ? Math.floor(new Date(value).getTime() / 1000) : 0;
    if (!seconds || Number.isNaN(seconds) || seconds * 1000 <= Date.now()) {
      toast('Pick a time in the future');
      return;
    }
    $('#time-menu').hidden = true;
    if (timeChosen) timeChosen(seconds);
  });
  $('#time-menu').addEventListener('click', (e) => e.stopPropagation());
  document.addEventListener('click', () => { $('#time-menu').hidden = true; });
  $('#schedule-btn').addEventListener('click', (e) => {
    e.stopPropagation();
    if (composing && composing.sending) return;
    openTimeMenu($('#schedule-btn'), 'Send at', (t) => send(null, t));
  });

  wireSettings();
  startPolling();
  setTimeout(runDue, 15000);
  setInterval(runDue, 60000);
}

// ---------------------------------------------------------------------------
// Sidebar
// ---------------------------------------------------------------------------

const logo = (body, mono) => '<svg class="brand-logo' + (mono ? ' mono' : '') + '" viewBox="0 0 24 24">' + body + '</svg>';
const letterTile = (colour, text) => logo('<rect x="1" y="1" width="22" height="22" rx="5" fill="' + colour + '"/>' +
  '<text x="12" y="16.6" text-anchor="middle" font-family="sans-serif" font-size="13" font-weight="700" fill="#fff">' + text + '</text>');

const SERVICES = [
  {
    id: 'bracken', label: 'Bracken Lode',
    test: (h, d) => h.endsWith(OUR_SERVER_DOMAIN) || OUR_DOMAINS.includes(d),
    logo: '<img src="logo.svg" alt="">',
  },
  {
    id: 'google', label: 'Google',
    test: (h) => h.endsWith('gmail.com') || h.includes('google'),
    logo: logo('<path fill="#4285F4" d="M21.6 12.2c0-.7-.1-1.4-.2-2H12v3.8h5.4a4.6 4.6 0 0 1-2 3v2.5h3.2c1.9-1.7 3-4.3 3-7.3z"/>' +
      '<path fill="#34A853" d="M12 22c2.7 0 5-.9 6.6-2.4l-3.2-2.5c-.9.6-2 1-3.4 1-2.6 0-4.8-1.8-5.6-4.1H3.1v2.6A10 10 0 0 0 12 22z"/>' +
      '<path fill="#FBBC05" d="M6.4 14c-.2-.6-.3-1.3-.3-2s.1-1.4.3-2V7.4H3.1a10 10 0 0 0 0 9.2z"/>' +
      '<path fill="#EA4335" d="M12 6c1.5 0 2.8.5 3.8 1.5l2.8-2.8A10 10 0 0 0 3.1 7.4L6.4 10C7.2 7.7 9.4 6 12 6z"/>'),
  },
  {
    id: 'microsoft', label: 'Microsoft',
    test: (h) => ['office365', 'outlook', 'hotmail', 'live.com'].some((s) => h.includes(s)),
    logo: logo('<rect x="2" y="2" width="9.5" height="9.5" fill="#F25022"/><rect x="12.5" y="2" width="9.5" height="9.5" fill="#7FBA00"/>' +
      '<rect x="2" y="12.5" width="9.5" height="9.5" fill="#00A4EF"/><rect x="12.5" y="12.5" width="9.5" height="9.5" fill="#FFB900"/>'),
  },
  {
    id: 'apple', label: 'Apple iCloud',
    test: (h) => h.includes('icloud') || h.includes('mail.me.com'),
    logo: logo('<path fill="currentColor" d="M16.4 12.6c0-2.4 2-3.5 2.1-3.6-1.1-1.7-2.9-1.9-3.5-1.9-1.5-.2-2.9.9-3.7.9-.8 0-1.9-.9-3.2-.8-1.6 0-3.2 1-4 2.4-1.7 3-.4 7.4 1.2 9.8.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.1-.8 1.5 0 1.9.8 3.2.8 1.3 0 2.1-1.2 2.9-2.4.9-1.3 1.3-2.6 1.3-2.7 0 0-2.4-1-2.4-4.1zM14 5.5c.7-.8 1.1-1.9 1-3-1 0-2.1.7-2.8 1.5-.6.7-1.2 1.8-1 2.9 1.1.1 2.1-.6 2.8-1.4z"/>', true),
  },
  {
    id: 'yahoo', label: 'Yahoo',
    test: (h) => h.includes('yahoo'),
    logo: letterTile('#6001D2', 'Y!'),
  },
  {
    id: 'proton', label: 'Proton',
    test: (h, d) => d.includes('proton') || d.includes('pm.me') || h === '127.0.0.1',
    logo: letterTile('#6D4AFF', 'P'),
  },
  {
    id: 'zoho', label: 'Zoho',
    test: (h) => h.includes('zoho'),
    logo: letterTile('#E42527', 'Z'),
  },
];
const GLOBE = logo('<g fill="none" stroke="currentColor" stroke-width="1.8"><circle cx="12" cy="12" r="9"/><path d="M3 12h18"/>' +
  '<path d="M12 3a14 14 0 0 1 0 18"/><path d="M12 3a14 14 0 0 0 0 18"/></g>', true);

function serviceOf(a) {
  const h = String(a.imap_host || '').toLowerCase();
  const d = domainOf(a.email);
  const known = SERVICES.find((s) => s.test(h, d));
  if (known) return known;
  return { id: 'other:' + d, label: d, logo: GLOBE, other: true };
}

function initialsOf(a) {
  let words = String(a.name || '').trim().split(/\s+/).filter(Boolean);
  if (words.length < 2) {
    const local = String(a.email || '').split('@')[0];
    words = local.replace(/([a-z])(?=[A-Z])/g, '$1 ').split(/[\s._\-+]+/).filter((w) => /[A-Za-z]/.test(w));
  }
  if (!words.length) return '?';
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toUpperCase();
  const picked = words.length === 2 ? words : [words[0], words[1], words[words.length - 1]];
  return Array.from(picked.map((w) => Array.from(w)[0]).join('').toUpperCase()).slice(0, 3).join('');
}

function hueOf(email) {
  let hue = 7;
  for (const ch of String(email || '').toLowerCase()) hue = (hue * 31 + ch.charCodeAt(0)) % 360;
  return hue;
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

function renderSidebar() {
  keepingFocus($('#accounts'), drawSidebar);
}

function drawSidebar() {
  const nav = $('#accounts');
  nav.textContent = '';
  const groups = new Map();
  for (const a of state.accounts) {
    const service = serviceOf(a);
    if (!groups.has(service.id)) groups.set(service.id, { service, accounts: [] });
    groups.get(service.id).accounts.push(a);
  }
  const rank = (s) => (s.other ? SERVICES.length : SERVICES.indexOf(s));
  const ordered = Array.from(groups.values()).sort((x, y) =>
    rank(x.service) - rank(y.service) || (x.service.other ? x.service.label.localeCompare(y.service.label) : 0));
  for (const { service, accounts } of ordered) {
    nav.appendChild(element('<div class="service-head" title="' + esc(service.label) + '"><span class="service-logo">' +
      service.logo + '</span><span class="txt">' + iso(service.label) + '</span></div>'));
    for (const a of accounts) nav.appendChild(accountBlock(a, service));
  }
}

function accountBlock(a, service) {
  const block = document.createElement('div');
  block.className = 'acct';
  const initials = initialsOf(a);
  const tip = a.name ? a.name + ' · ' + a.email : a.email;
  const shown = a.name || String(a.email || '').split('@')[0];
  const head = element('<div class="acct-head" title="' + esc(tip) + '">' +
    '<span class="avatar' + (initials.length > 2 ? ' three' : '') + '" style="background:hsl(' + hueOf(a.email) + ' 60% 74%)">' +
    esc(initials) + '<span class="badge">' + service.logo + '</span></span>' +
    '<span class="aname"><span class="who">' + iso(shown) + '</span><span class="addr">' + iso(a.email) + '</span></span>' +
    '<button type="button" title="Account settings">⚙</button></div>');
  head.querySelector('button').addEventListener('click', () => openAccountForm(a));
  head.querySelector('.avatar').addEventListener('click', () => { if (view.nav === 'icons') openAccountForm(a); });
  block.appendChild(head);

  const list = state.folders[a.id];
  if (list && list.error) block.appendChild(element('<div class="acct-error">' + iso(list.error) + '</div>'));
  for (const entry of folderTree(list || [])) {
    if (entry.starred) block.appendChild(starredRow(a));
    else if (entry.folder) block.appendChild(folderRow(a, entry.folder, entry.depth));
    else block.appendChild(parentRow(entry.text, entry.depth));
  }
  if (list && !list.error && a.protocol !== 'pop3') {
    const row = element('<div class="folder new-folder-row" title="New folder">' + NEW_FOLDER_ICON +
      '<span class="fname">New folder</span></div>');
    row.addEventListener('click', () => openFolderDialog(a.id));
    keyOpens(row, a.id + '|new');
    block.appendChild(row);
  }
  return block;
}

// The sidebar's rows for a folder list, in the list's order except that a
// user folder follows the folder it lies in. Folders with a role stay at the
// top level. A parent the list leaves out (one that cannot be opened) is
// shown as a label, so no folder looks as if it lay in the row above it.
// Entries: { folder, depth }, { text, depth } for a label, and { starred }
// right after the inbox and what lies in it.
function folderTree(list) {
  const nodes = new Map();
  const roots = [];
  const add = (siblings, name, fields) => {
    const node = Object.assign({ name, kids: [] }, fields);
    nodes.set(name, node);
    siblings.push(node);
    return node;
  };
  for (const f of list) if (f.role) add(roots, f.name, { folder: f });
  for (const f of list) {
    if (f.role) continue;
    const parts = pieces(f);
    let siblings = roots;
    for (let i = 1; i < parts.length; i += 1) {
      const name = parts.slice(0, i).join(f.delimiter);
      const parent = nodes.get(name) || add(siblings, name, { text: mailboxText(parts[i - 1]) });
      siblings = parent.kids;
    }
    const known = nodes.get(f.name);
    if (known && !known.folder) known.folder = f;
    else if (!known) add(siblings, f.name, { folder: f });
  }
  const out = [];
  const walk = (node, depth) => {
    out.push({ folder: node.folder || null, text: node.text, depth });
    for (const kid of node.kids) walk(kid, depth + 1);
    if (node.folder && node.folder.role === 'inbox') out.push({ starred: true });
  };
  for (const node of roots) walk(node, 0);
  return out;
}

function parentRow(text, depth) {
  const row = element('<div class="folder parent" title="' + esc(text) + '">' + folderIcon('') +
    '<span class="fname">' + iso(text) + '</span></div>');
  if (depth > 0) {
    row.classList.add('sub');
    row.style.setProperty('--depth', depth);
  }
  return row;
}

function folderRow(a, f, depth = 0) {
  const user = f.role === '';
  const active = state.account === a.id && state.folder === f.name && state.virtual !== 'starred';
  const count = state.unread[a.id + '|' + f.name];
  const row = document.createElement('div');
  row.className = 'folder' + (depth > 0 ? ' sub' : '') + (active ? ' active' : '');
  if (depth > 0) row.style.setProperty('--depth', depth);
  row.title = label(f);
  row.innerHTML = folderIcon(f.role) + '<span class="fname">' + iso(label(f)) + '</span>' +
    (count > 0 ? '<span class="count">' + esc(count) + '</span>' : '') +
    (user ? '<span class="ftools"><button type="button" title="Rename folder">✎</button>' +
      '<button type="button" title="Delete folder">🗑</button></span>' : '');
  row.addEventListener('click', () => selectFolder(a.id, f.name));
  keyOpens(row, a.id + '|folder|' + f.name);
  row.addEventListener('contextmenu', (e) => folderMenu(e, a.id, f));
  if (user) {
    const [rename, remove] = row.querySelectorAll('.ftools button');
    rename.addEventListener('click', (e) => { e.stopPropagation(); openFolderDialog(a.id, f); });
    remove.addEventListener('click', (e) => { e.stopPropagation(); deleteFolder(a.id, f, null); });
  }
  const takes = () => state.account === a.id && f.name !== state.folder;
  row.addEventListener('dragover', (e) => {
    if (!takes()) return;
    e.preventDefault();
    row.classList.add('drop');
  });
  row.addEventListener('dragleave', () => row.classList.remove('drop'));
  row.addEventListener('drop', (e) => {
    e.preventDefault();
    row.classList.remove('drop');
    if (!takes()) return;
    const uid = Number(e.dataTransfer.getData('text/uid'));
    if (uid) moveUid(uid, f.name);
  });
  return row;
}

function starredRow(a) {
  const active = state.account === a.id && state.virtual === 'starred';
  const row = element('<div class="folder' + (active ? ' active' : '') + '" title="Starred">' + STAR_ICON +
    '<span class="fname">Starred</span></div>');
  row.addEventListener('click', () => selectFolder(a.id, STARRED));
  keyOpens(row, a.id + '|starred');
  return row;
}

async function loadAccounts() {
  state.accounts = await invoke('list_accounts');
  const any = state.accounts.length > 0;
  $('#compose-btn').disabled = !any;
  $('#reader-empty p').hidden = any;
  renderSidebar();
  await Promise.all(state.accounts.map((a) => loadFolders(a.id)));
  if (!state.account && state.accounts.length) {
    const first = state.accounts[0];
    const list = state.folders[first.id] || [];
    const f = folderOf(first.id, 'inbox') || list[0];
    if (f) selectFolder(first.id, f.name);
    else if (list.error) showAccountError(first, list.error);
  }
}

// The list pane of an account whose folders could not be listed: its error
// where its messages would be. No view is open, so every other account's
// folders open as usual.
function showAccountError(a, error) {
  $('#list-title').textContent = a.email;
  state.items = [];
  state.total = 0;
  showPlaceholder(error);
  $('#more-btn').hidden = true;
}

async function loadFolders(id) {
  let list;
  try {
    list = await invoke('folders', { account: id });
    list.error = null;
  } catch (e) {
    list = [];
    list.error = errText(e);
  }
  state.folders[id] = list;
  renderSidebar();
  refreshUnread(id);
}

async function refreshUnread(id) {
  const list = state.folders[id];
  if (!list || list.error) return;
  for (const f of list) {
    if (f.role !== 'inbox' && f.role !== 'junk') continue;
    try {
      state.unread[id + '|' + f.name] = await invoke('unread', { account: id, folder: f.name });
    } catch (_) {
      // The previous count stays.
    }
  }
  renderSidebar();
}

function folderMenu(e, id, f) {
  e.preventDefault();
  const menu = $('#ctx-menu');
  menu.textContent = '';
  const entries = [['New folder', () => openFolderDialog(id)]];
  if (f.role === '') {
    entries.push(['Rename', () => openFolderDialog(id, f)]);
    entries.push(['Delete folder', () => deleteFolder(id, f, null), 'danger']);
  }
  entries.push(['Mark all as read', () => markAllRead(id, f)]);
  for (const [text, run, cls] of entries) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    if (cls) button.className = cls;
    button.addEventListener('click', () => {
      menu.hidden = true;
      run();
    });
    menu.appendChild(button);
  }
  menu.style.left = e.clientX + 'px';
  menu.style.top = e.clientY + 'px';
  menu.hidden = false;
}

// The folders being marked read (account id and name): asking again while
// that runs starts nothing.
const markingFolders = new Set();

async function markAllRead(id, f) {
  const key = id + '|' + f.name;
  if (markingFolders.has(key)) return;
  markingFolders.add(key);
  toast(said`Marking "${label(f)}" as read…`, 60000);
  try {
    const page = await invoke('messages', { account: id, folder: f.name, before: 0, limit: 200 });
    for (const m of page.items) {
      if (!m.seen) await invoke('set_flag', { account: id, folder: f.name, uid: m.uid, flag: 'seen', on: true });
    }
    if (state.account === id && state.folder === f.name) for (const m of state.items) m.seen = true;
    renderList();
    refreshUnread(id);
    toast('Marked as read');
  } catch (e) {
    toast(errText(e));
  } finally {
    markingFolders.delete(key);
  }
}

// ---------------------------------------------------------------------------
// Message list
// ---------------------------------------------------------------------------

// Counts the folders (and starred views) opened: an answer about the rows or
// the messages of a folder the user has left is dropped.
let viewSeq = 0;
// Counts what the list was set to show: a folder's rows from the start, or a
// search. A list or search answer asked for before the latest change is
// dropped.
let listSeq = 0;

async function selectFolder(id, folder) {
  viewSeq += 1;
  clearTimeout(searchTimer);
  state.account = id;
  state.virtual = folder === STARRED ? 'starred' : null;
  if (state.virtual) {
    const inbox = folderOf(id, 'inbox');
    state.folder = inbox ? inbox.name : 'INBOX';
  } else {
    state.folder = folder;
  }
  state.searching = false;
  $('#search').value = '';
  closeReader();
  renderSidebar();
  renderTitle();
  await loadMessages(true);
  renderMoveMenu();
}

function renderTitle() {
  let title;
  if (state.virtual) {
    title = 'Starred';
  } else {
    const f = (state.folders[state.account] || []).find((x) => x.name === state.folder);
    title = f ? label(f) : mailboxText(state.folder.split('/').pop());
  }
  const a = accountOf(state.account);
  $('#list-title').replaceChildren(a ? said`${title} · ${a.email}` : isolated(title));
}

function currentRole() {
  if (state.virtual === 'starred') return 'starred';
  const f = (state.folders[state.account] || []).find((x) => x.name === state.folder);
  return f ? f.role : '';
}

function showPlaceholder(text) {
  const list = $('#messages');
  list.textContent = '';
  const li = document.createElement('li');
  li.className = 'placeholder';
  li.textContent = text;
  list.appendChild(li);
}

async function loadMessages(reset) {
  if (reset) listSeq += 1;
  const seq = listSeq;
  if (reset) {
    state.items = [];
    showPlaceholder('Loading…');
  }
  try {
    if (state.virtual === 'starred') {
      const starred = await invoke('starred', { account: state.account });
      if (seq !== listSeq) return;
      state.items = starred.items;
      state.total = starred.items.length;
    } else {
      const page = await invoke('messages', {
        account: state.account, folder: state.folder, before: reset ? 0 : state.items.length, limit: PAGE,
      });
      if (seq !== listSeq) return;
      state.total = page.total;
      state.items = reset ? page.items : state.items.concat(page.items);
    }
    renderList();
  } catch (e) {
    if (seq === listSeq) showPlaceholder(errText(e));
  }
}

let selectedUid = null;

function renderList() {
  keepingFocus($('#messages'), () => {
    const list = $('#messages');
    list.textContent = '';
    if (!state.items.length) {
      showPlaceholder(state.searching ? 'Nothing found' : 'No messages');
    } else {
      const role = currentRole();
      for (const m of state.items) list.appendChild(messageRow(m, role));
    }
  });
  $('#more-btn').hidden = state.searching || state.items.length >= state.total;
}

function messageRow(m, role) {
  const li = document.createElement('li');
  li.dataset.uid = m.uid;
  if (!m.seen) li.classList.add('unread');
  if (m.uid === selectedUid) li.classList.add('active');
  let person;
  if (role === 'sent' || role === 'drafts' || role === 'scheduled') {
    person = 'To: ' + (m.to.length ? m.to.map((p) => iso(who(p))).join(', ') : '—');
  } else {
    person = iso(who(m.from));
  }
  let time;
  if (role === 'scheduled' && m.send_at) {
    time = '<span class="when sched" title="' + esc('Sends ' + fullDate(m.send_at)) + '">⏰ ' + esc(when(m.send_at)) + '</span>';
  } else if (role === 'snoozed' && m.snoozed_until) {
    time = '<span class="when sched" title="' + esc('Back ' + fullDate(m.snoozed_until)) + '">⏰ ' + esc(when(m.snoozed_until)) + '</span>';
  } else {
    time = '<span class="when">' + esc(when(m.date)) + '</span>';
  }
  li.innerHTML = '<div class="top"><span class="who">' + person + '</span>' +
    (m.flagged ? '<span class="flag">★</span>' : '') + time + '</div>' +
    '<div class="subj">' + (m.answered ? '↩ ' : '') + iso(m.subject) + '</div>';
  li.draggable = true;
  li.addEventListener('click', () => openMessage(m.uid));
  keyOpens(li, String(m.uid));
  li.addEventListener('dragstart', (e) => {
    e.dataTransfer.setData('text/uid', String(m.uid));
    e.dataTransfer.effectAllowed = 'move';
    li.classList.add('dragging');
  });
  li.addEventListener('dragend', () => li.classList.remove('dragging'));
  return li;
}

// The search waiting to run; opening a folder cancels it.
let searchTimer = 0;
function onSearchInput() {
  clearTimeout(searchTimer);
  const query = $('#search').value.trim();
  const view = viewSeq;
  searchTimer = setTimeout(() => runSearch(query, view), 400);
}

// Runs a search typed while the view `view` was open, unless that view has
// been left since.
async function runSearch(query, view) {
  if (!state.account || view !== viewSeq) return;
  if (!query) {
    selectFolder(state.account, state.virtual === 'starred' ? STARRED : state.folder);
    return;
  }
  listSeq += 1;
  const seq = listSeq;
  state.searching = true;
  try {
    const items = await invoke('search', { account: state.account, folder: state.folder, query });
    if (seq !== listSeq) return;
    state.items = items;
    renderList();
  } catch (e) {
    if (seq === listSeq) toast(errText(e));
  }
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

const actButton = (name) => document.querySelector('#reader-msg button[data-act="' + name + '"]');

let openSeq = 0;

// Also drops the answer of an opening still under way.
function closeReader() {
  openSeq += 1;
  clearInterval(linkWatch);
  state.open = null;
  selectedUid = null;
  $('#reader-msg').hidden = true;
  $('#reader-empty').hidden = false;
  $('#app').classList.remove('reading');
}

async function openMessage(uid) {
  state.showImages = false;
  selectedUid = uid;
  for (const li of $$('#messages li')) li.classList.toggle('active', Number(li.dataset.uid) === uid);
  const markRead = prefs.markRead === 'open';
  const seq = ++openSeq;
  const shownView = viewSeq;
  try {
    const m = await invoke('open_message', { account: state.account, folder: state.folder, uid, markRead });
    // Only the latest opening in the view it was made for is shown.
    if (seq !== openSeq || shownView !== viewSeq) return;
    state.open = m;
    state.showImages = prefs.images === 'always';
    const item = itemOf(uid);
    if (markRead && item && !item.seen) {
      item.seen = true;
      renderList();
      refreshUnread(state.account);
    }
    renderReader();
  } catch (e) {
    if (seq === openSeq && shownView === viewSeq) toast(errText(e));
  }
}

// The message last drawn: another one starts with its boxes scrolled to
// their tops, while drawing the same one again leaves them where they are.
let drawnMessage = null;

function renderReader() {
  const m = state.open;
  if (!m) return;
  $('#reader-empty').hidden = true;
  $('#reader-msg').hidden = false;
  $('#app').classList.add('reading');
  if (m !== drawnMessage) {
    drawnMessage = m;
    for (const box of $$('#reader-msg, #reader-msg .r-head, #r-subject, #reader-msg .meta, #r-attachments')) box.scrollTop = 0;
  }
  $('#r-subject').textContent = m.subject;
  $('#r-from').replaceChildren(isolated(m.from.name || m.from.email));
  $('#r-from-email').replaceChildren(m.from.name ? said`<${m.from.email}>` : '');
  renderPeople(m);
  $('#r-date').textContent = fullDate(m.date);

  const role = currentRole();
  const item = itemOf(m.uid);
  const junk = folderOf(state.account, 'junk');
  const account = accountOf(state.account);
  actButton('junk').textContent = junk && junk.name === state.folder ? 'Not spam' : 'Spam';
  actButton('unread').textContent = item && !item.seen ? 'Mark read' : 'Mark unread';
  actButton('flag').textContent = item && item.flagged ? '★ Unflag' : '☆ Flag';
  actButton('snooze').hidden = (account !== null && account.protocol === 'pop3') || role === 'snoozed' || role === 'scheduled';
  actButton('unsnooze').hidden = role !== 'snoozed';
  actButton('sendnow').hidden = role !== 'scheduled';
  actButton('unschedule').hidden = role !== 'scheduled';
  if (role === 'scheduled' && item && item.send_at) $('#r-date').textContent = 'Will be sent ' + fullDate(item.send_at);
  if (role === 'snoozed' && item && item.snoozed_until) $('#r-date').textContent = 'Snoozed until ' + fullDate(item.snoozed_until);

  showBusy();

  if (trustsImages(m.from.email)) state.showImages = true;
  $('#remote-banner').hidden = !(m.has_remote_images && !state.showImages);
  renderAttachments(m);
  renderBody(m);
}

// A list of more people than this shows its first few and a button for
// the rest, so that the message's body keeps its room.
const FEW_PEOPLE = 5;
const FIRST_PEOPLE = 3;
// The message whose whole list of people the user asked to see.
let allPeopleOf = null;

// The To and Cc lines, each person in the form an address field takes
// (so that a copied line splits where it should), name and address each
// isolated.
function renderPeople(m) {
  const line = $('#r-to');
  line.textContent = '';
  const total = m.to.length + m.cc.length;
  const shown = total > FEW_PEOPLE && allPeopleOf !== m ? FIRST_PEOPLE : total;
  let room = shown;
  const groups = [['To: ', m.to]];
  if (m.cc.length) groups.push([' · Cc: ', m.cc]);
  for (const [title, people] of groups) {
    if (title !== 'To: ' && !room) break;
    line.append(title);
    people.slice(0, room).forEach((p, i) => {
      if (i) line.append(', ');
      line.append(person(p));
    });
    room -= Math.min(room, people.length);
  }
  if (shown < total) {
    const more = document.createElement('button');
    more.type = 'button';
    more.className = 'more-people';
    more.textContent = 'and ' + (total - shown) + ' more';
    more.addEventListener('click', () => {
      allPeopleOf = m;
      renderPeople(m);
    });
    line.append(' ', more);
  }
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

const FRAME_STYLE = 'body{font-size:14px;line-height:1.5;font-family:system-ui,-apple-system,"Segoe UI",Ubuntu,sans-serif;' +
  'margin:16px;color:#1c2430;word-wrap:break-word}img{max-width:100%;height:auto}' +
  'blockquote{border-left:3px solid #ccd;margin-left:4px;padding-left:10px;color:#556}';

// The message body goes into the sandboxed frame (no scripts, forms or
// pop-ups) under its own policy: pictures from the internet only once the
// user allowed them.
//
// The engine runs no event listener inside a frame sandboxed without
// scripts, not even the page's own, so a click in the message cannot be
// caught there. Instead every link of the message is given an address on
// the page's own origin that carries its number, and opens in a hidden frame
// inside the message (a sandboxed document may navigate only itself and the
// frames inside it). The message stays as it is, scrolled where the user
// left it, with its pictures loaded once; while it shows, the page reads the
// hidden frame's address a few times a second to learn which link was
// followed.
const LINK_PAGE = new URL('logo.svg?link=', document.baseURI).href;
const LINK_SOURCE = new URL('logo.svg', document.baseURI).href;
const LINK_FRAME = 'corvelline-link';
let frameRender = 0;
let frameLinks = [];
let linkWatch = 0;

function renderBody(m) {
  const imgs = state.showImages ? 'data: https: http:' : 'data:';
  const source = '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; img-src ' + imgs +
    '; style-src \'unsafe-inline\'; font-src data:; frame-src ' + LINK_SOURCE + '"><base target="_blank"><style>' +
    FRAME_STYLE + '</style></head><body>' + m.html + '</body></html>';
  // Parsed in an inert document: nothing in it loads or runs.
  const doc = new DOMParser().parseFromString(source, 'text/html');
  frameRender += 1;
  frameLinks = [];
  for (const link of doc.querySelectorAll('a[href], area[href]')) {
    frameLinks.push(link.getAttribute('href').trim());
    link.setAttribute('href', LINK_PAGE + frameRender + '.' + (frameLinks.length - 1));
    link.setAttribute('target', LINK_FRAME);
  }
  clearInterval(linkWatch);
  if (frameLinks.length) {
    const sink = doc.createElement('iframe');
    sink.name = LINK_FRAME;
    sink.hidden = true;
    doc.body.appendChild(sink);
    linkWatch = setInterval(watchLinks, 100);
  }
  $('#r-body').srcdoc = '<!DOCTYPE html>' + doc.documentElement.outerHTML;
}

// Follows the link whose address has landed in the hidden frame, and gives
// the message a fresh hidden frame, so that the same link can be followed
// again.
function watchLinks() {
  let sink = null;
  let here = '';
  try {
    sink = $('#r-body').contentDocument.querySelector('iframe[name="' + LINK_FRAME + '"]');
    here = sink.contentWindow.location.href;
  } catch (_) {
    return;
  }
  if (!here.startsWith(LINK_PAGE)) return;
  sink.replaceWith(sink.cloneNode());
  followLink(here);
}

// The reader frame itself landed on a link's address: the message is drawn
// again, and the link followed.
function onFrameLoad() {
  let here = '';
  try {
    here = $('#r-body').contentWindow.location.href;
  } catch (_) {
    return;
  }
  if (!here.startsWith(LINK_PAGE)) return;
  const render = frameRender;
  if (state.open) renderBody(state.open);
  followLink(here, render);
}

// A link of the message was followed: mail addresses open compose, web
// addresses go to the system browser, anything else does nothing. `render`
// is the drawing of the message that the address's links belong to.
function followLink(address, render = frameRender) {
  const [drawn, index] = address.slice(LINK_PAGE.length).split('.').map(Number);
  const href = drawn === render ? frameLinks[index] : undefined;
  if (href === undefined) return;
  // Schemes are case-insensitive (RFC 3986 section 3.1).
  if (/^mailto:/i.test(href)) {
    let to;
    try {
      to = decodeURIComponent(href.slice(7).split('?')[0]);
    } catch (_) {
      return;
    }
    composeTo(to);
  } else if (/^https?:/i.test(href)) {
    openUrl(href).catch((error) => toast(errText(error)));
  }
}

function renderAttachments(m) {
  const list = $('#r-attachments');
  list.textContent = '';
  const add = (text, onClick) => {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.append(...text);
    button.addEventListener('click', () => busyButton(button, 'Saving…', onClick));
    li.appendChild(button);
    list.appendChild(li);
  };
  for (const at of m.attachments) add(['📎 ', fileName(at.name), ' (' + size(at.size) + ')'], () => saveAttachment(m, at));
  if (m.attachments.length > 1) add(['⬇ Save all ' + m.attachments.length], () => saveAll(m));
}

async function saveAttachment(m, at) {
  try {
    const path = await invoke('save_attachment', { account: state.account, folder: state.folder, uid: m.uid, index: at.index });
    toast(said`Saved to ${fileName(path)}`);
    reveal(path).catch(() => {});
  } catch (e) {
    toast(errText(e));
  }
}

async function saveAll(m) {
  let count = 0;
  let last = null;
  for (const at of m.attachments) {
    try {
      last = await invoke('save_attachment', { account: state.account, folder: state.folder, uid: m.uid, index: at.index });
      count += 1;
    } catch (e) {
      toast(errText(e));
    }
  }
  toast('Saved ' + count + ' file' + (count === 1 ? '' : 's') + ' to Downloads');
  if (last !== null) reveal(last).catch(() => {});
}

function trustsImages(address) {
  const a = String(address || '').toLowerCase();
  const d = domainOf(a);
  if (OUR_DOMAINS.some((o) => d === o || d.endsWith('.' + o))) return true;
  return trusted.includes(a) || trusted.includes('@' + d);
}

function trustImages(address) {
  const a = String(address || '').toLowerCase();
  if (!a.includes('@') || trustsImages(a)) return '';
  const d = domainOf(a);
  const key = PERSONAL_MAIL.includes(d) ? a : '@' + d;
  trusted.push(key);
  store('trustedImages', trusted);
  return key === a ? a : d;
}

function renderTrusted() {
  const list = $('#trusted-list');
  list.textContent = '';
  if (!trusted.length) {
    list.appendChild(element('<li class="muted">None yet</li>'));
    return;
  }
  trusted.forEach((entry, i) => {
    const li = document.createElement('li');
    const text = document.createElement('span');
    text.className = 'grow';
    text.append(entry.startsWith('@') ? said`Everyone at ${entry.slice(1)}` : isolated(entry));
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Remove';
    button.addEventListener('click', () => {
      trusted.splice(i, 1);
      store('trustedImages', trusted);
      renderTrusted();
    });
    li.append(text, button);
    list.appendChild(li);
  });
}

function renderMoveMenu() {
  const select = $('#move-to');
  select.textContent = '';
  select.add(new Option('Move to…', ''));
  for (const f of state.folders[state.account] || []) {
    if (f.name !== state.folder) select.add(new Option(label(f), f.name));
  }
}

// Whether the reader shows message `uid` and the user has chosen nothing
// else since: no other row opening, the reader not closed.
function stillShown(uid) {
  return state.open !== null && state.open.uid === uid && selectedUid === uid;
}

// A message has left the list (deleted, moved, snoozed, sent): its row goes.
// The reader moves on to the next row only while it still shows that
// message; an answer never replaces what the user opened (or closed) after
// asking. `view` is the view the message was removed from: when the user
// has left it since, the rows shown are another folder's and stay as they
// are.
async function afterRemoval(uid, view) {
  if (view !== viewSeq) return;
  const shown = stillShown(uid);
  const i = state.items.findIndex((m) => m.uid === uid);
  if (i >= 0) state.items.splice(i, 1);
  state.total = Math.max(0, state.total - 1);
  renderList();
  if (shown) {
    const next = i >= 0 ? state.items[Math.min(i, state.items.length - 1)] : undefined;
    if (next) openMessage(next.uid);
    else closeReader();
  }
  refreshUnread(state.account);
}

// The messages that a command is changing (account, folder and uid): a
// second action on one of them starts nothing until the first is answered.
// Meanwhile the reader's buttons that would send one are off for it, and the
// one pressed shows that it is at work.
const busyMessages = new Set();
const busyKey = (account, folder, uid) => account + '|' + folder + '|' + uid;
const COMMAND_ACTS = ['delete', 'archive', 'junk', 'snooze', 'unsnooze', 'sendnow', 'unschedule', 'unread', 'flag'];

function openIsBusy() {
  return state.open !== null && busyMessages.has(busyKey(state.account, state.folder, state.open.uid));
}

function showBusy() {
  const off = openIsBusy();
  for (const name of COMMAND_ACTS) actButton(name).disabled = off;
  $('#move-to').disabled = off;
  if (!off) for (const b of $$('#reader-msg .busy')) b.classList.remove('busy');
}

// Runs `work` as the one command on message `uid` of `folder`, unless one
// is already under way; `control` is the button or menu it came from.
async function onMessage(account, folder, uid, control, work) {
  const key = busyKey(account, folder, uid);
  if (busyMessages.has(key)) return;
  busyMessages.add(key);
  if (control) control.classList.add('busy');
  showBusy();
  try {
    await work();
  } finally {
    busyMessages.delete(key);
    if (control) control.classList.remove('busy');
    showBusy();
  }
}

function moveOpen(target) {
  if (state.open) return moveUid(state.open.uid, target, $('#move-to'));
  return Promise.resolve();
}

function moveUid(uid, target, control = null) {
  return onMessage(state.account, state.folder, uid, control, () => moveNow(uid, target));
}

async function moveNow(uid, target) {
  const view = viewSeq;
  const account = state.account;
  try {
    await invoke('move_message', { account, folder: state.folder, uid, target });
  } catch (e) {
    toast(errText(e));
    return;
  }
  const f = (state.folders[account] || []).find((x) => x.name === target);
  toast(said`Moved to ${f ? label(f) : mailboxText(target)}`);
  if (view !== viewSeq) refreshUnread(account);
  else afterRemoval(uid, view);
}

let armedUid = null;
let armedTimer = 0;

// Moves the scheduled message m to the Drafts folder, which is made like
// the other special folders (created and subscribed) when a fresh look at
// the server's list finds none.
async function unschedule(m) {
  const account = state.account;
  const view = viewSeq;
  let drafts = folderOf(account, 'drafts');
  if (!drafts) {
    await loadFolders(account);
    const listing = state.folders[account];
    // Without a list there is no telling that the folder is missing.
    if (listing && listing.error) throw listing.error;
    drafts = folderOf(account, 'drafts');
    if (!drafts) {
      await invoke('create_folder', { account, name: 'Drafts' });
      await loadFolders(account);
      drafts = folderOf(account, 'drafts');
    }
  }
  if (!drafts) toast('This account has no Drafts folder');
  // Still the folder the message is in, whichever message the reader shows.
  else if (view === viewSeq) await moveNow(m.uid, drafts.name);
}

async function act(action) {
  const m = state.open;
  if (!m) return;
  if (!COMMAND_ACTS.includes(action) || action === 'snooze') {
    actNow(action, m);
    return;
  }
  await onMessage(state.account, state.folder, m.uid, actButton(action), () => actNow(action, m));
}

async function actNow(action, m) {
  const item = itemOf(m.uid);
  // The view the action was asked in: its answer changes the list and the
  // reader only while that view and that message are still shown.
  const view = viewSeq;
  const account = state.account;
  const folder = state.folder;
  try {
    switch (action) {
      case 'reply':
        composeReply(false);
        break;
      case 'replyall':
        composeReply(true);
        break;
      case 'forward':
        composeForward();
        break;
      case 'delete':
        if (prefs.confirmDelete === 'yes' && armedUid !== m.uid) {
          armedUid = m.uid;
          clearTimeout(armedTimer);
          armedTimer = setTimeout(() => { armedUid = null; }, 4000);
          toast('Press Delete again to confirm');
          break;
        }
        armedUid = null;
        clearTimeout(armedTimer);
        await invoke('delete_message', { account, folder, uid: m.uid });
        toast('Deleted');
        afterRemoval(m.uid, view);
        break;
      case 'archive': {
        const archive = folderOf(state.account, 'archive');
        if (!archive) toast('This account has no Archive folder');
        else await moveNow(m.uid, archive.name);
        break;
      }
      case 'junk': {
        const junk = folderOf(state.account, 'junk');
        const target = junk && junk.name === state.folder ? folderOf(state.account, 'inbox') : junk;
        if (!target) toast('This account has no Junk folder');
        else await moveNow(m.uid, target.name);
        break;
      }
      case 'snooze':
        if (busyMessages.has(busyKey(account, folder, m.uid))) break;
        openTimeMenu(actButton('snooze'), 'Snooze until', (until) => onMessage(account, folder, m.uid,
          view === viewSeq ? actButton('snooze') : null, async () => {
            try {
              await invoke('snooze', { account, folder, uid: m.uid, until });
              toast('Snoozed until ' + fullDate(until));
              await loadFolders(account);
              afterRemoval(m.uid, view);
            } catch (e) {
              toast(errText(e));
            }
          }));
        break;
      case 'unsnooze':
        await invoke('unsnooze', { account, uid: m.uid });
        toast('Back in your inbox');
        refreshUnread(account);
        afterRemoval(m.uid, view);
        break;
      case 'sendnow':
        await invoke('send_scheduled_now', { account, uid: m.uid });
        toast('Sent');
        afterRemoval(m.uid, view);
        break;
      case 'unschedule':
        await unschedule(m);
        break;
      case 'unread': {
        const seen = !(item ? item.seen : true);
        await invoke('set_flag', { account, folder, uid: m.uid, flag: 'seen', on: seen });
        if (item) item.seen = seen;
        refreshUnread(account);
        if (view !== viewSeq) break;
        renderList();
        // The reader may show the same message opened afresh meanwhile.
        if (!state.open || state.open.uid !== m.uid) break;
        if (seen) renderReader();
        else if (stillShown(m.uid)) closeReader();
        break;
      }
      case 'flag': {
        const on = item ? !item.flagged : true;
        await invoke('set_flag', { account, folder, uid: m.uid, flag: 'flagged', on });
        if (item) item.flagged = on;
        if (view !== viewSeq) break;
        renderList();
        if (state.open && state.open.uid === m.uid) renderReader();
        break;
      }
      default:
        break;
    }
  } catch (e) {
    toast(errText(e));
  }
}

// ---------------------------------------------------------------------------
// Compose
// ---------------------------------------------------------------------------

let draftMeta = {};
let files = [];
let savedRange = null;

const composeForm = () => $('#compose-form');

function fillFromSelect() {
  const select = field(composeForm(), 'account');
  select.textContent = '';
  for (const a of state.accounts) select.add(new Option(a.name ? a.name + ' <' + a.email + '>' : a.email, a.id));
  select.value = defaultFrom();
}

// The account open in the sidebar, else the first.
const defaultFrom = () => (accountOf(state.account) ? state.account : state.accounts[0].id);

function signatureHtml(id) {
  const a = accountOf(id);
  if (!a || !a.signature) return '';
  return '<p><br></p><div class="signature">-- <br>' + a.signature + '</div>';
}

// The draft the compose dialog holds, one record per opening: a send or a
// schedule belongs to the draft it started from, so a new compose is free
// while an earlier one is still on its way. `pristine` is what the opening
// put into the fields and the editor (none for a draft that counts as
// typed from the start), `signature` the signature block the page put in.
let composing = null;
// Drafts whose send failed after the user had left them: each opens again,
// with its error, as soon as no dialog is open.
const failedDrafts = [];
// The drafts being sent or scheduled.
const outgoing = new Set();

function openCompose({ to = '', cc = '', subject = '', body = '', meta = {}, pictures = true } = {}) {
  if (!state.accounts.length) {
    toast('Add an account first');
    return;
  }
  const from = defaultFrom();
  showDraft({ from, to, cc, bcc: '', subject, html: WRITING + signatureHtml(from) + body, meta, files: [], pictures },
    true);
  if (to) focusEditor(true);
  else field(composeForm(), 'to').focus();
}

// Fills the dialog with the draft `d` and opens it. A draft that is not
// `fresh` counts as typed whatever the user does with it.
function showDraft(d, fresh, error = '') {
  const form = composeForm();
  fillFromSelect();
  if (accountOf(d.from)) field(form, 'account').value = d.from;
  for (const key of ['to', 'cc', 'bcc', 'subject']) field(form, key).value = d[key];
  fillEditor(d.html, d.pictures);
  draftMeta = d.meta;
  files = d.files.slice();
  renderFiles();
  $('#compose-error').textContent = error;
  closeLinkBox();
  disarmDiscard();
  const mine = {
    pictures: d.pictures,
    sending: false,
    pristine: fresh ? { to: d.to, cc: d.cc, bcc: d.bcc, subject: d.subject, body: null } : null,
    signature: null,
    signatureText: '',
  };
  composing = mine;
  editorLoaded.then(() => {
    if (composing !== mine) return;
    const body = editorDoc().body;
    if (mine.pristine) mine.pristine.body = body.innerHTML;
    noteSignature(mine, body.querySelector(':scope > .signature'));
  });
  showSending(false);
  $('#compose-dlg').showModal();
}

// Escape, or closing the window, drops a draft the user has typed into
// only when asked twice within a few seconds; the first time, Discard says
// what the second does.
let discardArmed = '';
let discardTimer = 0;

function armDiscard(how, text, ms) {
  discardArmed = how;
  if (text) $('#compose-cancel').textContent = text;
  clearTimeout(discardTimer);
  discardTimer = setTimeout(disarmDiscard, ms);
}

function disarmDiscard() {
  clearTimeout(discardTimer);
  discardArmed = '';
  $('#compose-cancel').textContent = 'Discard';
}

// The dialog's own cancel (Escape): an untouched draft closes at once. One
// press never both asks and answers: a second report of it within a few
// milliseconds, by whatever way a key reaches the dialog, is not a second
// press.
let escapeArmedAt = 0;

function onComposeCancel(e) {
  if (!draftTyped()) return;
  if (discardArmed === 'escape' && performance.now() - escapeArmedAt > 50) return;
  e.preventDefault();
  if (discardArmed === 'escape') return;
  escapeArmedAt = performance.now();
  armDiscard('escape', 'Press Escape again to discard', 4000);
}

// The window shell asks before it closes the window: a typed draft, or a
// message still on its way, keeps it open until the user closes it again.
function onWindowClose(e) {
  const typed = $('#compose-dlg').open && draftTyped();
  if (discardArmed === 'close' || (!typed && !outgoing.size && !failedDrafts.length)) return;
  e.preventDefault();
  if (typed) {
    armDiscard('close', 'Close the window again to discard', 6000);
  } else {
    armDiscard('close', '', 6000);
    toast('A message is not sent yet. Close the window again to close anyway.', 6000);
  }
}

// Whether the user has put anything into the draft shown: a field, the
// text, an attachment.
function draftTyped() {
  const d = composing;
  if (!d) return false;
  if (!d.pristine || files.length) return true;
  const form = composeForm();
  if (['to', 'cc', 'bcc', 'subject'].some((key) => field(form, key).value !== d.pristine[key])) return true;
  return d.pristine.body !== null && editorDoc().body.innerHTML !== d.pristine.body;
}

// The signature block the page put into the draft `d`, as it was put in: a
// block the user has changed since is theirs.
function noteSignature(d, block) {
  d.signature = block;
  d.signatureText = block ? block.innerHTML : '';
}

// Another From account: its signature takes the place of the one the page
// put in, unless the user changed or removed that one. A draft without a
// signature gets the new account's after its writing block.
async function changeFrom() {
  const d = composing;
  await editorLoaded;
  if (d !== composing) return;
  const doc = editorDoc();
  const old = d.signature;
  if (old && (!old.isConnected || old.innerHTML !== d.signatureText)) return;
  const untouched = d.pristine && d.pristine.body === doc.body.innerHTML;
  const holder = doc.createElement('div');
  holder.innerHTML = signatureHtml(field(composeForm(), 'account').value);
  let before = null;
  if (old) {
    const gap = old.previousElementSibling;
    if (gap && gap.tagName === 'P' && gap.innerHTML === '<br>') gap.remove();
    before = old.nextSibling;
    old.remove();
  } else {
    const writing = doc.body.querySelector(':scope > .writing');
    before = writing ? writing.nextSibling : null;
  }
  const block = holder.querySelector('.signature');
  while (holder.firstChild) doc.body.insertBefore(holder.firstChild, before);
  noteSignature(d, block);
  if (untouched) d.pristine.body = doc.body.innerHTML;
}

function composeTo(address) {
  openCompose({ to: address });
}

// The editor is a frame of its own, sandboxed like the reader's (no scripts)
// and under the same rule for pictures: quoted mail in it can neither fetch
// what the reader blocked nor restyle or cover the page. The writing line
// and the quote share the frame, so the quote's style sheets are left out
// and quoted blocks are painted only within their own box.
//
// The user writes in the block `WRITING`, which stretches over the frame's
// free height: a click anywhere below the text lands in it, never in the
// signature or the quote that follow it (the frame runs no script that
// could move the caret there).
const EDITOR_STYLE = 'html{height:100%}body{box-sizing:border-box;min-height:100%;margin:0;padding:10px;' +
  'display:flex;flex-direction:column;' +
  'font-size:14px;line-height:1.5;font-family:system-ui,-apple-system,"Segoe UI",Ubuntu,sans-serif;' +
  'color:#1c2430;background:white;word-wrap:break-word;outline:none}img{max-width:100%;height:auto}' +
  'body>.writing{flex:1 0 auto}body>blockquote,body>div{contain:paint}' +
  'blockquote{border-left:3px solid #ccd;margin-left:4px;padding-left:10px;color:#556}';
const WRITING = '<div class="writing"><p><br></p></div>';

let editorLoaded = Promise.resolve();

function fillEditor(html, pictures) {
  const frame = $('#editor');
  const imgs = pictures ? 'data: https: http:' : 'data:';
  editorLoaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  frame.srcdoc = '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; img-src ' + imgs +
    '; style-src \'unsafe-inline\'; font-src data:"><style>' + EDITOR_STYLE + '</style></head>' +
    '<body contenteditable="true">' + html + '</body></html>';
}

const editorDoc = () => $('#editor').contentDocument;

// Focuses the editor once its content is in; `atStart` puts the caret on
// the writing line.
async function focusEditor(atStart = false) {
  await editorLoaded;
  const frame = $('#editor');
  frame.focus();
  frame.contentWindow.focus();
  const body = editorDoc().body;
  body.focus();
  const line = body.querySelector(':scope > .writing > *') || body.firstChild;
  if (atStart && line) frame.contentWindow.getSelection().collapse(line, 0);
}

// HTML as it goes into the editor (a message's, or what the user pastes):
// its style sheets would style the line the user writes on, so they are
// left out.
function quotedHtml(html) {
  // Read in an inert document, as the editor reads it: nothing in it loads.
  const holder = document.implementation.createHTMLDocument('').createElement('div');
  holder.innerHTML = html;
  for (const sheet of holder.querySelectorAll('style')) sheet.remove();
  return holder.innerHTML;
}

function quoteBlock(m) {
  return '<p>On ' + esc(fullDate(m.date)) + ', ' + personHtml(m.from, false) + ' wrote:</p><blockquote>' + quotedHtml(m.html) +
    '</blockquote>';
}

// A person put into an address field: `mailbox`, with a name that holds
// direction controls isolated, so that they stay off the address beside
// it (and off the people after it). Other names go as they came.
function fieldMailbox(p) {
  const controlled = p.name && String(p.name).search(DIRECTION_CONTROLS) >= 0;
  return mailbox(controlled ? { name: isolatedText(p.name), email: p.email } : p);
}

// RFC 5322 §3.2.3: a display name holding one of the specials is written
// as a quoted string, so that the address fields can be split at commas
// and semicolons outside quotes.
// A display name as an address line writes it: in quotes where it must be.
function quotedName(name) {
  return /[()<>[\]:;@\\,."]/.test(name) ? '"' + name.replace(/["\\]/g, '\\$&') + '"' : name;
}

function mailbox(p) {
  if (!p) return '';
  if (!p.name) return p.email;
  return quotedName(p.name) + ' <' + p.email + '>';
}

function composeReply(all) {
  const m = state.open;
  if (!m) return;
  const account = accountOf(state.account);
  const me = (account ? account.email : '').toLowerCase();
  const people = m.reply_to.length ? m.reply_to : [m.from];
  const primary = new Set(people.map((p) => String(p.email || '').toLowerCase()));
  const cc = all
    ? m.to.concat(m.cc)
      .filter((p) => p.email && p.email.toLowerCase() !== me && !primary.has(p.email.toLowerCase()))
      .map(fieldMailbox)
    : [];
  const subject = /^re:/i.test(m.subject) ? m.subject : 'Re: ' + m.subject;
  openCompose({
    to: people.map(fieldMailbox).join(', '),
    cc: cc.join(', '),
    subject,
    body: quoteBlock(m),
    meta: {
      in_reply_to: m.message_id,
      references: (m.references + ' ' + m.message_id).trim(),
      reply_uid: m.uid,
      reply_folder: state.folder,
    },
    pictures: state.showImages,
  });
}

function composeForward() {
  const m = state.open;
  if (!m) return;
  const subject = /^(fwd|fw):/i.test(m.subject) ? m.subject : 'Fwd: ' + m.subject;
  const head = '<p>---------- Forwarded message ----------<br>From: ' + personHtml(m.from, false) + '<br>Date: ' +
    esc(fullDate(m.date)) + '<br>Subject: ' + iso(m.subject) + '<br>To: ' + m.to.map((p) => personHtml(p)).join(', ') + '</p>';
  openCompose({ subject, body: head + '<div>' + quotedHtml(m.html) + '</div>', pictures: state.showImages });
}

function editorCommand(cmd) {
  if (cmd === 'createLink') {
    const selection = $('#editor').contentWindow.getSelection();
    const range = selection && selection.rangeCount ? selection.getRangeAt(0) : null;
    savedRange = range && editorDoc().body.contains(range.commonAncestorContainer) ? range.cloneRange() : null;
    $('#link-box').hidden = false;
    $('#link-url').value = 'https://';
    $('#link-url').focus();
    return;
  }
  editorDoc().execCommand(cmd, false, null);
  focusEditor();
}

// Hides the link box and forgets what it held, so that nothing of it stays
// behind for the next link or the next message.
function closeLinkBox() {
  $('#link-box').hidden = true;
  $('#link-url').value = '';
  savedRange = null;
}

function addLink() {
  const url = $('#link-url').value.trim();
  const range = savedRange;
  closeLinkBox();
  if (!range || !/^(https?:\/\/|mailto:)\S+$/i.test(url)) {
    focusEditor();
    return;
  }
  const frame = $('#editor');
  frame.focus();
  frame.contentWindow.focus();
  const selection = frame.contentWindow.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  const doc = editorDoc();
  if (range.collapsed) doc.execCommand('insertHTML', false, '<a href="' + esc(url) + '">' + esc(url) + '</a>');
  else doc.execCommand('createLink', false, url);
  focusEditor();
}

const MAX_FILE = 25 * 1048576;

async function attachFiles() {
  const input = $('#attach-input');
  await addFiles(Array.from(input.files));
  input.value = '';
}

// Adds chosen or dropped files to the draft, one after the other.
async function addFiles(chosen) {
  try {
    for (const file of chosen) {
      if (file.size > MAX_FILE) {
        toast(said`${fileName(file.name)} is over 25 MB`);
        continue;
      }
      files.push(await readFile(file));
    }
  } catch (_) {
    // A file that cannot be read ends this choice; those read stay.
  }
  renderFiles();
}

function readFile(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      const comma = url.indexOf(',');
      resolve({
        name: file.name,
        mime: file.type || 'application/octet-stream',
        size: file.size,
        data: comma >= 0 ? url.slice(comma + 1) : '',
      });
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function renderFiles() {
  const list = $('#compose-files');
  list.textContent = '';
  files.forEach((f, i) => {
    const li = element('<li>📎 <button type="button" title="Remove">✕</button></li>');
    li.querySelector('button').before(fileName(f.name), ' (' + size(f.size) + ')');
    li.querySelector('button').addEventListener('click', () => {
      files.splice(i, 1);
      renderFiles();
    });
    list.appendChild(li);
  });
}

// What the user pastes or drops into the editor goes in cleaned: the core
// runs its HTML through the allow-list of the mail the reader shows, so that
// what is sent is what the editor showed. The editor's frame runs no script,
// so its own paste and drop handling never reaches the page. Instead the
// window hands every paste to the page first (the event `corvelline-paste`,
// which the page takes by preventing its default), and tells the page when
// something from another program is dragged over it (`corvelline-drag`):
// until the drag is over, the page's frames let the pointer through, so the
// drop lands on the page's own document. Files dropped onto the compose
// dialog are attached, through a file field laid over the dialog (the
// engine hands dropped files to file fields only); anything else dropped
// from outside goes into the editor (cleaned) or into a text field as
// usual, and elsewhere nothing is dropped.

async function insertIntoEditor(html, text, point) {
  const draft = composing;
  let markup = '';
  if (html) {
    try {
      markup = quotedHtml(await invoke('clean_html', { html }));
    } catch (_) {
      // Then only the text goes in.
    }
  }
  if (draft !== composing || !$('#compose-dlg').open) return;
  await editorLoaded;
  const frame = $('#editor');
  frame.focus();
  frame.contentWindow.focus();
  const doc = editorDoc();
  if (point) {
    const box = frame.getBoundingClientRect();
    const range = doc.caretRangeFromPoint(point.x - box.left - frame.clientLeft, point.y - box.top - frame.clientTop);
    if (range) {
      const selection = frame.contentWindow.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }
  if (markup.trim()) doc.execCommand('insertHTML', false, markup);
  else if (text) doc.execCommand('insertText', false, text);
}

// The window's paste: taken when it goes into the editor (where the focus
// is, or for the middle button, the point it was pressed at); anywhere else
// the engine pastes as usual.
function onWindowPaste(e) {
  let data;
  try {
    data = JSON.parse(e.detail);
  } catch (_) {
    return;
  }
  const frame = $('#editor');
  if (!$('#compose-dlg').open) return;
  const point = typeof data.x === 'number' ? { x: data.x, y: data.y } : null;
  if (point ? document.elementFromPoint(point.x, point.y) !== frame : document.activeElement !== frame) return;
  e.preventDefault();
  insertIntoEditor(String(data.html || ''), String(data.text || ''), point);
}

// The drag from another program now over the window: null, "files" or
// "content" (web content, links, text).
let outsideDrag = null;
let lastDragEvent = 0;

// Files come from file managers, which offer a list of addresses and no
// HTML; a browser's link or picture comes with its HTML.
function startOutsideDrag(e) {
  let offered = [];
  try {
    offered = JSON.parse(e.detail);
  } catch (_) {
    // Then it is taken for content.
  }
  outsideDrag = offered.includes('text/uri-list') && !offered.includes('text/html') ? 'files' : 'content';
  document.documentElement.classList.add('outside-drag');
  const dialog = $('#compose-dlg');
  const cover = $('#drop-files');
  if (outsideDrag === 'files' && dialog.open) {
    const box = dialog.getBoundingClientRect();
    Object.assign(cover.style,
      { left: box.left + 'px', top: box.top + 'px', width: box.width + 'px', height: box.height + 'px' });
    cover.hidden = false;
  }
}

function endOutsideDrag() {
  outsideDrag = null;
  document.documentElement.classList.remove('outside-drag');
  $('#drop-files').hidden = true;
}

const within = (element, e) => {
  const box = element.getBoundingClientRect();
  return e.clientX >= box.left && e.clientX < box.right && e.clientY >= box.top && e.clientY < box.bottom;
};

const TEXT_FIELDS = ['text', 'search', 'email', 'url', 'tel', 'password', 'number'];

// Where content dragged from outside would land: "editor", "field" (a text
// field of the page, which takes text as usual) or nowhere.
function contentPlace(e) {
  const t = e.target;
  const typed = t.tagName === 'TEXTAREA' || t.tagName === 'INPUT' && TEXT_FIELDS.includes(t.type);
  if (typed && !t.readOnly && !t.disabled) return 'field';
  const dialog = $('#compose-dlg');
  return dialog.open && within($('#editor'), e) ? 'editor' : null;
}

// The engine's own handling goes on only where the drop does something of
// its own: files on the file field, content on a text field.
function onOutsideDragOver(e) {
  if (!outsideDrag) return;
  lastDragEvent = e.timeStamp;
  const place = outsideDrag === 'files' ? (e.target === $('#drop-files') ? 'field' : null) : contentPlace(e);
  if (place === 'field') return;
  e.preventDefault();
  e.dataTransfer.dropEffect = place ? 'copy' : 'none';
}

function onOutsideDrop(e) {
  if (!outsideDrag) return;
  const files = outsideDrag === 'files';
  const place = files ? (e.target === $('#drop-files') ? 'field' : null) : contentPlace(e);
  if (!files || place !== 'field') endOutsideDrag();
  if (place === 'field') return;
  e.preventDefault();
  e.stopPropagation();
  if (place === 'editor') {
    const data = e.dataTransfer;
    insertIntoEditor(data.getData('text/html'), data.getData('text/plain') || data.getData('text/uri-list'),
      { x: e.clientX, y: e.clientY });
  }
}

async function onFilesDropped() {
  const cover = $('#drop-files');
  const dropped = Array.from(cover.files);
  cover.value = '';
  endOutsideDrag();
  if ($('#compose-dlg').open) await addFiles(dropped);
}

function wireEditorInput() {
  const cover = document.createElement('input');
  cover.type = 'file';
  cover.multiple = true;
  cover.id = 'drop-files';
  cover.hidden = true;
  cover.tabIndex = -1;
  $('#compose-dlg').appendChild(cover);
  cover.addEventListener('change', onFilesDropped);
  document.addEventListener('corvelline-paste', onWindowPaste);
  document.addEventListener('corvelline-drag', startOutsideDrag);
  document.addEventListener('dragenter', onOutsideDragOver, true);
  document.addEventListener('dragover', onOutsideDragOver, true);
  document.addEventListener('drop', onOutsideDrop, true);
  // A drag that left the window is over once the pointer moves again; the
  // engine also moves it as it drops, right after the drag's last events.
  document.addEventListener('mousemove', (e) => {
    if (outsideDrag && e.timeStamp - lastDragEvent > 500) endOutsideDrag();
  }, true);
}

// Cuts an address field at the commas and semicolons that stand outside
// quoted strings (with their quoted pairs, RFC 5322 §3.2.4) and outside
// angle brackets.
function splitList(text) {
  const out = [];
  let piece = '';
  let quoted = false;
  let angle = false;
  const s = String(text);
  for (let i = 0; i < s.length; i += 1) {
    const c = s[i];
    if (quoted && c === '\\' && i + 1 < s.length) {
      piece += c + s[i + 1];
      i += 1;
      continue;
    }
    if (c === '"') quoted = !quoted;
    else if (!quoted && c === '<') angle = true;
    else if (!quoted && c === '>') angle = false;
    else if (!quoted && !angle && (c === ',' || c === ';')) {
      out.push(piece);
      piece = '';
      continue;
    }
    piece += c;
  }
  out.push(piece);
  return out.map((p) => p.trim()).filter(Boolean);
}

// What the plain-text part leaves out: what the editor does not show as text.
const TEXT_HIDDEN = new Set(['head', 'title', 'style', 'script', 'template', 'rp', 'rt', 'select', 'datalist',
  'iframe', 'object', 'embed', 'video', 'audio', 'canvas', 'svg', 'input']);
// Blocks on lines of their own; paragraphs (the ones the editor shows with
// a margin) also apart by an empty line.
const TEXT_BLOCKS = new Set(['address', 'article', 'aside', 'caption', 'center', 'dd', 'details', 'dialog', 'div',
  'dt', 'fieldset', 'figcaption', 'footer', 'form', 'header', 'hgroup', 'legend', 'main', 'nav', 'section',
  'summary', 'table', 'tbody', 'tfoot', 'thead', 'tr']);
const TEXT_PARAGRAPHS = new Set(['p', 'blockquote', 'dl', 'figure', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'pre',
  'listing', 'xmp', 'plaintext']);
const TEXT_PRE = new Set(['pre', 'listing', 'xmp', 'plaintext', 'textarea']);
const TEXT_LINK = /^(https?|ftp|mailto|tel):/i;
// RFC 5322 §2.1.1: no line of a message over 998 bytes.
const TEXT_LINE_BYTES = 998;

// The plain-text part of the editor's HTML, laid out as a plain-text mail
// program writes a message: blocks on lines of their own, line breaks kept,
// each quoted line starting with "> " ("> > " in a quote within a quote),
// list items with "- " or their number and their further lines under the
// item's text, white space collapsed as the editor shows it, no-break
// spaces (the editor's runs of blanks, pasted code) written as blanks, a
// link's address after its text where the two differ, and a line longer
// than RFC 5322 allows broken at a blank that fits, the rest going on under
// the same prefix.
function htmlToText(html) {
  const out = [];     // the lines written
  const stack = [];   // what the next line is inside: quotes, list items, list indents
  const lists = [];   // the lists around, with the number of the next item
  let line = null;    // the line being written: { text, stack, head, rest }
  let last = [];      // the stack of the line written last
  let space = false;  // a collapsed blank waits for the next word on the line
  let need = 0;       // line breaks asked for before the next line (2: an empty line between)
  let blanks = 0;     // empty lines at the end of `out`

  // Quotes write "> "; a list item its marker on its first line and blanks
  // under it on the others; a list within a list its indent.
  const prefix = (entries, first) => entries.map((e) => {
    if (e.quote) return '> ';
    return first && e.marker && !e.used ? e.marker : ' '.repeat(e.width);
  }).join('');
  const bytes = (c) => { const p = c.codePointAt(0); return p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 4; };

  const write = (head, text, rest) => {
    let h = head.slice(0, 900);
    for (;;) {
      const room = TEXT_LINE_BYTES - h.length;
      let fit = 0;
      let size = 0;
      let blank = -1;
      for (const c of text) {
        size += bytes(c);
        if (size > room) break;
        if (c === ' ') blank = fit;
        fit += c.length;
      }
      if (fit === text.length) break;
      out.push(h + text.slice(0, blank > 0 ? blank : fit));
      text = text.slice(blank > 0 ? blank + 1 : fit);
      h = rest.slice(0, 900);
    }
    out.push(h + text);
  };

  const open = () => {
    if (line) return;
    const gap = out.length ? need - 1 - blanks : 0;
    if (gap > 0) {
      // An empty line between two quoted lines is quoted as deep as both.
      let common = 0;
      while (common < last.length && common < stack.length && last[common] === stack[common]) common += 1;
      const empty = prefix(stack.slice(0, common), false).trimEnd();
      for (let i = 0; i < gap; i += 1) out.push(empty);
      blanks += gap;
    }
    need = 0;
    line = { text: '', stack: stack.slice(), head: prefix(stack, true), rest: prefix(stack, false) };
    for (const e of stack) e.used = true;
  };

  const close = () => {
    if (!line) return;
    // The signature separator keeps its blank ("-- ").
    const text = line.text === '--' && space ? '-- ' : line.text;
    if (text) write(line.head, text, line.rest);
    else out.push(line.head.trimEnd());
    blanks = !text && !/[^> ]/.test(out[out.length - 1]) ? blanks + 1 : 0;
    last = line.stack;
    line = null;
    space = false;
  };

  const block = (breaks) => {
    close();
    need = Math.max(need, breaks);
  };

  const breakLine = () => {
    open();
    close();
  };

  const word = (s) => {
    open();
    if (space && line.text) line.text += ' ';
    space = false;
    line.text += s.replace(/\u00a0/g, ' ');
  };

  const inline = (s) => {
    for (const piece of s.split(/([ \t\n\r\f]+)/)) {
      if (/^[ \t\n\r\f]/.test(piece)) space = space || Boolean(line && line.text);
      else if (piece) word(piece);
    }
  };

  const text = (s, mode) => {
    if (mode === 'normal') {
      inline(s);
      return;
    }
    s.replace(/\r/g, '').split('\n').forEach((piece, i) => {
      if (i) breakLine();
      if (mode === 'pre-line') inline(piece);
      else if (piece) word(piece);
    });
  };

  const walk = (node, mode) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) text(child.data, mode);
      else if (child.nodeType === Node.ELEMENT_NODE) visit(child, mode);
    }
  };

  const visit = (el, mode) => {
    const tag = el.localName;
    const style = el.style || {};
    if (TEXT_HIDDEN.has(tag) || el.hidden || style.display === 'none') return;
    if (tag === 'br') {
      breakLine();
      return;
    }
    if (tag === 'img') {
      inline(el.getAttribute('alt') || '');
      return;
    }
    if (TEXT_PRE.has(tag) || /^(pre|pre-wrap|break-spaces)$/.test(style.whiteSpace)) mode = 'pre';
    else if (style.whiteSpace === 'pre-line') mode = 'pre-line';
    else if (/^(normal|nowrap)$/.test(style.whiteSpace)) mode = 'normal';

    const list = /^(ul|ol|menu)$/.test(tag);
    let breaks = TEXT_PARAGRAPHS.has(tag) ? 2 : TEXT_BLOCKS.has(tag) || list || tag === 'li' ? 1 : 0;
    if (list && !lists.length) breaks = 2;
    if (/^(inline|contents)/.test(style.display)) breaks = 0;
    else if (/^(block|flex|grid|flow-root|list-item|table)$/.test(style.display)) breaks = Math.max(breaks, 1);
    if (!breaks) {
      if ((tag === 'td' || tag === 'th') && line && line.text) {
        line.text += '\t';
        space = false;
      }
      walk(el, mode);
      if (tag === 'a') link(el);
      return;
    }

    block(breaks);
    const entries = [];
    if (tag === 'blockquote') {
      entries.push({ quote: true });
    } else if (list) {
      const outer = lists[lists.length - 1];
      // A list put straight into another one (not into an item) is indented.
      if (outer && /^(ul|ol|menu)$/.test(el.parentElement.localName)) entries.push({ width: outer.ordered ? 3 : 2 });
      const start = parseInt(el.getAttribute('start'), 10);
      lists.push({ ordered: tag === 'ol', next: Number.isFinite(start) ? start : 1 });
    } else if (tag === 'li') {
      const around = lists[lists.length - 1];
      const value = parseInt(el.getAttribute('value'), 10);
      if (around && around.ordered && Number.isFinite(value)) around.next = value;
      const marker = around && around.ordered ? around.next++ + '. ' : '- ';
      entries.push({ marker, width: marker.length, used: false });
    }
    stack.push(...entries);
    walk(el, mode);
    if (tag === 'a') link(el);
    // An empty item still shows its marker.
    if (tag === 'li' && !entries[0].used) breakLine();
    block(breaks);
    stack.length -= entries.length;
    if (list) lists.pop();
  };

  // A link's address goes after its text, unless the text is the address.
  const link = (a) => {
    const href = (a.getAttribute('href') || '').trim();
    if (!TEXT_LINK.test(href)) return;
    const shown = /^mailto:[^?]*$/i.test(href) ? href.slice(7) : href;
    const alts = Array.from(a.querySelectorAll('img[alt]'), (img) => img.getAttribute('alt'));
    const label = [a.textContent].concat(alts).join(' ').replace(/\s+/g, ' ').trim();
    const bare = (s) => s.replace(/^(mailto:|https?:\/\/)/i, '').replace(/\/$/, '').toLowerCase();
    if (bare(label) === bare(href)) return;
    space = space || Boolean(line && line.text);
    word(label ? '<' + shown + '>' : shown);
  };

  // An inert document: nothing in it loads or runs.
  walk(new DOMParser().parseFromString(html, 'text/html').body, 'normal');
  close();
  while (out.length && !out[out.length - 1]) out.pop();
  let first = 0;
  while (first < out.length && !out[first]) first += 1;
  return out.slice(first).join('\n');
}

// Send and Schedule show whether the draft shown is on its way: one draft
// goes out once, either sent or scheduled.
function showSending(on) {
  const button = $('#send-btn');
  button.disabled = on;
  $('#schedule-btn').disabled = on;
  button.textContent = on ? 'Sending…' : 'Send';
}

async function send(e, sendAt) {
  if (e) e.preventDefault();
  const mine = composing;
  if (!mine || mine.sending) return;
  mine.sending = true;
  outgoing.add(mine);
  showSending(true);
  $('#time-menu').hidden = true;
  $('#compose-error').textContent = '';
  const shown = () => mine === composing && $('#compose-dlg').open;
  const form = composeForm();
  const meta = draftMeta;
  const from = field(form, 'account').value;
  let kept = null;
  try {
    await editorLoaded;
    const body = editorDoc().body.innerHTML;
    // What the draft holds, to open it again should it fail once the user
    // has left it.
    kept = {
      from, to: field(form, 'to').value, cc: field(form, 'cc').value, bcc: field(form, 'bcc').value,
      subject: field(form, 'subject').value, html: body, meta, files: files.slice(), pictures: mine.pictures,
    };
    const draft = {
      to: splitList(kept.to),
      cc: splitList(kept.cc),
      bcc: splitList(kept.bcc),
      subject: kept.subject,
      html: '<div style="font-family:system-ui,-apple-system,\'Segoe UI\',sans-serif;font-size:14px">' + body + '</div>',
      text: htmlToText(body),
      in_reply_to: meta.in_reply_to || '',
      references: meta.references || '',
      attachments: kept.files.map((f) => ({ name: f.name, mime: f.mime, data: f.data })),
    };
    const sameAccount = from === state.account;
    if (sendAt) {
      await invoke('schedule_send', { account: from, draft, sendAt });
      if (shown()) $('#compose-dlg').close();
      toast('Scheduled for ' + fullDate(sendAt) + ". Keep Corvelline open on a computer that's on at that time.", 7000);
      loadFolders(from);
    } else {
      const present = (v) => v !== undefined && v !== null;
      await invoke('send', {
        account: from,
        draft,
        replyToUid: sameAccount && present(meta.reply_uid) ? meta.reply_uid : null,
        replyFolder: sameAccount && present(meta.reply_folder) ? meta.reply_folder : null,
      });
      if (shown()) $('#compose-dlg').close();
      toast('Sent');
      if (present(meta.reply_uid) && state.account === from && state.folder === meta.reply_folder) {
        const item = itemOf(meta.reply_uid);
        if (item) {
          item.answered = true;
          renderList();
        }
      }
    }
  } catch (error) {
    if (shown()) $('#compose-error').textContent = errText(error);
    else if (kept) draftFailed(kept, errText(error));
    else toast(errText(error), 7000);
  } finally {
    mine.sending = false;
    outgoing.delete(mine);
    if (mine === composing) showSending(false);
  }
}

// A draft the user had left before its send failed opens again with the
// error, at once when no dialog is open, else as soon as none is.
function draftFailed(d, error) {
  failedDrafts.push({ d, error });
  if (document.querySelector('dialog[open]')) {
    toast('Not sent: ' + error + '. The message opens again when this dialog closes.', 7000);
  } else {
    reopenFailed();
  }
}

function reopenFailed() {
  if (!failedDrafts.length || document.querySelector('dialog[open]')) return;
  const { d, error } = failedDrafts.shift();
  showDraft(d, false, error);
  field(composeForm(), 'to').focus();
}

// ---------------------------------------------------------------------------
// Time menu
// ---------------------------------------------------------------------------

let timeChosen = null;

function at(days, hour, minute = 0) {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, minute, 0, 0);
}

function nextWeekday(day, hour) {
  const ahead = (day - new Date().getDay() + 7) % 7 || 7;
  return at(ahead, hour);
}

const pad = (n) => String(n).padStart(2, '0');
function localInputValue(d) {
  return String(d.getFullYear()).padStart(4, '0') + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) +
    'T' + pad(d.getHours()) + ':' + pad(d.getMinutes());
}

function openTimeMenu(anchor, title, onChoose) {
  const menu = $('#time-menu');
  const now = new Date();
  const later = new Date(now.getTime() + 3 * 3600 * 1000);
  later.setMinutes(0, 0, 0);
  const presets = [];
  if (later.toDateString() === now.toDateString()) presets.push(['Later today', later]);
  presets.push(['Tomorrow morning', at(1, 8)], ['Tomorrow afternoon', at(1, 13)]);
  if (now.getDay() !== 0 && now.getDay() !== 6) presets.push(['This weekend', nextWeekday(6, 9)]);
  presets.push(['Next week', nextWeekday(1, 8)]);

  const box = $('#time-presets');
  box.textContent = '';
  for (const [name, moment] of presets) {
    const button = document.createElement('button');
    button.type = 'button';
    button.innerHTML = esc(name) + ' <span class="muted">' + esc(moment.toLocaleString(undefined, {
      weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit',
    })) + '</span>';
    button.addEventListener('click', () => {
      menu.hidden = true;
      onChoose(Math.floor(moment.getTime() / 1000));
    });
    box.appendChild(button);
  }
  $('#time-title').textContent = title;
  $('#time-pick').value = localInputValue(at(1, 9));
  timeChosen = onChoose;

  // Over an open modal dialog the menu lives inside it, so that it is drawn
  // above the backdrop and takes input.
  const dialog = document.querySelector('dialog[open]');
  (dialog || document.body).appendChild(menu);
  menu.hidden = false;
  // Below the anchor; where the window has no room for it there, above, so
  // that the menu never covers the button that opened it.
  const r = anchor.getBoundingClientRect();
  const h = menu.offsetHeight;
  let top = r.bottom + 6;
  if (top + h > window.innerHeight - 8) {
    top = r.top - 6 - h >= 8 ? r.top - 6 - h : Math.min(top, window.innerHeight - h - 8);
  }
  menu.style.left = Math.max(8, Math.min(r.left, window.innerWidth - menu.offsetWidth - 8)) + 'px';
  menu.style.top = Math.max(8, top) + 'px';
}

// ---------------------------------------------------------------------------
// Account form
// ---------------------------------------------------------------------------

let editing = null;
let appPasswordUrl = '';
let removeTimer = 0;

const accountForm = () => $('#account-form');

// Counts the openings of the account form: an answer meant for an earlier
// one neither fills nor closes the form shown.
let accountOpenings = 0;

function openAccountForm(account = null) {
  const form = accountForm();
  accountOpenings += 1;
  suggestSeq += 1;
  editing = account;
  form.reset();
  $('#account-title').textContent = account ? 'Account settings' : 'Add account';
  const save = $('#account-save');
  save.textContent = account ? 'Save' : 'Sign in';
  const remove = $('#account-remove');
  remove.hidden = !account;
  // Each opening starts with an unarmed remove button, so one click never
  // removes an account that a click on another form armed.
  clearTimeout(removeTimer);
  delete remove.dataset.confirm;
  freeButton(remove, 'Remove account');
  $('#account-error').textContent = '';
  $('#provider-note').textContent = '';
  $('#advanced').open = !!account;
  const password = field(form, 'password');
  field(form, 'username').placeholder = 'usually the full email address';
  if (account) {
    for (const key of ['name', 'email', 'username', 'protocol', 'imap_host', 'imap_port', 'incoming_security',
      'smtp_host', 'smtp_port', 'smtp_security', 'signature']) {
      if (account[key] !== undefined && account[key] !== null) field(form, key).value = account[key];
    }
    field(form, 'accept_invalid_certs').checked = account.accept_invalid_certs === true;
    password.placeholder = 'Leave blank to keep the saved password';
    password.required = false;
  } else {
    password.placeholder = '';
    password.required = true;
  }
  $('#incoming-label').textContent = field(form, 'protocol').value === 'pop3' ? 'POP3 server' : 'IMAP server';
  unsupported = false;
  save.disabled = false;
  $('#app-password-btn').hidden = true;
  showCertOption('-');
  $('#account-dlg').showModal();
}

async function loadProviders() {
  const rows = await invoke('providers');
  const select = field(accountForm(), 'provider');
  for (const p of rows) select.add(new Option(p.label, p.id));
  select.add(new Option('Other / custom servers', 'custom'));
}

function showCertOption(provider) {
  const box = field(accountForm(), 'accept_invalid_certs');
  box.closest('label').hidden = !(provider === 'proton' || provider === '' || box.checked);
}

function defaultPorts(e) {
  const form = accountForm();
  const pop = field(form, 'protocol').value === 'pop3';
  const select = e.target;
  if (select.name === 'incoming_security') {
    field(form, 'imap_port').value = select.value === 'tls' ? (pop ? 995 : 993) : (pop ? 110 : 143);
  } else {
    field(form, 'smtp_port').value = select.value === 'tls' ? 465 : 587;
  }
}

// The suggestion on its way, if any: a submission waits for it, so that
// the fields it fills count.
let suggestion = null;
// The last suggestion found the provider unsupported; saving is off.
let unsupported = false;

function suggestServers() {
  const run = suggestNow();
  suggestion = run;
  const done = () => { if (suggestion === run) suggestion = null; };
  run.then(done, done);
  return run;
}

// Counts the suggestions asked for and the openings of the account form: a
// suggestion is filled in only while it is the latest and its form is the
// one shown (never into another account's settings).
let suggestSeq = 0;

async function suggestNow() {
  const seq = ++suggestSeq;
  const form = accountForm();
  const protocol = field(form, 'protocol');
  $('#incoming-label').textContent = protocol.value === 'pop3' ? 'POP3 server' : 'IMAP server';
  const provider = field(form, 'provider').value;
  const save = $('#account-save');
  if (provider === 'custom') {
    $('#provider-note').textContent = 'Enter the server names and ports your mail provider gives you.';
    $('#app-password-btn').hidden = true;
    showCertOption('');
    $('#advanced').open = true;
    unsupported = false;
    save.disabled = false;
    return;
  }
  const email = field(form, 'email').value;
  if (!email.includes('@')) return;
  let s;
  try {
    s = await invoke('guess_settings', { email, provider, protocol: protocol.value });
  } catch (_) {
    return;
  }
  if (seq !== suggestSeq) return;
  if (s.protocol !== protocol.value) protocol.value = s.protocol;
  $('#incoming-label').textContent = s.protocol === 'pop3' ? 'POP3 server' : 'IMAP server';
  for (const key of ['imap_host', 'imap_port', 'incoming_security', 'smtp_host', 'smtp_port', 'smtp_security']) {
    field(form, key).value = s[key];
  }
  field(form, 'accept_invalid_certs').checked = s.accept_invalid_certs === true;
  if (!field(form, 'username').value) field(form, 'username').placeholder = email;
  let note = s.note || '';
  if (!s.pop3_available && s.supported) note += (note ? ' ' : '') + 'This provider offers IMAP only.';
  const lower = email.trim().toLowerCase();
  if (s.provider === 'icloud' && !ICLOUD_DOMAINS.some((d) => lower.endsWith('@' + d))) {
    note = 'iCloud Mail signs in with your @' + ICLOUD_MAIN +
      ' address (Settings > your name > iCloud > iCloud Mail on an iPhone), ' +
      'not an Apple ID that is a Gmail or other address. ' + note;
  }
  $('#provider-note').textContent = note;
  appPasswordUrl = APP_PASSWORD_PAGES[s.provider] || '';
  $('#app-password-btn').hidden = !appPasswordUrl;
  showCertOption(s.provider);
  unsupported = !s.supported;
  save.disabled = unsupported;
}

// The opening of the account form whose save is under way (0: none). One
// save runs at a time within an opening; a save left behind by Cancel holds
// back nothing in the next opening, and its answer changes nothing there.
let savingOpening = 0;

async function saveAccount(e) {
  e.preventDefault();
  const opening = accountOpenings;
  if (savingOpening === opening || $('#account-remove').classList.contains('busy')) return;
  const shown = () => opening === accountOpenings;
  const form = accountForm();
  const save = $('#account-save');
  const wasEditing = editing;
  const done = (off) => {
    if (savingOpening === opening) savingOpening = 0;
    if (!shown()) return;
    save.disabled = off;
    save.textContent = wasEditing ? 'Save' : 'Sign in';
  };
  savingOpening = opening;
  save.disabled = true;
  save.textContent = 'Checking…';
  $('#account-error').textContent = '';
  try {
    if (suggestion) await suggestion;
  } catch (_) {
    // A failed suggestion leaves the fields as they are.
  }
  if (!shown() || unsupported || !formReady(form)) {
    done(unsupported);
    return;
  }
  const value = (key) => field(form, key).value;
  const input = {
    id: wasEditing ? wasEditing.id : null,
    name: value('name'),
    email: value('email'),
    username: value('username'),
    protocol: value('protocol'),
    imap_host: value('imap_host'),
    imap_port: Number(value('imap_port')),
    incoming_security: value('incoming_security'),
    smtp_host: value('smtp_host'),
    smtp_port: Number(value('smtp_port')),
    smtp_security: value('smtp_security'),
    accept_invalid_certs: field(form, 'accept_invalid_certs').checked,
    signature: value('signature'),
  };
  let saved = null;
  try {
    saved = await invoke('save_account', { input, password: value('password') });
  } catch (error) {
    if (shown()) {
      $('#account-error').textContent = errText(error);
      $('#advanced').open = true;
    }
  } finally {
    done(false);
  }
  if (!saved) return;
  // A save the user cancelled may still have gone through: the account is
  // there, but the view the user has moved to stays.
  const current = shown() && $('#account-dlg').open;
  if (current) $('#account-dlg').close();
  toast(saved.email + ' is ready');
  if (!wasEditing && current) state.account = null;
  try {
    await loadAccounts();
  } catch (error) {
    toast(errText(error));
    return;
  }
  if (!wasEditing && current) {
    const inbox = folderOf(saved.id, 'inbox');
    if (inbox) selectFolder(saved.id, inbox.name);
  }
}

async function removeAccount() {
  const button = $('#account-remove');
  if (button.dataset.confirm !== '1') {
    button.dataset.confirm = '1';
    button.textContent = 'Click again to remove';
    clearTimeout(removeTimer);
    removeTimer = setTimeout(() => {
      delete button.dataset.confirm;
      button.textContent = 'Remove account';
    }, 4000);
    return;
  }
  // Not while this form signs in or saves, nor twice.
  const opening = accountOpenings;
  const shown = () => opening === accountOpenings;
  if (!editing || savingOpening === opening || button.classList.contains('busy')) return;
  const id = editing.id;
  clearTimeout(removeTimer);
  let removed = false;
  await busyButton(button, 'Removing…', async () => {
    try {
      await invoke('remove_account', { id });
      removed = true;
    } catch (error) {
      if (shown()) $('#account-error').textContent = errText(error);
    }
  }, shown);
  if (shown()) {
    delete button.dataset.confirm;
    button.textContent = 'Remove account';
  }
  if (!removed) return;
  delete state.folders[id];
  if (state.account === id) {
    viewSeq += 1;
    listSeq += 1;
    state.account = null;
    state.folder = null;
    state.virtual = null;
    state.items = [];
    state.total = 0;
    $('#list-title').textContent = '';
    renderList();
    closeReader();
  }
  if (shown()) $('#account-dlg').close();
  toast('Account removed from this computer (mail stays on the server)');
  loadAccounts().catch((error) => toast(errText(error)));
}

// ---------------------------------------------------------------------------
// Settings dialog and folder management
// ---------------------------------------------------------------------------

function showTab(name) {
  for (const button of $$('.tabs button[data-tab]')) button.classList.toggle('active', button.dataset.tab === name);
  for (const panel of $$('.tab-body section[data-panel]')) panel.hidden = panel.dataset.panel !== name;
  $('#settings-error').textContent = '';
  if (name === 'accounts') renderSettingsAccounts();
  if (name === 'folders') renderSettingsFolders();
}

// Counts the openings of the settings dialog: a folder it was creating
// when it closed holds back nothing in the next opening.
let settingsOpenings = 0;

function openSettings(tab = 'general') {
  settingsOpenings += 1;
  freeButton($('#new-folder-btn'), 'Create folder');
  for (const select of $$('select[data-pref]')) select.value = prefs[select.dataset.pref];
  renderTrusted();
  applyView();
  showTab(tab);
  $('#settings-dlg').showModal();
}

function renderSettingsAccounts() {
  const list = $('#settings-accounts');
  list.textContent = '';
  if (!state.accounts.length) {
    list.appendChild(element('<li class="muted">No accounts yet</li>'));
    return;
  }
  for (const a of state.accounts) {
    const first = Array.from(a.name || a.email || '')[0] || '';
    const li = element('<li><span class="avatar">' + esc(first) + '</span><span class="grow"><b>' + iso(a.email) +
      '</b><br><span class="muted">' + (a.protocol === 'pop3' ? 'POP3' : 'IMAP') + ' · ' + iso(a.imap_host) +
      '</span></span><button type="button">Edit</button><button type="button">Change password</button></li>');
    const [edit, password] = li.querySelectorAll('button');
    edit.addEventListener('click', () => {
      $('#settings-dlg').close();
      openAccountForm(a);
    });
    password.addEventListener('click', () => openPassword(a));
    list.appendChild(li);
  }
}

function renderSettingsFolders() {
  const select = $('#folders-account');
  const remembered = select.value || state.account;
  select.textContent = '';
  for (const a of state.accounts) select.add(new Option(a.email, a.id));
  if (state.accounts.some((a) => a.id === remembered)) select.value = remembered;
  else select.value = state.accounts.length ? state.accounts[0].id : '';
  const id = select.value;
  const list = $('#settings-folders');
  list.textContent = '';
  const folders = state.folders[id];
  if (!folders || folders.error) return;
  for (const f of folders) {
    const shown = label(f);
    const full = mailboxText(f.name);
    const li = element('<li>' + folderIcon(f.role) + '<span class="grow">' + iso(shown) +
      (shown !== full ? ' <span class="muted">(' + iso(full) + ')</span>' : '') + '</span></li>');
    if (f.role) {
      li.appendChild(element('<span class="tag">standard</span>'));
    } else {
      const rename = element('<button type="button">Rename</button>');
      rename.addEventListener('click', () => openFolderDialog(id, f));
      const remove = element('<button type="button" class="danger">Delete</button>');
      remove.addEventListener('click', () => deleteFolder(id, f, remove));
      li.append(rename, remove);
    }
    list.appendChild(li);
  }
}

async function afterFolderChange(id) {
  await loadFolders(id);
  renderMoveMenu();
  if (state.account === id) renderTitle();
  if ($('#settings-dlg').open) renderSettingsFolders();
}

// The server renamed `folder` to `to`, and with it every folder inside it
// (RFC 3501 section 6.3.5): the open folder keeps being named rightly.
function folderRenamed(id, folder, to) {
  if (state.account !== id) return;
  if (state.folder === folder.name) {
    state.folder = to;
  } else if (folder.delimiter && state.folder.startsWith(folder.name + folder.delimiter)) {
    state.folder = to + state.folder.slice(folder.name.length);
  }
}

// `name` is the name as the user typed it.
async function createFolder(id, name) {
  await invoke('create_folder', { account: id, name: mailboxName(name) });
  toast(said`Folder "${name}" created`);
  await afterFolderChange(id);
}

let folderMark = null;
let folderMarkTimer = 0;

// The folders being deleted (account id and name): a click while one is
// under way neither arms nor deletes it again.
const deletingFolders = new Set();

async function deleteFolder(id, f, button) {
  const key = id + '|' + f.name;
  if (deletingFolders.has(key)) return;
  if (button) {
    if (button.dataset.armed !== '1') {
      button.dataset.armed = '1';
      button.textContent = 'Click again to delete';
      setTimeout(() => {
        if (deletingFolders.has(key)) return;
        delete button.dataset.armed;
        button.textContent = 'Delete';
      }, 4000);
      return;
    }
  } else {
    if (folderMark !== key) {
      folderMark = key;
      clearTimeout(folderMarkTimer);
      folderMarkTimer = setTimeout(() => { folderMark = null; }, 6000);
      toast(said`Click delete again to remove "${label(f)}" and all its messages`, 6000);
      return;
    }
  }
  folderMark = null;
  clearTimeout(folderMarkTimer);
  deletingFolders.add(key);
  if (button) {
    button.disabled = true;
    button.textContent = 'Deleting…';
  } else {
    toast(said`Deleting "${label(f)}"…`, 60000);
  }
  try {
    await invoke('delete_folder', { account: id, name: f.name });
  } catch (error) {
    toast(errText(error));
    return;
  } finally {
    deletingFolders.delete(key);
    if (button) {
      button.disabled = false;
      delete button.dataset.armed;
      button.textContent = 'Delete';
    }
  }
  toast(said`Folder "${label(f)}" and its messages deleted`);
  if (state.account === id && state.folder === f.name) {
    const inbox = folderOf(id, 'inbox');
    if (inbox) selectFolder(id, inbox.name);
  }
  afterFolderChange(id);
}

let folderTarget = null;

function openFolderDialog(id, folder = null) {
  folderTarget = { id, folder };
  const form = $('#folder-form');
  form.reset();
  $('#folder-title').replaceChildren(folder ? said`Rename "${label(folder)}"` : 'New folder');
  if (folder) field(form, 'name').value = label(folder);
  $('#folder-error').textContent = '';
  freeButton(form.querySelector('button[type=submit]'), 'Save');
  $('#folder-dlg').showModal();
  field(form, 'name').focus();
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

async function saveFolderDialog(e) {
  e.preventDefault();
  const form = $('#folder-form');
  const name = field(form, 'name').value.trim();
  const { id, folder } = folderTarget;
  // A name of blanks would rename a folder inside another one to its
  // parent's path followed by the delimiter.
  if (!name) {
    $('#folder-error').textContent = 'enter a folder name';
    return;
  }
  if (folder) {
    const parts = pieces(folder);
    parts[parts.length - 1] = mailboxName(name);
    const to = parts.join(folder.delimiter);
    const target = folderTarget;
    const mine = () => folderTarget === target;
    const shown = () => mine() && $('#folder-dlg').open;
    await busyButton(form.querySelector('button[type=submit]'), 'Saving…', async () => {
      try {
        await invoke('rename_folder', { account: id, from: folder.name, to });
      } catch (error) {
        if (shown()) $('#folder-error').textContent = errText(error);
        else toast(errText(error));
        return;
      }
      folderRenamed(id, folder, to);
      toast('Folder renamed');
      if (shown()) $('#folder-dlg').close();
      afterFolderChange(id);
    }, mine);
  } else {
    $('#folder-dlg').close();
    try {
      await createFolder(id, name);
    } catch (error) {
      $('#folder-error').textContent = errText(error);
      $('#folder-dlg').showModal();
    }
  }
}

function wireSettings() {
  $('#settings-btn').addEventListener('click', () => openSettings());
  $('#settings-close').addEventListener('click', () => $('#settings-dlg').close());
  for (const button of $$('.tabs button[data-tab]')) button.addEventListener('click', () => showTab(button.dataset.tab));
  for (const select of $$('select[data-view]')) {
    select.addEventListener('change', () => {
      view[select.dataset.view] = select.value;
      applyView();
    });
  }
  for (const select of $$('select[data-pref]')) {
    select.addEventListener('change', () => {
      prefs[select.dataset.pref] = select.value;
      savePrefs();
    });
  }
  $('#settings-add-account').addEventListener('click', () => {
    $('#settings-dlg').close();
    openAccountForm();
  });
  $('#folders-account').addEventListener('change', renderSettingsFolders);
  $('#new-folder-btn').addEventListener('click', () => {
    const name = $('#new-folder-name').value.trim();
    $('#settings-error').textContent = '';
    if (!name) {
      $('#settings-error').textContent = 'enter a folder name';
      $('#new-folder-name').focus();
      return;
    }
    const opening = settingsOpenings;
    const mine = () => opening === settingsOpenings;
    busyButton($('#new-folder-btn'), 'Creating…', async () => {
      try {
        await createFolder($('#folders-account').value, name);
        if (mine()) $('#new-folder-name').value = '';
      } catch (error) {
        if (mine()) $('#settings-error').textContent = errText(error);
        else toast(errText(error));
      }
    }, mine);
  });
  $('#folder-form').addEventListener('submit', saveFolderDialog);
  $('#folder-cancel').addEventListener('click', () => $('#folder-dlg').close());
  $('#password-form').addEventListener('submit', savePassword);
  $('#password-cancel').addEventListener('click', () => $('#password-dlg').close());
  $('#pw-open-page').addEventListener('click', () => {
    if (pwPlan && pwPlan.url) openUrl(pwPlan.url).catch((error) => toast(errText(error)));
  });
  for (const link of $$('a[data-external]')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      openUrl(link.href).catch((error) => toast(errText(error)));
    });
  }
  document.addEventListener('click', () => { $('#ctx-menu').hidden = true; });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') $('#ctx-menu').hidden = true; });
}

// ---------------------------------------------------------------------------
// Password dialog
// ---------------------------------------------------------------------------

let pwAccount = null;
let pwPlan = null;

// The account whose password plan is being asked for: a second click for
// it waits for the same answer instead of asking again, and a click for
// another account makes the earlier answer open nothing.
let pwAsking = null;
let pwSeq = 0;

async function openPassword(a) {
  if (pwAsking === a.id || $('#password-dlg').open) return;
  pwAsking = a.id;
  const seq = ++pwSeq;
  try {
    await askPassword(a, () => seq === pwSeq);
  } finally {
    if (seq === pwSeq) pwAsking = null;
  }
}

async function askPassword(a, latest) {
  let plan;
  try {
    plan = await invoke('password_plan', { account: a.id });
  } catch (error) {
    if (latest()) toast(errText(error));
    return;
  }
  if (!latest() || $('#password-dlg').open) return;
  $('#password-form').reset();
  $('#password-error').textContent = '';
  $('#pw-account').textContent = a.email;
  pwAccount = a;
  pwPlan = plan;
  $('#pw-in-app').hidden = !plan.in_app;
  $('#pw-external').hidden = plan.in_app;
  $('#pw-open-page').hidden = plan.in_app || !plan.url;
  $('#pw-external-text').textContent = plan.url
    ? 'This provider only lets you change the password on its website.'
    : 'Change the password with your mail provider (its website or control panel).';
  freeButton($('#password-save'), plan.in_app ? 'Change password' : 'Save new password');
  $('#password-dlg').showModal();
}

async function savePassword(e) {
  e.preventDefault();
  const form = $('#password-form');
  const value = (key) => field(form, key).value;
  const button = $('#password-save');
  if (button.classList.contains('busy')) return;
  $('#password-error').textContent = '';
  // The dialog shows another account's once the user has opened it again.
  const plan = pwPlan;
  const mine = () => pwPlan === plan;
  const shown = () => mine() && $('#password-dlg').open;
  await busyButton(button, pwPlan.in_app ? 'Changing…' : 'Saving…', async () => {
    try {
      if (pwPlan.in_app) {
        if (value('new1') !== value('new2')) throw new Error('the two new passwords are different');
        await invoke('change_password', { account: pwAccount.id, current: value('current'), new: value('new1') });
        toast('Password changed. Use the new one in webmail and on your phone too.', 6000);
      } else {
        await invoke('save_new_password', { account: pwAccount.id, password: value('saved') });
        toast('New password saved');
      }
      if (shown()) $('#password-dlg').close();
    } catch (error) {
      if (shown()) $('#password-error').textContent = errText(error).replace(/^Error: /, '');
      else toast(errText(error));
    }
  }, mine);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

wire();
loadProviders().catch(() => {});
loadAccounts().catch((error) => toast(errText(error)));
