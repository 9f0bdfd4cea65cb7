// SPDX-License-Identifier: MIT
// Sends link clicks that ask for a new tab (target "_blank"), or that are made
// with Ctrl or Shift held, on web, mail and telephone addresses to the
// desktop's default handler through "plugin:opener|open_url", instead of
// letting them open inside the window. Every other click keeps the engine's
// default behaviour, so a plain click on an ordinary link still navigates.
//
// Injected at document start, after the bridge script and before the page's
// own scripts, into the top-level document only: the bridge exists only
// there, so a frame could not make the call anyway, and its links are left
// to the engine.
(function () {
  'use strict';

  // Our own references, taken before any page script runs.
  const URLCtor = URL;
  const call = Function.prototype.call;
  const composedPath = call.bind(Event.prototype.composedPath);
  const preventDefault = call.bind(Event.prototype.preventDefault);
  const toUpperCase = call.bind(String.prototype.toUpperCase);

  // An anchor's href and target are strings; an SVG anchor's are animated
  // strings whose current value is animVal (not resolved against the base).
  function attributeText(value) {
    if (typeof value === 'string') return value;
    return value && typeof value.animVal === 'string' ? value.animVal : '';
  }

  function linkOf(event) {
    // The composed path goes through open shadow roots, so a click on an
    // element inside a link (or inside a shadow tree inside one) counts.
    const path = composedPath(event);
    for (let i = 0; i < path.length; i++) {
      const name = path[i].nodeName;
      if (typeof name === 'string' && toUpperCase(name) === 'A') return path[i];
    }
    return null;
  }

  function onClick(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    const href = attributeText(link.href);
    if (!href) return;
    if (attributeText(link.target) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;

    let url;
    try {
      url = new URLCtor(href, link.baseURI || document.baseURI);
    } catch (e) {
      return;
    }
    const protocol = url.protocol;
    if (protocol !== 'http:' && protocol !== 'https:' && protocol !== 'mailto:' &&
        protocol !== 'tel:') {
      return;
    }
    const bridge = window.kestor;
    if (!bridge || typeof bridge.invoke !== 'function') return;

    preventDefault(event);
    // Not awaited: the click is consumed whatever the answer, and a refusal
    // stays an unhandled rejection in the page.
    bridge.invoke('plugin:opener|open_url', { url: url.href });
  }

  window.addEventListener('click', onClick);
})();
