// SPDX-License-Identifier: MIT
// The bridge's channel on WebKitGTK, page side (see connect(deliver) in
// shell/bridge/bridge.js). The engine's message handler and the run's key
// live in a script world of the shell's own (shell/gtk/channel_world.js):
// no script of the page's world, nor of any frame, can reach either. The two
// worlds share the document's nodes, and talk through events on a node that
// is in no document and that only they hold.
//
// At injection this side makes that node and names it to the shell's world
// in a "kestor-page" event on the window (the event's relatedTarget); the
// shell's world, whichever of the two scripts the engine runs first, asks
// for it with a "kestor-shell" event and answers "kestor-ready" on the node.
// Both scripts run before any page script, and the exchange is over before
// one does. Then each message goes as the detail of a "kestor-call" event on
// the node, and the native side's reply to it (or an error reply for each of
// its calls, when the channel loses it) comes back as the detail of a
// "kestor-reply" event.
//
// Spliced into the bridge script as an expression, evaluated while the
// bridge is injected: everything it uses is taken then.
(function () {
  'use strict';
  const uncurryThis = Function.prototype.bind.bind(Function.prototype.call);
  const EventTargetProto = EventTarget.prototype;
  const addListener = uncurryThis(EventTargetProto.addEventListener);
  const removeListener = uncurryThis(EventTargetProto.removeEventListener);
  const dispatch = uncurryThis(EventTargetProto.dispatchEvent);
  const detailOf = uncurryThis(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
  const CustomEventCtor = CustomEvent;
  const initCustomEvent = uncurryThis(CustomEvent.prototype.initCustomEvent);
  const MouseEventCtor = MouseEvent;
  const page = window;

  const port = document.createTextNode('');
  let ready = false;
  let deliverTo = null;

  function onReply(event) {
    if (deliverTo !== null) deliverTo(detailOf(event));
  }
  function name() {
    dispatch(page, new MouseEventCtor('kestor-page', { __proto__: null, relatedTarget: port }));
  }
  function onReady() {
    if (ready) return;
    ready = true;
    removeListener(page, 'kestor-shell', name, true);
  }
  addListener(port, 'kestor-reply', onReply);
  addListener(port, 'kestor-ready', onReady);
  addListener(page, 'kestor-shell', name, true);
  name();

  // One event carries every call, given its detail anew each time: an event
  // made for each call would cost each world a wrapper of its own. A call
  // made while that event is on its way gets an event of its own.
  const call = new CustomEventCtor('kestor-call');
  let sending = false;
  function send(text) {
    if (sending) {
      dispatch(port, new CustomEventCtor('kestor-call', { __proto__: null, detail: text }));
      return;
    }
    sending = true;
    try {
      initCustomEvent(call, 'kestor-call', false, false, text);
      dispatch(port, call);
    } finally {
      sending = false;
    }
  }
  return function connect(deliver) {
    if (!ready) return null;
    deliverTo = deliver;
    return send;
  };
})()
