// The account form: adding an account or changing its settings, the servers suggested for an
// address, and removing the account. Uses the core; other views only through `hooks`.

Object.assign(hooks, { openAccountForm });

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
  // An account that now reaches other mail shows none of what it showed:
  // those rows and that message are of the mailbox it reached before. Its
  // inbox opens once its folders are listed again.
  const moved = wasEditing && MAILBOX_FIELDS.some((key) => wasEditing[key] !== saved[key]);
  const reopen = moved && state.account === saved.id;
  if (reopen) hooks.clearView();
  try {
    await hooks.loadAccounts();
  } catch (error) {
    toast(errText(error));
    return;
  }
  if (reopen && state.account !== saved.id) return;  // the user opened another view meanwhile
  if ((!wasEditing && current) || reopen) {
    const inbox = folderOf(saved.id, 'inbox');
    const list = state.folders[saved.id] || [];
    if (inbox) hooks.selectFolder(saved.id, inbox.name);
    else if (reopen && list.error) hooks.showAccountError(accountOf(saved.id), list.error);
  }
}

// The fields that say where an account's mail is: a change of any of them
// takes it to another mailbox, whose messages the same uids name.
const MAILBOX_FIELDS = ['protocol', 'imap_host', 'imap_port', 'incoming_security', 'username'];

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
    hooks.renderList();
    hooks.closeReader();
  }
  if (shown()) $('#account-dlg').close();
  toast('Account removed from this computer (mail stays on the server)');
  hooks.loadAccounts().catch((error) => toast(errText(error)));
}

function wireAccountForm() {
  $('#add-account-btn').addEventListener('click', () => openAccountForm());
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
}
