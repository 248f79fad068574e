// The settings dialog (options, accounts, folders, senders whose pictures show) and the folder
// dialog that creates and renames folders. Uses the core; other views only through `hooks`.

Object.assign(hooks, { openFolderDialog, deleteFolder });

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
    const domain = entry.startsWith('@');
    text.className = domain ? 'grow' : 'grow text-dir';
    text.append(domain ? said`Everyone at ${entry.slice(1)}` : isolated(entry));
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Remove';
    button.addEventListener('click', async () => {
      trusted.splice(i, 1);
      renderTrusted();
      notKept(await keepSetting('trustedImages'), $('#settings-error'));
    });
    li.append(text, button);
    list.appendChild(li);
  });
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
      hooks.openAccountForm(a);
    });
    password.addEventListener('click', () => hooks.openPassword(a));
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
    const li = element('<li>' + folderIcon(f.role) + '<span class="grow text-dir">' + iso(shown) +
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
  await hooks.loadFolders(id);
  hooks.renderMoveMenu();
  if (state.account === id) hooks.renderTitle();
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
    if (inbox) hooks.selectFolder(id, inbox.name);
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
    select.addEventListener('change', async () => {
      notKept(await hooks.changeView(select.dataset.view, select.value), $('#settings-error'));
    });
  }
  for (const select of $$('select[data-pref]')) {
    select.addEventListener('change', async () => {
      prefs[select.dataset.pref] = select.value;
      notKept(await hooks.savePrefs(), $('#settings-error'));
    });
  }
  $('#settings-add-account').addEventListener('click', () => {
    $('#settings-dlg').close();
    hooks.openAccountForm();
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
  for (const link of $$('a[data-external]')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      openUrl(link.href).catch((error) => toast(errText(error)));
    });
  }
}
