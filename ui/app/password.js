// The password dialog: changing an account's password from here, or saving one changed on the
// provider's website. Uses the core only.

Object.assign(hooks, { openPassword });

let pwAccount = null;
let pwPlan = null;

// The account whose password plan is being asked for: a second click for
// it waits for the same answer instead of asking again, and a click for
// another account makes the earlier answer open nothing.
let pwAsking = null;
let pwSeq = 0;

async function openPassword(a) {
  if (pwAsking === a.id || $('#password-dlg').open) return;
  pwAsking = a.id;
  const seq = ++pwSeq;
  try {
    await askPassword(a, () => seq === pwSeq);
  } finally {
    if (seq === pwSeq) pwAsking = null;
  }
}

async function askPassword(a, latest) {
  let plan;
  try {
    plan = await invoke('password_plan', { account: a.id });
  } catch (error) {
    if (latest()) toast(errText(error));
    return;
  }
  if (!latest() || $('#password-dlg').open) return;
  $('#password-form').reset();
  $('#password-error').textContent = '';
  $('#pw-account').textContent = a.email;
  pwAccount = a;
  pwPlan = plan;
  $('#pw-in-app').hidden = !plan.in_app;
  $('#pw-external').hidden = plan.in_app;
  $('#pw-open-page').hidden = plan.in_app || !plan.url;
  $('#pw-external-text').textContent = plan.url
    ? 'This provider only lets you change the password on its website.'
    : 'Change the password with your mail provider (its website or control panel).';
  freeButton($('#password-save'), plan.in_app ? 'Change password' : 'Save new password');
  $('#password-dlg').showModal();
}

async function savePassword(e) {
  e.preventDefault();
  const form = $('#password-form');
  const value = (key) => field(form, key).value;
  const button = $('#password-save');
  if (button.classList.contains('busy')) return;
  $('#password-error').textContent = '';
  // The dialog shows another account's once the user has opened it again.
  const plan = pwPlan;
  const mine = () => pwPlan === plan;
  const shown = () => mine() && $('#password-dlg').open;
  await busyButton(button, pwPlan.in_app ? 'Changing…' : 'Saving…', async () => {
    try {
      if (pwPlan.in_app) {
        if (value('new1') !== value('new2')) throw new Error('the two new passwords are different');
        await invoke('change_password', { account: pwAccount.id, current: value('current'), new: value('new1') });
        toast('Password changed. Use the new one in webmail and on your phone too.', 6000);
      } else {
        await invoke('save_new_password', { account: pwAccount.id, password: value('saved') });
        toast('New password saved');
      }
      if (shown()) $('#password-dlg').close();
    } catch (error) {
      if (shown()) $('#password-error').textContent = errText(error).replace(/^Error: /, '');
      else toast(errText(error));
    }
  }, mine);
}

function wirePassword() {
  $('#password-form').addEventListener('submit', savePassword);
  $('#password-cancel').addEventListener('click', () => $('#password-dlg').close());
  $('#pw-open-page').addEventListener('click', () => {
    if (pwPlan && pwPlan.url) openUrl(pwPlan.url).catch((error) => toast(errText(error)));
  });
}
