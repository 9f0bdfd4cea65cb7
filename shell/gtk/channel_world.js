// SPDX-License-Identifier: MIT
// The bridge's channel on WebKitGTK, in the shell's own script world. The
// window registers its message handler for this world alone and injects
// this script into the top-level document only, so no page script and no
// frame can post to the native side, and the run's key lives here alone.
// The page's bridge (shell/bridge/bridge.js, with shell/gtk/channel_adapter.js)
// writes its calls with a stand-in key of the key's length; this script puts
// the key in its place, in the one call or in the batch line and each call
// of a batch, and posts the text. The engine's reply to that message goes
// back to the page's side as it is. See channel_adapter.js for how the two
// sides find each other.
(function () {
  'use strict';
  // The documents the page's bridge leaves alone (see bridge.js).
  if (window.top !== window || window.opener) return;
  const where = window.location;
  if (where && where.href === 'about:blank') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kestor;
  if (!handler || typeof handler.postMessage !== 'function') return;
  const post = handler.postMessage.bind(handler);

  const KEY = '__KESTOR_RUN_KEY__';
  const LEAD = '{"k":"' + KEY + '",';
  const STAND_IN = '{"k":"' + '0'.repeat(KEY.length) + '",';

  // True when `text` (led by the stand-in or the key, of one length) opens a
  // batch.
  const isBatch = (text) => text.startsWith('"n":[', LEAD.length);
  // A batch cut as its first line says: that line and its calls, or null
  // when the lengths and the text do not agree.
  function splitBatch(text) {
    const newline = text.indexOf('\n');
    if (newline < 0) return null;
    let lengths;
    try {
      lengths = JSON.parse(text.slice(0, newline)).n;
    } catch (e) {
      return null;
    }
    if (!Array.isArray(lengths)) return null;
    const calls = [];
    let at = newline + 1;
    for (const length of lengths) {
      if (!Number.isInteger(length) || length < LEAD.length || at + length > text.length) {
        return null;
      }
      calls.push(text.slice(at, at + length));
      at += length;
    }
    return at === text.length ? { line: text.slice(0, newline + 1), calls } : null;
  }

  // The text with the key in place of the stand-in, or null when it is not
  // a call or a batch as the page's bridge writes them.
  function keyed(text) {
    if (!text.startsWith(STAND_IN)) return null;
    if (!isBatch(text)) return LEAD + text.slice(STAND_IN.length);
    const batch = splitBatch(text);
    if (batch === null) return null;
    let out = LEAD + batch.line.slice(STAND_IN.length);
    for (const call of batch.calls) {
      if (!call.startsWith(STAND_IN)) return null;
      out += LEAD + call.slice(STAND_IN.length);
    }
    return out;
  }

  // The error callback id of each call in a message the page's bridge
  // wrote, to answer the calls of a message the channel lost.
  const CALL_LEAD = /^\{"k":"[^"]*","s":\d+,"e":(\d+),/;
  function errorIds(text) {
    const batch = isBatch(text) ? splitBatch(text) : { calls: [text] };
    const ids = [];
    for (const call of batch === null ? [] : batch.calls) {
      const match = CALL_LEAD.exec(call);
      if (match) ids.push(match[1]);
    }
    return ids;
  }

  let port = null;
  // One event carries every reply (see the page's side).
  const reply = new CustomEvent('kestor-reply');
  let answering = false;
  function answer(text) {
    if (answering) {
      port.dispatchEvent(new CustomEvent('kestor-reply', { detail: text }));
      return;
    }
    answering = true;
    try {
      reply.initCustomEvent('kestor-reply', false, false, text);
      port.dispatchEvent(reply);
    } finally {
      answering = false;
    }
  }
  function delivered(text) {
    answer(typeof text === 'string' ? text : '');
  }
  // Each call of a message that did not reach the native side, or whose
  // reply was lost, rejects with the reason.
  function lost(text, reason) {
    const value = JSON.stringify(reason);
    const lines = errorIds(text).map((id) => id + ' ' + value);
    if (lines.length !== 0) answer(lines.join('\n'));
  }
  function onCall(event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const text = keyed(detail);
    if (text === null) {
      lost(detail, 'a message the bridge did not write');
      return;
    }
    let sent;
    try {
      sent = post(text);
    } catch (e) {
      lost(text, String(e));
      return;
    }
    Promise.resolve(sent).then(delivered, (e) =>
      lost(text, String(e && e.message ? e.message : e)),
    );
  }
  function onPage(event) {
    const target = event.relatedTarget;
    if (port !== null || !target) return;
    port = target;
    window.removeEventListener('kestor-page', onPage, true);
    port.addEventListener('kestor-call', onCall);
    port.dispatchEvent(new Event('kestor-ready'));
  }
  window.addEventListener('kestor-page', onPage, true);
  window.dispatchEvent(new Event('kestor-shell'));
})();
