// The message list: the rows of the open folder, starred view or search, older rows on demand,
// and search. Uses the core; other views only through `hooks`.

Object.assign(hooks, { selectFolder, loadMessages, renderList, renderTitle, showAccountError });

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

function wireList() {
  $('#refresh-btn').addEventListener('click', () => {
    if (state.account) selectFolder(state.account, state.virtual === 'starred' ? STARRED : state.folder);
  });
  $('#more-btn').addEventListener('click', () => busyButton($('#more-btn'), 'Loading…', () => loadMessages(false)));
  $('#search').addEventListener('input', onSearchInput);
}
