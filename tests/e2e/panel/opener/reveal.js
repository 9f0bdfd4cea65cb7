// SPDX-License-Identifier: MIT
// Calls reveal_item_in_dir with the paths in this script tag's data-paths and reports the
// answer as a "reveal" report: {ok: true, value} or {ok: false, error}.
(function () {
  const paths = JSON.parse(document.currentScript.dataset.paths);
  window.addEventListener('load', () => {
    window.kestor.invoke('plugin:opener|reveal_item_in_dir', {paths}).then(
      (value) => report('reveal', {ok: true, value}),
      (error) => report('reveal', {ok: false, error}));
  });
})();
