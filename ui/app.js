'use strict';

// Placeholder page: shows that the core answers through the command bridge.
const status = document.getElementById('status');

window.corvelline.invoke('providers').then(
  (rows) => { status.textContent = 'Ready: ' + rows.length + ' mail providers known.'; },
  (error) => { status.textContent = String(error); }
);
