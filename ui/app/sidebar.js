// The sidebar: accounts grouped by service with their folders, the folder menu, and the loading
// of accounts, folders and unread counts. Uses the core; other views only through `hooks`.

Object.assign(hooks, { renderSidebar, loadAccounts, loadFolders, retryFolders, refreshUnread });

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
    '<span class="aname"><span class="who text-dir">' + iso(shown) + '</span><span class="addr text-dir">' + iso(a.email) +
    '</span></span>' +
    '<button type="button" title="Account settings">⚙</button></div>');
  head.querySelector('button').addEventListener('click', () => hooks.openAccountForm(a));
  head.querySelector('.avatar').addEventListener('click', () => { if (view.nav === 'icons') hooks.openAccountForm(a); });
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
    row.addEventListener('click', () => hooks.openFolderDialog(a.id));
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
    '<span class="fname text-dir">' + iso(text) + '</span></div>');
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
  row.innerHTML = folderIcon(f.role) + '<span class="fname text-dir">' + iso(label(f)) + '</span>' +
    (count > 0 ? '<span class="count">' + esc(count) + '</span>' : '') +
    (user ? '<span class="ftools"><button type="button" title="Rename folder">✎</button>' +
      '<button type="button" title="Delete folder">🗑</button></span>' : '');
  row.addEventListener('click', () => hooks.selectFolder(a.id, f.name));
  keyOpens(row, a.id + '|folder|' + f.name);
  row.addEventListener('contextmenu', (e) => folderMenu(e, a.id, f));
  if (user) {
    const [rename, remove] = row.querySelectorAll('.ftools button');
    rename.addEventListener('click', (e) => { e.stopPropagation(); hooks.openFolderDialog(a.id, f); });
    remove.addEventListener('click', (e) => { e.stopPropagation(); hooks.deleteFolder(a.id, f, null); });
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
    if (uid) hooks.moveUid(uid, f.name);
  });
  return row;
}

function starredRow(a) {
  const active = state.account === a.id && state.virtual === 'starred';
  const row = element('<div class="folder' + (active ? ' active' : '') + '" title="Starred">' + STAR_ICON +
    '<span class="fname">Starred</span></div>');
  row.addEventListener('click', () => hooks.selectFolder(a.id, STARRED));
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
  openFirst();
}

// With no view open, opens the first account's inbox (else its first
// folder), or shows why its folders could not be listed.
function openFirst() {
  if (state.account || !state.accounts.length) return;
  const first = state.accounts[0];
  const list = state.folders[first.id] || [];
  const f = folderOf(first.id, 'inbox') || list[0];
  if (f) hooks.selectFolder(first.id, f.name);
  else if (list.error) hooks.showAccountError(first, list.error);
}

// Lists again the folders of every account whose list failed (its server
// was down when the program started, say): Refresh and the new-mail check
// ask, so an account comes back as soon as its server answers. With no view
// open, the first account's inbox then opens, as at start.
async function retryFolders() {
  const failed = state.accounts.filter((a) => state.folders[a.id] && state.folders[a.id].error);
  if (!failed.length) return;
  await Promise.all(failed.map((a) => loadFolders(a.id)));
  openFirst();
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
  const entries = [['New folder', () => hooks.openFolderDialog(id)]];
  if (f.role === '') {
    entries.push(['Rename', () => hooks.openFolderDialog(id, f)]);
    entries.push(['Delete folder', () => hooks.deleteFolder(id, f, null), 'danger']);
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
    const page = await invoke('messages', { account: id, folder: f.name, before: 0, limit: MAX_PAGE });
    for (const m of page.items) {
      if (!m.seen) {
        await invoke('set_flag', { account: id, folder: f.name, uid: m.uid, flag: 'seen', on: true, where: page.where });
      }
    }
    if (state.account === id && state.folder === f.name) for (const m of state.items) m.seen = true;
    hooks.renderList();
    refreshUnread(id);
    toast('Marked as read');
  } catch (e) {
    toast(errText(e));
  } finally {
    markingFolders.delete(key);
  }
}

// The folder menu closes on any click, and on Escape.
function wireSidebar() {
  document.addEventListener('click', () => { $('#ctx-menu').hidden = true; });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') $('#ctx-menu').hidden = true; });
}
