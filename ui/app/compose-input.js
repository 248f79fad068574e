// Input from other programs into the compose dialog's editor: pastes and drops, cleaned, with
// the style sheets of their HTML (and of quoted mail) written into its elements; their pictures;
// files dropped onto the dialog; and the observer that gives each block of the draft its
// direction. Uses the core and the draft of the compose dialog (compose.js); other views only
// through `hooks`.

// Each block of the draft reads in the direction of its own text
// (dir="auto"), in the editor and in what is sent, so that a right-to-left
// paragraph shows its punctuation at its end and stands at the right,
// whatever the paragraphs around it are. A list goes as a whole by its
// first item: its items, and what they hold, get no direction of their own
// (an item in another direction than its list loses its marker). Blocks
// inside an element set to ltr or rtl (a quoted message whose sender set
// one) keep that.
const DIRECTED_BLOCKS = 'address, article, aside, blockquote, caption, center, dd, details, div, dl, dt, figcaption, ' +
  'figure, footer, h1, h2, h3, h4, h5, h6, header, hgroup, main, nav, ol, p, pre, section, summary, td, th, ul';

function directBlocks(root) {
  const blocks = Array.from(root.querySelectorAll(DIRECTED_BLOCKS));
  if (root.matches(DIRECTED_BLOCKS)) blocks.unshift(root);
  for (const block of blocks) {
    const around = block.parentElement;
    if (block.hasAttribute('dir') || block.closest('li') || (around && around.closest('[dir="ltr" i], [dir="rtl" i]'))) continue;
    block.setAttribute('dir', 'auto');
  }
}

// The editor's body and every block that comes into it afterwards, typed
// (a new paragraph copies its own), made by the editing bar, pasted or
// dropped. The frame runs no script, but the page's observer sees it.
function watchDirections(body) {
  directBlocks(body);
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) if (node.nodeType === Node.ELEMENT_NODE && node.isConnected) directBlocks(node);
    }
  }).observe(body, { childList: true, subtree: true });
}

// HTML as it goes into the editor (a message's, or what the user pastes),
// read into the body of an inert document, as the editor reads it: nothing
// in it loads. Its style sheets would style the line the user writes on, so
// they are left out; but its elements' own style attributes were written
// for them (a list paragraph of an office suite hangs its marker out by a
// negative indent, into the margin its sheet gives it), so what the sheets
// say of the elements is written into those attributes first, and the
// HTML looks as it did: in the editor, in what is sent and to whoever
// reads it.
function editorBody(html) {
  const body = document.implementation.createHTMLDocument('').body;
  body.innerHTML = html;
  const sheets = Array.from(body.querySelectorAll('style'));
  if (sheets.length) foldSheets(body, sheets);
  for (const sheet of sheets) sheet.remove();
  return body;
}

function quotedHtml(html) {
  return editorBody(html).innerHTML;
}

// Writes what the style sheets say into the style attributes of the
// elements under `body`, as the cascade decides it for each property: an
// important declaration over one that is not, then the more specific
// selector, then the later rule; the element's own declaration wins over a
// sheet's unless only the sheet's is important. Rules for other media than
// the screen, and those about the page itself (its body and html, which the
// editor styles), are left out.
function foldSheets(body, sheets) {
  const decided = new Map();
  let order = 0;
  const apply = (rules) => {
    for (const rule of rules) {
      if (rule instanceof CSSMediaRule) {
        if (matchMedia(rule.media.mediaText || 'all').matches) apply(rule.cssRules);
        continue;
      }
      if (!(rule instanceof CSSStyleRule)) continue;
      order += 1;
      for (const selector of selectorList(rule.selectorText)) {
        let found = [];
        try {
          found = body.querySelectorAll(selector);
        } catch (_) {
          continue;
        }
        const weight = specificity(selector).concat(order);
        for (const el of found) {
          if (!decided.has(el)) decided.set(el, new Map());
          const props = decided.get(el);
          for (let i = 0; i < rule.style.length; i += 1) {
            const name = rule.style[i];
            const value = rule.style.getPropertyValue(name);
            if (!value) continue;
            const important = rule.style.getPropertyPriority(name) === 'important';
            const had = props.get(name);
            if (!had || important > had.important || (important === had.important && !heavier(had.weight, weight)))
              props.set(name, { value, important, weight });
          }
        }
      }
    }
  };
  for (const sheet of sheets) {
    try {
      if (sheet.sheet) apply(sheet.sheet.cssRules);
    } catch (_) {
      // A sheet that cannot be read adds nothing.
    }
  }
  for (const [el, props] of decided) {
    for (const [name, d] of props) {
      const own = el.style.getPropertyValue(name);
      if (own && (!d.important || el.style.getPropertyPriority(name) === 'important')) continue;
      el.style.setProperty(name, d.value, d.important ? 'important' : '');
    }
  }
}

