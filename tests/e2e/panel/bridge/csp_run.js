// SPDX-License-Identifier: MIT
// Runs the greet table on a page with a content security policy. The outcomes leave as
// the query of an image request, which the test server logs even when the policy forbids
// fetch; whether fetch was allowed goes along, to show the policy was in force.
(async () => {
  let fetchAllowed;
  try {
    await fetch('/bridge/probe');
    fetchAllowed = true;
  } catch (e) {
    fetchAllowed = false;
  }
  const outcomes = await runRows(greetRows);
  const data = JSON.stringify({fetchAllowed, outcomes});
  new Image().src = '/bridge/result?data=' + encodeURIComponent(data);
})();
