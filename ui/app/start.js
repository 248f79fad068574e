// Start-up: reads the kept settings, then wires every part of the page, starts the timers and
// loads the accounts. Loads last: the one file that calls into each view itself.

loadSettings().finally(() => {
  wirePage();
  wireSidebar();
  wireList();
  wireReader();
  wireAccountForm();
  wireCompose();
  wireTimeMenu();
  wireSettings();
  wirePassword();
  startTimers();
  loadProviders().catch(() => {});
  loadAccounts().catch((error) => toast(errText(error)));
});
