// The message list: the rows of the open folder, starred view or search, older rows on demand,
// and search. Uses the core; other views only through `hooks`.

Object.assign(hooks, { selectFolder, reloadView, loadMessages, renderList, renderTitle, showAccountError });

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

// Opens the open view again from its start, with the reader closed: the
// refresh button, a search emptied, and a refusal by the core of rows that
// no longer name the messages they were listed with (the message read may
// be another one on the server now).
function reloadView() {
  if (state.account) selectFolder(state.account, state.virtual === 'starred' ? STARRED : state.folder);
}

// Lists the open view's rows: anew from the newest (`reset`), else a page
// more after those shown. A refusal noting the folder made anew lists it
// again from the newest, once: its rows start again, and so does the
// message read, which may be another one now.
async function loadMessages(reset, again = true) {
  if (reset) {
    listSeq += 1;
    state.items = [];
    state.complete = false;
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
    } else {
      const page = await newestRows(state.items, state.items.length + PAGE, seq);
      if (!page) return;
      state.total = page.total;
      state.items = page.items;
      state.complete = page.complete;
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

// The newest `want` rows of the open folder, each once and none left out,
// going on from the rows `held` (newest first); none when the list was set
// to show something else (`seq`) meanwhile. The core counts a page in
// messages from the newest, and a message marked deleted holds its place
// there without giving a row, while messages that arrive or go between two
// calls shift every place. So a call that goes on from the rows held starts
// one place early and must find the last row held among its rows (rows
// above it are held already, or newer ones that the new-mail check puts on
// top); each later call goes on where the one before ended, and the folder's
// count must not have changed meanwhile. Otherwise the rows are listed
// again from the newest; after two such fresh starts, pages are taken as
// they come, without rows held already. `complete` when the oldest message
// was reached.
async function newestRows(held, want, seq) {
  let rows = held;
  let before = Math.max(rows.length - 1, 0);
  let total = null;  // the folder's count at the call before
  let starts = 0;
  for (;;) {
    const anchor = total === null && rows.length ? rows[rows.length - 1] : null;
    const limit = Math.min(MAX_PAGE, want - rows.length + (anchor ? 1 : 0));
    const page = await invoke('messages', { account: state.account, folder: state.folder, before, limit });
    if (seq !== listSeq) return null;
    let items = page.items;
    let fits = total === null || page.total === total;
    if (anchor) {
      const at = items.findIndex((m) => m.uid === anchor.uid);
      fits = at >= 0;
      items = items.slice(at + 1);
    }
    if (!fits && starts < 2) {
      starts += 1;
      rows = [];
      before = 0;
      total = null;
      continue;
    }
    const seen = new Set(rows.map((m) => m.uid));
    rows = rows.concat(items.filter((m) => !seen.has(m.uid)));
    before += limit;
    total = page.total;
    const complete = before >= total;
    if (complete || rows.length >= want) return { items: rows, total, complete };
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
  $('#refresh-btn').addEventListener('click', reloadView);
  $('#more-btn').addEventListener('click', () => busyButton($('#more-btn'), 'Loading…', () => loadMessages(false)));
  $('#search').addEventListener('input', onSearchInput);
}
