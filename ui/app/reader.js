// The reader: the message opened, its body in a sandboxed frame, its links and attachments, and
// the actions on it. Uses the core; other views only through `hooks`.

Object.assign(hooks, { openMessage, closeReader, act, renderMoveMenu, moveUid, reloadScheduled });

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
      hooks.renderList();
      hooks.refreshUnread(state.account);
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
  // A scheduled email that will not go by itself: why, and what the user
  // can do about it.
  const held = role === 'scheduled' && item ? item.held : '';
  $('#held-banner').hidden = !held;
  // The reason is the server's words: isolated, so that none of its
  // characters turns the sentence round it.
  $('#held-banner').replaceChildren(held
    ? said`Not sent: ${held}. Send now tries again; Cancel sending moves it to Drafts.`
    : '');
  if (held) $('#r-date').textContent = 'Was to be sent ' + fullDate(item.send_at);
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
    hooks.composeTo(to);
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

// Saves every attachment in turn, then tells in one toast how many were
// saved and, on lines of their own, each file that was not and why.
async function saveAll(m) {
  let count = 0;
  let last = null;
  const failed = [];
  for (const at of m.attachments) {
    try {
      last = await invoke('save_attachment', { account: state.account, folder: state.folder, uid: m.uid, index: at.index });
      count += 1;
    } catch (e) {
      failed.push(said`${fileName(at.name)} was not saved: ${errText(e)}`);
    }
  }
  const told = document.createDocumentFragment();
  told.append('Saved ' + count + ' file' + (count === 1 ? '' : 's') + ' to Downloads');
  for (const line of failed) told.append(document.createElement('br'), line);
  toast(told, failed.length ? 10000 : 3500);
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
  return key === a ? a : d;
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
  hooks.renderList();
  if (shown) {
    const next = i >= 0 ? state.items[Math.min(i, state.items.length - 1)] : undefined;
    if (next) openMessage(next.uid);
    else closeReader();
  }
  hooks.refreshUnread(state.account);
}

// Reads the list again after a scheduled message may have been held: it
// is stored anew, under another uid, so a reader showing the old one
// closes.
async function reloadScheduled() {
  await hooks.loadMessages(true);
  if (state.open && !itemOf(state.open.uid)) closeReader();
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

// A scheduled message leaves its folder by `unschedule`, which refuses
// while it is being sent and takes none of the marks of ours along.
function moveCommand(account, folder, uid, target) {
  if (currentRole() === 'scheduled') return invoke('unschedule', { account, uid, target });
  return invoke('move_message', { account, folder, uid, target });
}

async function moveNow(uid, target) {
  const view = viewSeq;
  const account = state.account;
  try {
    await moveCommand(account, state.folder, uid, target);
  } catch (e) {
    toast(errText(e));
    return;
  }
  const f = (state.folders[account] || []).find((x) => x.name === target);
  toast(said`Moved to ${f ? label(f) : mailboxText(target)}`);
  if (view !== viewSeq) hooks.refreshUnread(account);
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
    await hooks.loadFolders(account);
    const listing = state.folders[account];
    // Without a list there is no telling that the folder is missing.
    if (listing && listing.error) throw listing.error;
    drafts = folderOf(account, 'drafts');
    if (!drafts) {
      await invoke('create_folder', { account, name: 'Drafts' });
      await hooks.loadFolders(account);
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
        hooks.composeReply(false);
        break;
      case 'replyall':
        hooks.composeReply(true);
        break;
      case 'forward':
        hooks.composeForward();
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
        {
          const trash = folderOf(account, 'trash');
          if (currentRole() === 'scheduled' && trash) await moveCommand(account, folder, m.uid, trash.name);
          else await invoke('delete_message', { account, folder, uid: m.uid });
        }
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
        hooks.openTimeMenu(actButton('snooze'), 'Snooze until', (until) => onMessage(account, folder, m.uid,
          view === viewSeq ? actButton('snooze') : null, async () => {
            try {
              await invoke('snooze', { account, folder, uid: m.uid, until });
              toast('Snoozed until ' + fullDate(until));
              await hooks.loadFolders(account);
              afterRemoval(m.uid, view);
            } catch (e) {
              toast(errText(e));
            }
          }));
        break;
      case 'unsnooze':
        await invoke('unsnooze', { account, uid: m.uid });
        toast('Back in your inbox');
        hooks.refreshUnread(account);
        afterRemoval(m.uid, view);
        break;
      case 'sendnow':
        try {
          await invoke('send_scheduled_now', { account, uid: m.uid });
        } catch (e) {
          // A refusal for good, or an answer that never came, leaves the
          // message held, stored again: the list shows it as it is now.
          if (view === viewSeq) reloadScheduled();
          throw e;
        }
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
        hooks.refreshUnread(account);
        if (view !== viewSeq) break;
        hooks.renderList();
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
        hooks.renderList();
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

function wireReader() {
  $('#back-btn').addEventListener('click', () => {
    closeReader();
    for (const li of $$('#messages li')) li.classList.remove('active');
  });
  $('#show-images').addEventListener('click', async () => {
    if (!state.open) return;
    const allowed = trustImages(state.open.from.email);
    state.showImages = true;
    renderReader();
    if (!allowed) return;
    const why = await keepSetting('trustedImages');
    if (why) toast(said`Pictures from ${allowed} will show only until Corvelline closes: ${why}`, 7000);
    else toast(said`Pictures from ${allowed} will always show`);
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
}
