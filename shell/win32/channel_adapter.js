// SPDX-License-Identifier: MIT
// The bridge's channel on WebView2 (see connect(deliver) in
// shell/bridge/bridge.js). A call is posted with
// window.chrome.webview.postMessage; the native side reads it with
// ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson, where a NUL
// of a bytes body is escaped, and answers with
// ICoreWebView2::PostWebMessageAsString, which reaches the top-level document
// as a "message" event on window.chrome.webview. WebView2 has no reply to a
// message of its own: each reply leads with the callback id the call's
// envelope carries, and the bridge matches it to its call.
//
// Spliced into the bridge script as an expression, evaluated while the
// bridge is injected: everything it uses is taken then.
(function () {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (
    !webview ||
    typeof webview.postMessage !== 'function' ||
    typeof webview.addEventListener !== 'function'
  ) {
    return () => null;
  }
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  // A reply is the event's data, read through the engine's own getter.
  const dataDescriptor =
    typeof MessageEvent === 'function'
      ? Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data')
      : undefined;
  const dataOf =
    dataDescriptor && dataDescriptor.get
      ? Function.prototype.call.bind(dataDescriptor.get)
      : (event) => event.data;
  let deliverTo = null;
  listen('message', (event) => {
    if (deliverTo !== null) deliverTo(dataOf(event));
  });
  // The engine reports no lost message: a post that fails throws.
  const send = (text) => {
    post(text);
  };
  return function connect(deliver) {
    deliverTo = deliver;
    return send;
  };
})()
