// The page as a whole: the view options menu, the keys that act anywhere, the check of every form
// and the mail timers (new mail, due messages). Uses the core; the views only through `hooks`.

Object.assign(hooks, { savePrefs, changeView });

// Puts the preferences in force (the new-mail check restarts with its
// interval) and keeps them; resolves as `keepSetting` does.
function savePrefs() {
  startPolling();
  return keepSetting('prefs');
}

// A view option the user changed: in force at once, and kept.
function changeView(key, value) {
  view[key] = value;
  applyView();
  return keepSetting('view');
}

let pollTimer = 0;
function startPolling() {
  clearInterval(pollTimer);
  let minutes = Number(prefs.interval);
  if (!minutes) minutes = 2;
  else if (minutes < 1) minutes = 1;
  pollTimer = setInterval(checkMail, minutes * 60000);
}

// The new-mail check: unread counts everywhere, the folders of accounts whose
// list failed listed again, and new rows on top of the open folder's list
// (`listNewMail`). Only messages newer than the newest row
// shown (a higher uid) are new: an older one that the newest page now reaches
// because rows were moved or deleted belongs further down, behind "Load
// older messages".
async function checkMail() {
  for (const a of state.accounts) hooks.refreshUnread(a.id);
  hooks.retryFolders();
  try {
    await hooks.listNewMail();
  } catch (_) {
    // The next check asks again.
  }
}

// Sends due scheduled messages and wakes due snoozed ones, account by
// account. A run does not start while the previous one is still going.
// A run that fails for an account says so once, naming the account and the
// cause: again only when the cause changes, or comes back after a run that
// went well. The failures of one run are told together at its end, so that
// one account's toast does not hide another's.
let dueRunning = false;
const dueFailures = new Map();
async function runDue() {
  if (dueRunning) return;
  dueRunning = true;
  const failed = [];
  try {
    for (const a of state.accounts.slice()) {
      if (a.protocol === 'pop3') continue;
      let due;
      try {
        due = await invoke('run_due', { account: a.id });
      } catch (e) {
        const why = errText(e);
        if (dueFailures.get(a.id) !== why) {
          failed.push(said`Scheduled sending and snoozing for ${a.email} failed: ${why}`);
        }
        dueFailures.set(a.id, why);
        continue;
      }
      dueFailures.delete(a.id);
      if (due.sent > 0) toast(due.sent + ' scheduled email' + (due.sent > 1 ? 's' : '') + ' sent from ' + a.email);
      if (due.woke > 0) toast(due.woke + ' snoozed email' + (due.woke === 1 ? ' is' : 's are') + ' back in your inbox');
      if (due.held > 0) {
        toast(due.held + ' scheduled email' + (due.held > 1 ? 's' : '') + ' from ' + a.email +
          ' not sent: see Scheduled');
      }
      if (state.account === a.id && !state.searching) {
        if (due.held > 0 && currentRole() === 'scheduled') hooks.reloadScheduled();
        else if ((due.sent > 0 || due.woke > 0 || due.held > 0) && !state.open) hooks.loadMessages(true);
      }
      if (due.woke > 0) hooks.refreshUnread(a.id);
    }
  } finally {
    dueRunning = false;
  }
  if (failed.length) {
    const lines = document.createDocumentFragment();
    for (const line of failed) {
      if (lines.childNodes.length) lines.append(document.createElement('br'));
      lines.append(line);
    }
    toast(lines, 7000);
  }
}

// A key held down is one press, wherever the focus is: the keyboard's
// repeats of it go on only to type (into a text field or editable text) or
// to move (the arrows, the page keys, Home, End, Tab, Space). Any other
// repeat, Escape and the Enter of a single-line field included, reaches no
// handler and does nothing of the engine's own (the dialog's Escape), so a
// step that asks for a second press is never answered by the same one. In
// a frame that runs no script, the window tells the page of a press once
// (onFrameKey).
const MOVING_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End',
  'Tab', ' ']);

function onHeldKey(e) {
  if (!e.repeat || MOVING_KEYS.has(e.key)) return;
  const t = e.target;
  const typing = takesText(t) && e.key !== 'Escape' && (e.key !== 'Enter' || t.tagName !== 'INPUT');
  if (typing) return;
  e.preventDefault();
  e.stopImmediatePropagation();
}

function onKey(e) {
  if (document.querySelector('dialog[open]')) return;
  const t = e.target;
  if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
  const open = state.open !== null;
  if (e.key === 'F5') {
    e.preventDefault();
    $('#refresh-btn').click();
  } else if (e.key === 'Escape' && open) {
    $('#back-btn').click();
  } else if (e.key === 'Delete' && open) {
    hooks.act('delete');
  } else if (e.key === 'r' && open) {
    hooks.act('reply');
  } else if (e.key === 'n') {
    e.preventDefault();
    hooks.openCompose();
  } else if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && state.items.length) {
    e.preventDefault();
    let i = open ? state.items.findIndex((m) => m.uid === state.open.uid) : -1;
    i += e.key === 'ArrowDown' ? 1 : -1;
    i = Math.max(0, Math.min(state.items.length - 1, i));
    hooks.openMessage(state.items[i].uid);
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

// The kept settings could not be read: the page says so until the user
// has seen it.
function tellSettingsUnread() {
  $('#settings-notice-text').replaceChildren(said`Corvelline runs with its default settings and asks before deleting: ${settingsUnread}`);
  $('#settings-notice').hidden = false;
}

function wirePage() {
  applyView();
  $('#settings-notice-close').addEventListener('click', () => { $('#settings-notice').hidden = true; });
  if (settingsUnread !== null) tellSettingsUnread();

  $('#nav-btn').addEventListener('click', async () => {
    notKept(await changeView('nav', view.nav === 'icons' ? 'full' : 'icons'));
  });
  $('#view-btn').addEventListener('click', (e) => {
    e.stopPropagation();
    $('#view-menu').hidden = !$('#view-menu').hidden;
  });
  $('#view-menu').addEventListener('click', (e) => e.stopPropagation());
  $('#view-menu').addEventListener('change', async (e) => {
    const radio = e.target;
    if (!(radio.name in VIEW_CHOICES)) return;
    notKept(await changeView(radio.name, radio.value));
  });
  document.addEventListener('click', () => { $('#view-menu').hidden = true; });

  // Forms are checked by the page, not by the engine, whose own check stops
  // a submission without a word when the field at fault is out of view.
  // The account form checks its own, once the servers suggested for its
  // address are filled in.
  for (const f of document.forms) f.noValidate = true;
  document.addEventListener('submit', (e) => {
    if (e.target === $('#account-form') || formReady(e.target)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);

  window.addEventListener('keydown', onHeldKey, true);
  document.addEventListener('keydown', onKey);
  document.addEventListener('corvelline-key', onFrameKey);
}

// The new-mail check, and the run of due scheduled and snoozed messages.
function startTimers() {
  startPolling();
  setTimeout(runDue, 15000);
  setInterval(runDue, 60000);
}
