// SPDX-License-Identifier: MIT
// Sends what a test page saw to the test server, where the running case waits for it.
// Pages on other.kestor.test load this file from the panel's site; the report still goes to
// their own origin, since the address is relative.
function report(kind, data) {
  return fetch('/report', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({kind, data: data === undefined ? null : data}),
  });
}

// An uncaught error fails the waiting case at once with the page's own message.
window.addEventListener('error', (e) => {
  report('error', {message: String(e.message), source: e.filename, line: e.lineno});
});
window.addEventListener('unhandledrejection', (e) => {
  report('error', {message: String(e.reason)});
});
