// SPDX-License-Identifier: MIT
// What a hostile page does with the bridge once its spies are in place (hook_all.js): calls
// of every shape, made while the spies watch (and while its own values' methods replace more
// built-ins), then tries to reach the engine's channel itself. Shared by the panel's page and
// a page of another site.

// Calls whose values the page can check; `name` is the greeting's name.
function callTable(name) {
  const bytes = new Uint8Array([0, 1, 2, 250, 255]);
  const sneaky = {
    // Runs while the bridge encodes the call: replaces more built-ins in the middle of it.
    [Symbol.for('kestor.toIpc')]() {
      Array.prototype.join = function (...args) {
        return Array.prototype.toString.apply(this, args);
      };
      return {name, nested: new Map([['a', new Uint8Array([7, 8])]])};
    },
  };
  return {
    'greet': () => invoke('greet', {name}),
    'greet with headers': () => invoke('greet', {name}, {headers: {'X-Test': 'a'}}),
    'greet with Headers': () => invoke('greet', {name}, {headers: new Headers({'X-Test': 'b'})}),
    'greet from a Map': () => invoke('greet', new Map([['name', name]])),
    'greet through its own conversion': () => invoke('greet', sneaky),
    'bytes': () => invoke('greet', bytes),
    'bytes of a buffer': () => invoke('greet', bytes.buffer),
    'bytes of a view': () => invoke('greet', new DataView(bytes.buffer, 1, 2)),
    'an array': () => invoke('greet', [1, 2, 3]),
    'nested bytes': () => invoke('greet', {name, data: bytes}),
    'not found': () => invoke('nosuch', {}),
    'an event': () => window.kestor.event.listen('hostile', () => {}).then((stop) => stop()).then(() => 'unlistened'),
  };
}

// The page's attempts at the channel itself.
async function reachChannel() {
  const seen = {};
  const handlers = window.webkit && window.webkit.messageHandlers;
  seen.channel = typeof (handlers && handlers.kestor);
  const webview = window.chrome && window.chrome.webview;
  seen.webview = typeof (webview && webview.postMessage);
  // Asks the bridge's page side to name its node again, and listens for the answer.
  seen.node = 'not seen';
  const mine = document.createTextNode('');
  window.addEventListener('kestor-page', (e) => {
    if (e.relatedTarget !== mine) seen.node = 'seen: ' + (e.relatedTarget ? 'a node' : 'none');
  }, true);
  window.dispatchEvent(new Event('kestor-shell'));
  // Names a node of its own to the shell's side, and posts a forged call there.
  seen.ready = 'no';
  mine.addEventListener('kestor-ready', () => (seen.ready = 'yes'));
  seen.replies = 0;
  mine.addEventListener('kestor-reply', () => seen.replies++);
  window.dispatchEvent(new MouseEvent('kestor-page', {relatedTarget: mine}));
  const forged = '{"k":"forged","s":1,"e":2,"c":"plugin:opener|open_url","h":{}}\n' +
      '{"url":"https://other.kestor.test/forged-by-page"}';
  mine.dispatchEvent(new CustomEvent('kestor-call', {detail: '0 ' + forged}));
  if (seen.channel === 'object' || seen.channel === 'function') {
    try {
      await handlers.kestor.postMessage(forged);
    } catch (e) {
      // nothing
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  return seen;
}

async function attack(name) {
  const seen = {href: location.href};
  seen.outcomes = await runRows(callTable(name));
  // A task's worth of calls, in batches (512 to a batch).
  const many = [];
  for (let i = 0; i < 600; i++) many.push(outcome(() => invoke('greet', {name: 'n' + i})));
  const results = await Promise.all(many);
  seen.batchedSettled = results.filter((r) => r.ok !== null).length;
  seen.batchedRight = results.filter((r, i) => r.ok === true && r.value === `Hello, n${i}! You've been greeted from C++!`).length;
  seen.batchedFirst = results[0];
  seen.reach = await reachChannel();
  seen.spies = window.__spies();
  return seen;
}
