// SPDX-License-Identifier: MIT
// The bridge's channel on WebKitGTK (see connect(deliver) in
// shell/bridge/bridge.js). Calls go to the script message handler that the
// window registers with a reply; the promise that postMessage returns settles
// with the native side's reply to that one message, so nothing is delivered
// here.
//
// Spliced into the bridge script as an expression: no statement may follow
// the function.
(function connect() {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kestor;
  if (!handler || typeof handler.postMessage !== 'function') return null;
  // Bound now, so a page that replaces these later changes nothing.
  return handler.postMessage.bind(handler);
})
