// The time menu: the moments offered for a snooze or a scheduled send, and a picker for any other.
// Uses the core only.

Object.assign(hooks, { openTimeMenu });

let timeChosen = null;

function at(days, hour, minute = 0) {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, minute, 0, 0);
}

function nextWeekday(day, hour) {
  const ahead = (day - new Date().getDay() + 7) % 7 || 7;
  return at(ahead, hour);
}

const pad = (n) => String(n).padStart(2, '0');
function localInputValue(d) {
  return String(d.getFullYear()).padStart(4, '0') + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) +
    'T' + pad(d.getHours()) + ':' + pad(d.getMinutes());
}

function openTimeMenu(anchor, title, onChoose) {
  const menu = $('#time-menu');
  const now = new Date();
  const later = new Date(now.getTime() + 3 * 3600 * 1000);
  later.setMinutes(0, 0, 0);
  const presets = [];
  if (later.toDateString() === now.toDateString()) presets.push(['Later today', later]);
  presets.push(['Tomorrow morning', at(1, 8)], ['Tomorrow afternoon', at(1, 13)]);
  if (now.getDay() !== 0 && now.getDay() !== 6) presets.push(['This weekend', nextWeekday(6, 9)]);
  presets.push(['Next week', nextWeekday(1, 8)]);

  const box = $('#time-presets');
  box.textContent = '';
  for (const [name, moment] of presets) {
    const button = document.createElement('button');
    button.type = 'button';
    button.innerHTML = esc(name) + ' <span class="muted">' + esc(moment.toLocaleString(undefined, {
      weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit',
    })) + '</span>';
    button.addEventListener('click', () => {
      menu.hidden = true;
      onChoose(Math.floor(moment.getTime() / 1000));
    });
    box.appendChild(button);
  }
  $('#time-title').textContent = title;
  $('#time-pick').value = localInputValue(at(1, 9));
  timeChosen = onChoose;

  // Over an open modal dialog the menu lives inside it, so that it is drawn
  // above the backdrop and takes input.
  const dialog = document.querySelector('dialog[open]');
  (dialog || document.body).appendChild(menu);
  menu.hidden = false;
  // Below the anchor; where the window has no room for it there, above, so
  // that the menu never covers the button that opened it.
  const r = anchor.getBoundingClientRect();
  const h = menu.offsetHeight;
  let top = r.bottom + 6;
  if (top + h > window.innerHeight - 8) {
    top = r.top - 6 - h >= 8 ? r.top - 6 - h : Math.min(top, window.innerHeight - h - 8);
  }
  menu.style.left = Math.max(8, Math.min(r.left, window.innerWidth - menu.offsetWidth - 8)) + 'px';
  menu.style.top = Math.max(8, top) + 'px';
}

function wireTimeMenu() {
  $('#time-set').addEventListener('click', () => {
    const value = $('#time-pick').value;
    const seconds = value ? Math.floor(new Date(value).getTime() / 1000) : 0;
    if (!seconds || Number.isNaN(seconds) || seconds * 1000 <= Date.now()) {
      toast('Pick a time in the future');
      return;
    }
    $('#time-menu').hidden = true;
    if (timeChosen) timeChosen(seconds);
  });
  $('#time-menu').addEventListener('click', (e) => e.stopPropagation());
  document.addEventListener('click', () => { $('#time-menu').hidden = true; });
}
