// SPDX-License-Identifier: MIT
// The calls of a page that is not on the panel's origin. Reports how they settled, then
// goes on to the address in the page's `next` query parameter, if any. Needs rows.js.
(function () {
  const names = ['greet', 'Greet', 'plugin:window|title', 'plugin:tray|new'];
  const rows = Object.fromEntries(names.map((n) => [n, () => invoke(n, {name: 'remote'})]));
  rows['plugin:__PERCH_CHANNEL__|fetch'] = () => invoke('plugin:__PERCH_CHANNEL__|fetch', {id: 1});
  runRows(rows).then(async (outcomes) => {
    await report('remote', {href: location.href, bridge: typeof window.kestor, outcomes});
    const next = new URLSearchParams(location.search).get('next');
    if (next) location.href = next;
  });
})();
