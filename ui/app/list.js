// The message list: the rows of the open folder, starred view or search, older rows on demand,
// and search. Uses the core; other views only through `hooks`.

Object.assign(hooks, { selectFolder, reloadView, clearView, loadMessages, listNewMail, renderList, renderTitle,
  showAccountError });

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
  hooks.closeReader();
  hooks.renderSidebar();
  renderTitle();
  await loadMessages(true);
  hooks.renderMoveMenu();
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

function showPlaceholder(text) {
  const list = $('#messages');
  list.textContent = '';
  const li = document.createElement('li');
  li.className = 'placeholder';
  li.textContent = text;
  list.appendChild(li);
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

// Empties the list and closes the reader, the account staying open: its
// rows were of mail it no longer reaches. Answers about them that come later
// are dropped.
function clearView() {
  viewSeq += 1;
  listSeq += 1;
  clearTimeout(searchTimer);
  Object.assign(state, { items: [], total: 0, next: null, where: null, complete: false, searching: false });
  $('#search').value = '';
  hooks.closeReader();
  showPlaceholder('Loading…');
  $('#more-btn').hidden = true;
}

// Opens the open view again from its start, with the reader closed: the
// refresh button, a search emptied, and a refusal by the core of rows that
// no longer name the messages they were listed with (the message read may
// be another one on the server now).
function reloadView() {
  if (state.account) selectFolder(state.account, state.virtual === 'starred' ? STARRED : state.folder);
}

// Lists the open view's rows: anew from the newest (`reset`), else a page
// more after those shown. A refusal noting the folder made anew, or the
// account now reaching other mail, lists it again from the newest, once:
// its rows start again, and so does the message read, which may be another
// one now.
async function loadMessages(reset, again = true) {
  if (reset) {
    listSeq += 1;
    state.items = [];
    state.complete = false;
    state.next = null;
    state.where = null;
    showPlaceholder('Loading…');
  }
  const seq = listSeq;
  listLoads += 1;
  try {
    if (state.virtual === 'starred') {
      const starred = await invoke('starred', { account: state.account });
      if (seq !== listSeq) return;
      state.items = starred.items;
      state.total = starred.items.length;
      state.complete = true;
      state.where = starred.where;
    } else {
      const rows = await olderRows(reset ? [] : state.items, reset ? null : state.next, seq);
      if (!rows) return;
      Object.assign(state, rows);
    }
    renderList();
  } catch (e) {
    if (seq !== listSeq) return;
    if (again && staleRows(e)) {
      hooks.closeReader();
      await loadMessages(true, false);
    } else {
      showPlaceholder(errText(e));
    }
  } finally {
    listLoads -= 1;
  }
}

// The rows `held` (newest first) followed by a page of older ones: PAGE more
// rows, or all that are left, listed from below the uid `below` (without
// one, the rows are listed anew from the newest). The core counts each page
// from the message it starts below, so rows marked deleted or messages
// arriving or going between two pages shift nothing; a page whose messages
// are all marked deleted gives no rows but still leads on. None when the
// list was set to show something else (`seq`) meanwhile. `complete` when the
// oldest message was reached.
async function olderRows(held, below, seq) {
  let items = below ? held : [];
  let next = below;
  let total = state.total;
  const want = items.length + PAGE;
  do {
    const page = await rowsPage(next, Math.min(MAX_PAGE, want - items.length));
    if (seq !== listSeq) return null;
    if (!next) state.where = page.where;
    const seen = new Set(items.map((m) => m.uid));
    items = items.concat(page.items.filter((m) => !seen.has(m.uid)));
    next = page.next;
    total = page.total;
  } while (next && items.length < want);
  return { items, total, next, complete: !next };
}

// A page of at most `limit` rows of the open folder, from the newest or from
// below the uid `below`.
function rowsPage(below, limit) {
  const args = { account: state.account, folder: state.folder, before: 0, limit };
  if (below) args.below = below;
  return invoke('messages', args);
}

// The new-mail check's part in the list: every message newer than the
// newest row shown goes on top, however many arrived since the last check,
// listed a page at a time from the newest down to the rows shown; after
// more than NEW_PAGES pages, the view is listed anew instead. Rows shown are
// not updated, and shown rows gone from the server stay. When the account
// now reaches other mail, the view is listed anew (the rows shown are of
// the mailbox it reached before).
const NEW_PAGES = 4;
async function listNewMail() {
  if (!state.account || state.searching || state.virtual === 'starred') return;
  const seq = listSeq;
  const newest = state.items.reduce((most, m) => Math.max(most, m.uid), 0);
  let fresh = [];
  let below = null;
  let page;
  for (let pages = 0; ; pages += 1) {
    if (pages === NEW_PAGES) {
      await loadMessages(true);
      return;
    }
    page = await rowsPage(below, PAGE);
    if (seq !== listSeq) return;
    if (!below && page.where !== state.where) {
      if (state.items.length) {
        reloadView();
        return;
      }
      state.where = page.where;
    }
    fresh = fresh.concat(page.items.filter((m) => m.uid > newest));
    if (!page.next || page.next <= newest) break;
    below = page.next;
  }
  if (!state.items.length) {
    state.next = page.next;
    state.complete = !page.next;
  }
  state.total = page.total;
  if (fresh.length) {
    state.items = fresh.concat(state.items);
    renderList();
  }
}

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
  $('#more-btn').hidden = state.searching || state.complete || state.items.length >= state.total;
}

function messageRow(m, role) {
  const li = document.createElement('li');
  li.dataset.uid = m.uid;
  if (!m.seen) li.classList.add('unread');
  if (m.uid === selectedUid) li.classList.add('active');
  let person;
  let sender = false;
  if (role === 'sent' || role === 'drafts' || role === 'scheduled') {
    person = 'To: ' + (m.to.length ? m.to.map((p) => iso(who(p))).join(', ') : '—');
  } else {
    person = iso(who(m.from));
    sender = true;
  }
  let time;
  if (role === 'scheduled' && m.held) {
    // Not sent, and not to be sent by itself: the reader says why.
    time = '<span class="when held" title="' + esc('Not sent: ' + isolatedText(m.held)) + '">⚠ Not sent</span>';
  } else if (role === 'scheduled' && m.send_at) {
    time = '<span class="when sched" title="' + esc('Sends ' + fullDate(m.send_at)) + '">⏰ ' + esc(when(m.send_at)) + '</span>';
  } else if (role === 'snoozed' && m.snoozed_until) {
    time = '<span class="when sched" title="' + esc('Back ' + fullDate(m.snoozed_until)) + '">⏰ ' + esc(when(m.snoozed_until)) + '</span>';
  } else {
    time = '<span class="when">' + esc(when(m.date)) + '</span>';
  }
  li.innerHTML = '<div class="top"><span class="who' + (sender ? ' text-dir' : '') + '">' + person + '</span>' +
    (m.flagged ? '<span class="flag">★</span>' : '') + time + '</div>' +
    '<div class="subj text-dir">' + (m.answered ? '↩ ' : '') + iso(m.subject) + '</div>';
  li.draggable = true;
  li.addEventListener('click', () => hooks.openMessage(m.uid));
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
    reloadView();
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

function wireList() {
  $('#refresh-btn').addEventListener('click', () => {
    hooks.retryFolders();
    reloadView();
  });
  $('#more-btn').addEventListener('click', () => busyButton($('#more-btn'), 'Loading…', () => loadMessages(false)));
  $('#search').addEventListener('input', onSearchInput);
}
