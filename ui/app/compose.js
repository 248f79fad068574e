// The compose dialog: the draft, its editor frame, attachments, the plain-text part, and sending.
// Uses the core and what compose-input.js puts into the editor (pastes, drops, quoted HTML, the
// direction of its blocks); other views only through `hooks`.

Object.assign(hooks, { openCompose, composeTo, composeReply, composeForward });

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
  // At once, so that an untouched draft still counts as untouched.
  directBlocks(doc.body);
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
  editorLoaded = new Promise((resolve) => frame.addEventListener('load', () => {
    watchDirections(editorDoc().body);
    resolve();
  }, { once: true }));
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
      reply_where: state.where,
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
  await addFiles(Array.from(input.files), chosenNotFiles.splice(0));
  input.value = '';
}

// What the window left out of the last choice in the file chooser (named
// pipes, devices, folders: it hands on regular files only), to be named with
// what the choice adds; a choice that left out everything is answered at once.
const chosenNotFiles = [];

function onFilesChosen(e) {
  const d = readDetail(e);
  const leftOut = Array.isArray(d.left_out) ? d.left_out.map(String) : [];
  if (d.taken) chosenNotFiles.splice(0, chosenNotFiles.length, ...leftOut);
  else notAdded([], [], leftOut);
}

// The JSON detail of an event from the window; an empty record when it is
// none.
function readDetail(e) {
  try {
    const d = JSON.parse(e.detail);
    return d && typeof d === 'object' ? d : {};
  } catch (_) {
    return {};
  }
}

// Adds chosen or dropped files to the draft, one after the other: every
// file that can be read, and one message names those that are not added
// (over the limit, or not readable: a file gone or locked) together with
// `notFiles`, those the window left out.
async function addFiles(chosen, notFiles = []) {
  const large = [];
  const unreadable = [];
  for (const file of chosen) {
    if (file.size > MAX_FILE) {
      large.push(file.name);
      continue;
    }
    try {
      files.push(await readFile(file));
    } catch (_) {
      unreadable.push(file.name);
    }
  }
  renderFiles();
  notAdded(large, unreadable, notFiles);
}

// Says which files were not added to the draft, and why.
function notAdded(large, unreadable, notFiles = []) {
  const lines = [];
  if (large.length === 1) lines.push(said`${fileName(large[0])} is over 25 MB`);
  else if (large.length) lines.push(said`${fileNames(large)} are over 25 MB`);
  if (unreadable.length) lines.push(said`${fileNames(unreadable)} could not be read`);
  if (notFiles.length === 1) lines.push(said`${fileName(notFiles[0])} is not a file and was not attached`);
  else if (notFiles.length) lines.push(said`${fileNames(notFiles)} are not files and were not attached`);
  if (!lines.length) return;
  const text = document.createDocumentFragment();
  lines.forEach((line, i) => text.append(i ? '. ' : '', line));
  toast(text, large.length + unreadable.length + notFiles.length > 1 ? 7000 : 3500);
}

// "a, b and c", each name shown as a file name.
function fileNames(names) {
  const line = document.createDocumentFragment();
  names.forEach((name, i) => {
    if (i) line.append(i === names.length - 1 ? ' and ' : ', ');
    line.append(fileName(name));
  });
  return line;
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
    li.querySelector('button').disabled = draftLocked();
    li.querySelector('button').addEventListener('click', () => {
      files.splice(i, 1);
      renderFiles();
    });
    list.appendChild(li);
  });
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

// The plain-text part of the editor's HTML, laid out as a plain-text mail
// program writes a message: blocks on lines of their own, line breaks kept,
// each quoted line starting with "> " ("> > " in a quote within a quote),
// list items with "- " or their number and their further lines under the
// item's text, white space collapsed as the editor shows it, no-break
// spaces (the editor's runs of blanks, pasted code) written as blanks, and
// a link's address after its text where the two differ. A line is never
// broken for its length: the core sends a part with long lines
// quoted-printable, whose soft line breaks carry a line of any length
// whole, a long link included.
function htmlToText(html) {
  const out = [];     // the lines written
  const stack = [];   // what the next line is inside: quotes, list items, list indents
  const lists = [];   // the lists around, with the number of the next item
  let line = null;    // the line being written: { text, stack, head }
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
    line = { text: '', stack: stack.slice(), head: prefix(stack, true) };
    for (const e of stack) e.used = true;
  };

  const close = () => {
    if (!line) return;
    // The signature separator keeps its blank ("-- ").
    const text = line.text === '--' && space ? '-- ' : line.text;
    if (text) out.push(line.head + text);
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
// goes out once, either sent or scheduled. Meanwhile it cannot be changed,
// so that what goes out is what the user sees: its fields, editor, files
// and From are read-only, and shown so, until the send is over (a draft
// whose send failed is open for editing again).
function showSending(on) {
  const button = $('#send-btn');
  button.disabled = on;
  $('#schedule-btn').disabled = on;
  button.textContent = on ? 'Sending…' : 'Send';
  const form = composeForm();
  form.classList.toggle('sending', on);
  for (const key of ['to', 'cc', 'bcc', 'subject']) field(form, key).readOnly = on;
  for (const control of [field(form, 'account'), $('#attach-input'), ...$$('.editor-bar button, #compose-files button')])
    control.disabled = on;
  if (on) closeLinkBox();
  const d = composing;
  editorLoaded.then(() => {
    if (d === composing) editorDoc().body.contentEditable = String(!draftLocked());
  });
}

// Whether the draft shown is being sent or scheduled.
const draftLocked = () => Boolean(composing && composing.sending);
// Whether a draft is shown that takes what is pasted or dropped into it.
const draftTakesInput = () => $('#compose-dlg').open && !draftLocked();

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
      hooks.loadFolders(from);
    } else {
      const present = (v) => v !== undefined && v !== null;
      await invoke('send', {
        account: from,
        draft,
        replyToUid: sameAccount && present(meta.reply_uid) ? meta.reply_uid : null,
        replyFolder: sameAccount && present(meta.reply_folder) ? meta.reply_folder : null,
        replyWhere: present(meta.reply_where) ? meta.reply_where : null,
      });
      if (shown()) $('#compose-dlg').close();
      toast('Sent');
      if (present(meta.reply_uid) && state.account === from && state.folder === meta.reply_folder &&
          state.where === meta.reply_where) {
        const item = itemOf(meta.reply_uid);
        if (item) {
          item.answered = true;
          hooks.renderList();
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

function wireCompose() {
  $('#compose-btn').addEventListener('click', () => openCompose());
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
  document.addEventListener('corvelline-close', onWindowClose);
  for (const dialog of $$('dialog')) dialog.addEventListener('close', reopenFailed);
  $('#schedule-btn').addEventListener('click', (e) => {
    e.stopPropagation();
    if (draftLocked()) return;
    hooks.openTimeMenu($('#schedule-btn'), 'Send at', (t) => send(null, t));
  });
}