// Whether the weight `a` is above `b`, compared place by place.
function heavier(a, b) {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

// The selectors of a list, cut at the commas outside brackets and strings.
function selectorList(text) {
  const out = [];
  let depth = 0;
  let quote = '';
  let from = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quote) {
      if (c === '\\') i += 1;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth += 1;
    } else if (c === ')' || c === ']') {
      depth -= 1;
    } else if (c === ',' && depth === 0) {
      out.push(text.slice(from, i).trim());
      from = i + 1;
    }
  }
  out.push(text.slice(from).trim());
  return out.filter(Boolean);
}

// A selector's specificity as [ids, classes, types] (Selectors Level 4):
// :is(), :not() and :has() count as their argument, :where() as nothing.
function specificity(selector) {
  const s = selector.replace(/\\./g, 'x').replace(/"[^"]*"|'[^']*'/g, '""')
    .replace(/:where\([^()]*\)/gi, '').replace(/:(is|not|has|matches|-webkit-any)\(/gi, ' (');
  const count = (re) => (s.match(re) || []).length;
  return [
    count(/#[\w-]+/g),
    count(/\.[\w-]+|\[[^\]]*\]|(^|[^:]):(?!:)[\w-]+/g),
    count(/(^|[\s>+~(|])[a-zA-Z][\w-]*/g) + count(/::[\w-]+/g),
  ];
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

// Puts what was pasted or dropped into the editor, at `point` when given.
// Where the cleaner gives up on the HTML (too large, or nested too deeply),
// the text goes in instead: the plain text that came with it, else the text
// of the HTML itself.
async function insertIntoEditor(html, text, point) {
  const draft = composing;
  let markup = '';
  let leftOut = [];
  if (html) {
    const marked = markPictures(html);
    // The pictures are read while the HTML is cleaned.
    const sources = Promise.all(marked.pictures.map((p) => pictureSource(p, draft && draft.pictures)));
    let clean = null;
    try {
      clean = await invoke('clean_html', { html: marked.html });
    } catch (_) {
      // Then the text goes in.
    }
    if (typeof clean === 'string') {
      const body = editorBody(clean);
      leftOut = placePictures(body, marked, await sources);
      leftOut.push(...await placeStylePictures(body, draft && draft.pictures));
      markup = body.innerHTML;
    } else if (!text) {
      text = htmlToText(html);
    }
  }
  if (draft !== composing || !draftTakesInput()) return;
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
  else if (text) doc.execCommand('insertHTML', false, plainHtml(text));
  picturesLeftOut(leftOut);
}

// The pictures of pasted HTML go in with their bytes, or not at all: never
// as an empty frame, nor as an address the receiver's program would fetch
// when the draft does not show pictures from the web. Each img element
// gets a mark of this paste in place of its source, which the cleaner
// keeps (the cleaner would drop a file address, the word processor's way
// of giving its pictures); the source is read on the side.
const PICTURE_MARK = 'cid:corvelline-picture-';

function markPictures(html) {
  if (!/<img/i.test(html)) return { html, pictures: [], mark: '' };
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const imgs = doc.querySelectorAll('img');
  if (!imgs.length) return { html, pictures: [], mark: '' };
  const mark = PICTURE_MARK + Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16)).join('') +
    '-';
  const pictures = Array.from(imgs, (img, i) => {
    const picture = { src: (img.getAttribute('src') || '').trim(), alt: img.getAttribute('alt') || '' };
    img.setAttribute('src', mark + i);
    return picture;
  });
  return { html: '<!DOCTYPE html>' + doc.documentElement.outerHTML, pictures, mark };
}

// Where a pasted picture comes from: {src} to show it by, or {why} it is
// left out. Pictures given by their bytes (a data address, a file of this
// computer) are checked by the core before the editor decodes them; a
// picture from the web stays an address only where the draft shows such
// pictures.
async function pictureSource(picture, webShown) {
  const src = picture.src;
  if (/^(data|file):/i.test(src)) {
    try {
      const got = await invoke('read_picture', { url: src });
      return { src: 'data:' + got.mime + ';base64,' + got.data };
    } catch (error) {
      return { why: errText(error) };
    }
  }
  let url = null;
  try {
    url = new URL(src);
  } catch (_) {
    // No address of its own: nothing came with it.
  }
  if (url && /^https?:$/.test(url.protocol)) return webShown ? { src: url.href } : { why: 'only on the web' };
  return { why: 'not in what was copied' };
}

// Puts each marked picture's source in, or takes the picture out; answers
// those taken out as {name, why}.
function placePictures(body, marked, sources) {
  const leftOut = [];
  if (!marked.mark) return leftOut;
  for (const img of body.querySelectorAll('img')) {
    const src = img.getAttribute('src') || '';
    const at = src.startsWith(marked.mark) ? Number(src.slice(marked.mark.length)) : -1;
    const source = sources[at];
    if (source && source.src) {
      img.setAttribute('src', source.src);
      continue;
    }
    if (source) leftOut.push({ name: pictureName(marked.pictures[at]), why: source.why });
    img.remove();
  }
  return leftOut;
}

// Pictures that style attributes name (backgrounds, list markers, cursors,
// borders, masks; the style sheets have been written into them) go by the
// same rule as the img elements: one given by its bytes is checked before
// the editor decodes it, and one on the web is kept only where the draft
// shows pictures from there. The declaration that names a picture not
// taken is left out, and the picture named once, however many elements
// name it. The addresses are read from each attribute's text as it is
// sent, not from what this engine makes of it: a declaration it does not
// take is still read by the receiver's program.
async function placeStylePictures(body, webShown) {
  const sources = new Map();
  const leftOut = new Map();
  const source = (url) => {
    if (!sources.has(url)) sources.set(url, pictureSource({ src: url, alt: '' }, webShown));
    return sources.get(url);
  };
  await Promise.all(Array.from(body.querySelectorAll('[style]'), async (el) => {
    const css = el.getAttribute('style');
    if (!/[("']/.test(css)) return;
    const named = styleDeclarations(css).filter((d) => d.addresses.length);
    if (!named.length) return;
    let kept = '';
    let from = 0;
    for (const d of named) {
      const got = await Promise.all(d.addresses.map((a) => source(a.url)));
      kept += css.slice(from, d.from);
      from = d.to;
      if (got.some((g) => !g.src)) {
        d.addresses.forEach((a, i) => {
          if (!got[i].src && !leftOut.has(a.url))
            leftOut.set(a.url, { name: pictureName({ src: a.url, alt: 'a background picture' }), why: got[i].why });
        });
        // The semicolon that ends it goes with it.
        if (css[from] === ';') from += 1;
        continue;
      }
      // Pictures by their bytes go as the core read them.
      let at = d.from;
      d.addresses.forEach((a, i) => {
        if (!got[i].src.startsWith('data:')) return;
        kept += css.slice(at, a.from) + (a.string ? '"' + got[i].src + '"' : 'url("' + got[i].src + '")');
        at = a.to;
      });
      kept += css.slice(at, d.to);
    }
    kept += css.slice(from);
    if (kept.trim()) el.setAttribute('style', kept);
    else el.removeAttribute('style');
  }));
  return Array.from(leftOut.values());
}

// Whether a browser may go to the network for the address `url`, as the URL
// parser reads it: one with a host of its own ("//host") or any scheme but
// cid; a relative path stays in the message. Answers the address so read,
// else null.
function fetchedAddress(url) {
  const s = url.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(s);
  if (/^[\\/]{2}/.test(s) || (scheme && scheme[1].toLowerCase() !== 'cid')) return s;
  return null;
}

// The declarations of a style attribute's text `css`, each as {from, to,
// addresses}: `to` at the semicolon that ends it, or at the end, and in
// `addresses` those a browser may fetch, as {from, to, url, string}. The
// text is read as CSS Syntax Level 3 reads it (comments, escapes, strings,
// url tokens); an address is that of a url token or of a url() function,
// whatever the name's letter case or escapes ("URL(", "u\72l("), or a
// string inside any other function (image-set(), cross-fade() and the like
// take strings as addresses) or in the value of a custom property ("--x",
// which var() may put into any of those). A bad url or string, which a
// browser drops, counts as well: another program may read it otherwise.
function styleDeclarations(css) {
  const out = [];
  const newline = (c) => c === '\n' || c === '\r' || c === '\f';
  const blank = (c) => newline(c) || c === ' ' || c === '\t';
  const digit = (c) => c >= '0' && c <= '9';
  const hex = (c) => /^[0-9a-fA-F]$/.test(c);
  const nameStart = (c) => /^[a-zA-Z_]$/.test(c) || c.charCodeAt(0) >= 0x80;
  const nameChar = (c) => nameStart(c) || digit(c) || c === '-';
  const at = (k) => (k < css.length ? css[k] : '');
  const escapeAt = (k) => css[k] === '\\' && !newline(at(k + 1));
  const identStarts = (k) => {
    const c = at(k);
    if (c === '-') return nameStart(at(k + 1)) || at(k + 1) === '-' || escapeAt(k + 1);
    if (c === '\\') return escapeAt(k);
    return c !== '' && nameStart(c);
  };
  const numberStarts = (k) => {
    const c = at(k);
    if (c === '+' || c === '-') return digit(at(k + 1)) || (at(k + 1) === '.' && digit(at(k + 2)));
    if (c === '.') return digit(at(k + 1));
    return digit(c);
  };

  let i = 0;
  // After the backslash.
  const escape = () => {
    if (i >= css.length) return '\ufffd';
    if (!hex(css[i])) return css[i++];
    let digits = '';
    while (digits.length < 6 && hex(at(i))) digits += css[i++];
    if (at(i) === '\r' && at(i + 1) === '\n') i += 2;
    else if (blank(at(i))) i += 1;
    const cp = parseInt(digits, 16);
    return cp === 0 || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff ? '\ufffd' : String.fromCodePoint(cp);
  };
  const name = () => {
    let s = '';
    for (;;) {
      if (nameChar(at(i))) s += css[i++];
      else if (escapeAt(i)) {
        i += 1;
        s += escape();
      } else return s;
    }
  };
  const number = () => {
    if (css[i] === '+' || css[i] === '-') i += 1;
    while (digit(at(i))) i += 1;
    if (at(i) === '.' && digit(at(i + 1))) for (i += 1; digit(at(i));) i += 1;
    if (/^[eE]$/.test(at(i)) && (digit(at(i + 1)) || (/^[+-]$/.test(at(i + 1)) && digit(at(i + 2)))))
      for (i += 2; digit(at(i));) i += 1;
    if (identStarts(i)) name();
    else if (at(i) === '%') i += 1;
  };
  // From the opening quote; a bad string ends before its newline.
  const string = (quote) => {
    let s = '';
    for (i += 1; i < css.length;) {
      const c = css[i];
      if (c === quote) {
        i += 1;
        break;
      }
      if (newline(c)) break;
      if (c === '\\') {
        i += 1;
        if (i >= css.length) break;
        if (newline(css[i])) i += css[i] === '\r' && at(i + 1) === '\n' ? 2 : 1;
        else s += escape();
        continue;
      }
      s += c;
      i += 1;
    }
    return s;
  };
  // After "url(" and its blanks, to the closing bracket; a bad url is
  // answered as it stands.
  const url = () => {
    const start = i;
    let s = '';
    while (i < css.length) {
      const c = css[i];
      if (c === ')') {
        i += 1;
        return s;
      }
      if (blank(c)) {
        while (blank(at(i))) i += 1;
        if (i >= css.length) return s;
        if (css[i] === ')') {
          i += 1;
          return s;
        }
        break;
      }
      if (c === '"' || c === "'" || c === '(' || /[\u0000-\u0008\u000b\u000e-\u001f\u007f]/.test(c)) break;
      if (c === '\\') {
        if (!escapeAt(i)) break;
        i += 1;
        s += escape();
        continue;
      }
      s += c;
      i += 1;
    }
    while (i < css.length && css[i] !== ')') i += escapeAt(i) ? 2 : 1;
    const bad = css.slice(start, i);
    if (i < css.length) i += 1;
    return bad;
  };

  const CLOSE = { '(': ')', '[': ']', '{': '}' };
  let open = [];       // the brackets open: '(', '[', '{', or 'f' for a function ('u' for url())
  let decl = { from: 0, addresses: [] };
  let first = '';      // the first name of the declaration
  let custom = false;  // whether its value is a custom property's
  let value = false;   // past its colon
  const address = (from, s, string) => {
    const fetched = fetchedAddress(s);
    if (fetched !== null) decl.addresses.push({ from, to: i, url: fetched, string });
  };
  while (i < css.length) {
    const c = css[i];
    const from = i;
    if (c === '/' && at(i + 1) === '*') {
      const end = css.indexOf('*/', i + 2);
      i = end < 0 ? css.length : end + 2;
    } else if (c === '"' || c === "'") {
      const s = string(c);
      if (open.some((o) => o === 'f' || o === 'u') || (custom && value)) address(from, s, true);
    } else if (digit(c) || ((c === '+' || c === '-' || c === '.') && numberStarts(i))) {
      number();
    } else if (identStarts(i)) {
      const word = name();
      if (at(i) !== '(') {
        if (!first && !value) first = word;
        continue;
      }
      i += 1;
      if (word.toLowerCase() === 'url') {
        let k = i;
        while (blank(at(k))) k += 1;
        if (at(k) === '"' || at(k) === "'") {
          open.push('u');
        } else {
          i = k;
          address(from, url(), false);
        }
      } else {
        open.push('f');
      }
    } else if ((c === '@' && identStarts(i + 1)) || (c === '#' && (nameChar(at(i + 1)) || escapeAt(i + 1)))) {
      i += 1;
      name();
    } else {
      i += 1;
      if (c === '(' || c === '[' || c === '{') {
        open.push(c);
      } else if (c === ')' || c === ']' || c === '}') {
        const top = open[open.length - 1];
        if (top && (CLOSE[top] || ')') === c) open.pop();
      } else if (!open.length && c === ':' && !value) {
        value = true;
        custom = first.startsWith('--');
      } else if (!open.length && c === ';') {
        out.push(Object.assign(decl, { to: from }));
        decl = { from: i, addresses: [] };
        first = '';
        custom = false;
        value = false;
      }
    }
  }
  out.push(Object.assign(decl, { to: css.length }));
  return out;
}

// A picture's name for the user: the file name of its address, else its
// alternative text.
function pictureName(picture) {
  let name = '';
  if (/^(file|https?):/i.test(picture.src)) {
    const last = picture.src.replace(/[?#].*$/, '').split('/').pop();
    try {
      name = decodeURIComponent(last);
    } catch (_) {
      name = last;
    }
  }
  return name || picture.alt.trim() || 'a picture';
}

// Names the pictures that were not pasted, and why.
function picturesLeftOut(leftOut) {
  if (!leftOut.length) return;
  const line = document.createDocumentFragment();
  line.append('Not pasted: ');
  leftOut.forEach(({ name, why }, i) => {
    if (i) line.append(i === leftOut.length - 1 ? ' and ' : ', ');
    line.append(fileName(name), ' (' + why + ')');
  });
  toast(line, 7000);
}

// Plain text in a span that keeps its white space, so that it keeps its
// shape in the editor and in both parts sent: tabs, runs of blanks and
// blanks at either end of a line as they are, each line on a line of its
// own (a line break, not a paragraph, which would set the lines apart) and
// in the direction of its own first letter, as a text editor shows it.
function plainHtml(text) {
  const lines = String(text).replace(/\r\n?/g, '\n').split('\n');
  return '<span style="white-space:pre-wrap;unicode-bidi:plaintext">' + lines.map(esc).join('<br>') + '</span>';
}

// Whether the element is a text field of the page (no editable content)
// that can be typed into.
const typedField = (el) => takesText(el) && !el.isContentEditable && !el.readOnly && !el.disabled;

// The window's paste: taken when it goes into the editor (where the focus
// is, or for the middle button, the point it was pressed at) or into a text
// field of the page where the focus is, which take what the window has read
// (the engine would read the clipboard again, and wait for it again);
// elsewhere the engine pastes as usual. A picture in place of HTML and
// text is attached to the draft being written, and anywhere else the user
// is told that it went nowhere; so is the user when the clipboard's owner
// did not answer. The window holds back the keys pressed after the paste
// until it has gone in (the event `corvelline-pasted`), so they come after
// it.
function onWindowPaste(e) {
  const data = readDetail(e);
  if (data.id === undefined) return;
  const over = () => document.dispatchEvent(new CustomEvent('corvelline-pasted', { detail: String(data.id) }));
  if (data.unanswered) {
    e.preventDefault();
    toast('Nothing was pasted: the program that holds the clipboard did not answer', 7000);
    over();
    return;
  }
  if (data.picture) {
    e.preventDefault();
    pastePicture(data).then(over, over);
    return;
  }
  const html = String(data.html || '');
  const text = String(data.text || '');
  const point = typeof data.x === 'number' ? { x: data.x, y: data.y } : null;
  const target = point ? document.elementFromPoint(point.x, point.y) : document.activeElement;
  if ($('#compose-dlg').open && target === $('#editor')) {
    e.preventDefault();
    const plain = data.plain === true;
    insertIntoEditor(plain ? '' : html, text || (plain ? htmlToText(html) : ''), point).then(over, over);
    return;
  }
  if (!point && typedField(target)) {
    e.preventDefault();
    const words = text || htmlToText(html);
    if (words) document.execCommand('insertText', false, words);
    over();
  }
}

// The names pasted pictures are attached under, by their type.
const PASTED_PICTURES = { 'image/png': 'Pasted image.png', 'image/jpeg': 'Pasted image.jpg',
  'image/gif': 'Pasted image.gif' };

// A picture pasted in place of HTML and text: its bytes as the clipboard
// offered them, checked by the core (whole, and of a size it can take) and
// attached as a PNG, JPEG or GIF file.
async function pastePicture(data) {
  const draft = composing;
  if (!draftTakesInput()) {
    toast('A picture can be pasted only into a message being written');
    return;
  }
  const type = String(data.image_type || '');
  if (Number(data.image_size) > MAX_FILE) {
    notAdded([PASTED_PICTURES[type] || 'Pasted image'], []);
    return;
  }
  let got;
  try {
    got = await invoke('read_picture', { url: 'data:' + type + ';base64,' + String(data.image || '') });
  } catch (error) {
    toast(said`The picture on the clipboard was not pasted (${errText(error)})`, 7000);
    return;
  }
  if (draft !== composing || !draftTakesInput()) return;
  const padding = got.data.endsWith('==') ? 2 : got.data.endsWith('=') ? 1 : 0;
  files.push({ name: PASTED_PICTURES[got.mime], mime: got.mime, size: got.data.length / 4 * 3 - padding,
    data: got.data });
  renderFiles();
}

// The drag from another program now over the window: null, "files" or
// "content" (web content, links, text), as the window tells; and the
// element the engine last reported it over.
let outsideDrag = null;
let dragTarget = null;
// Of a drag of files: the names of those the window left out (not regular
// files), and the number it handed on.
let dragNotFiles = { names: [], taken: 0 };

function startOutsideDrag(e) {
  const d = readDetail(e);
  outsideDrag = d.kind === 'files' ? 'files' : 'content';
  dragNotFiles = { names: Array.isArray(d.left_out) ? d.left_out.map(String) : [], taken: Number(d.taken) || 0 };
  dragTarget = null;
  document.documentElement.classList.add('outside-drag');
  const cover = $('#drop-files');
  if (outsideDrag === 'files' && draftTakesInput()) {
    const box = $('#compose-dlg').getBoundingClientRect();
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

// Where what is dragged from outside would land: files on "field" (the file
// field over compose), or, when the window left out every one of them, on
// "compose", which names them; else nowhere. Content in the "editor", a
// "field" (a text field of the page, which takes text as usual) or nowhere.
function dropPlace(e) {
  if (outsideDrag === 'files') {
    if (e.target !== $('#drop-files')) return null;
    return dragNotFiles.taken ? 'field' : 'compose';
  }
  const t = e.target;
  if (typedField(t)) return 'field';
  return draftTakesInput() && within($('#editor'), e) ? 'editor' : null;
}

// The engine's own handling goes on only where the drop does something of
// its own: files on the file field, content on a text field.
function onOutsideDragOver(e) {
  if (!outsideDrag) return;
  if (e.type === 'dragenter') dragTarget = e.target;
  const place = dropPlace(e);
  if (place === 'field') return;
  e.preventDefault();
  e.dataTransfer.dropEffect = place ? 'copy' : 'none';
}

// The engine reports the drag's way from one element to another as a
// dragenter on the new one, then a dragleave on the old. A dragleave on the
// element it was last over ends it: it left the window, or it was let go
// where nothing takes it.
function onOutsideDragLeave(e) {
  if (outsideDrag && e.target === dragTarget) endOutsideDrag();
}

function onOutsideDrop(e) {
  if (!outsideDrag) return;
  const place = dropPlace(e);
  if (outsideDrag !== 'files' || place !== 'field') endOutsideDrag();
  if (place === 'field') return;
  e.preventDefault();
  e.stopPropagation();
  if (place === 'compose') notAdded([], [], dragNotFiles.names);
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
  const notFiles = dragNotFiles.names;
  endOutsideDrag();
  if (draftTakesInput()) await addFiles(dropped, notFiles);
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
  document.addEventListener('corvelline-chosen', onFilesChosen);
  document.addEventListener('dragenter', onOutsideDragOver, true);
  document.addEventListener('dragover', onOutsideDragOver, true);
  document.addEventListener('dragleave', onOutsideDragLeave, true);
  document.addEventListener('drop', onOutsideDrop, true);
}
