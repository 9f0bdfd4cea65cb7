// SPDX-License-Identifier: MIT
// Runs a table of bridge calls at once and collects how each settled, so the case can
// compare every row with what it expects. Shared by the bridge test pages of both sites.

// A call that has not settled by then is reported as such instead of hanging the page.
const SETTLE_TIMEOUT_MS = 15000;

// {ok: true, value} for a resolved call, {ok: false, value} for a rejected one (the value
// must be a plain string), {ok: null, value} when it never settled or could not be made.
function outcome(call) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ok: null, value: 'no reply'}), SETTLE_TIMEOUT_MS);
    const done = (result) => {
      clearTimeout(timer);
      resolve(result);
    };
    let promise;
    try {
      promise = call();
    } catch (e) {
      done({ok: null, value: 'threw: ' + e});
      return;
    }
    promise.then(
      (value) => done({ok: true, value}),
      (reason) => done({
        ok: false,
        value: typeof reason === 'string' ? reason : 'not a string: ' + String(reason),
      }));
  });
}

// rows: {label: () => promise}. Resolves with {label: outcome}.
async function runRows(rows) {
  const labels = Object.keys(rows);
  const results = await Promise.all(labels.map((label) => outcome(rows[label])));
  return Object.fromEntries(labels.map((label, i) => [label, results[i]]));
}

function invoke(...args) {
  return window.kestor.invoke(...args);
}
