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
// Spliced into the bridge script as an expression: no statement may follow
// the function.
(function connect(deliver) {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (
    !webview ||
    typeof webview.postMessage !== 'function' ||
    typeof webview.addEventListener !== 'function'
  ) {
    return null;
  }
  // Bound now, so a page that replaces these later changes nothing.
  const post = webview.postMessage.bind(webview);
  webview.addEventListener('message', (event) => deliver(event.data));
  return (text) => {
    post(text);
  };
})
