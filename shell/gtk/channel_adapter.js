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
// one does. Then:
//   "kestor-call"  (this side)  detail "<message id> <text>"
//   "kestor-reply" (the shell)  detail "<message id> r<reply text>" or
//                               "<message id> e<error text>"
// The shell's world answers each message once.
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
  const indexOf = uncurryThis(String.prototype.indexOf);
  const slice = uncurryThis(String.prototype.slice);
  const charAt = uncurryThis(String.prototype.charAt);
  const page = window;

  const port = document.createTextNode('');
  let ready = false;
  let deliverTo = null;
  // The failure callbacks of the messages not answered yet, by message id.
  const waiting = { __proto__: null };
  let next = 0;

  function onReply(event) {
    const text = detailOf(event);
    if (typeof text !== 'string') return;
    const space = indexOf(text, ' ');
    if (space < 1) return;
    const id = slice(text, 0, space);
    const failed = waiting[id];
    if (failed === undefined) return;
    delete waiting[id];
    if (charAt(text, space + 1) === 'r') {
      if (deliverTo !== null) deliverTo(slice(text, space + 2));
    } else {
      failed(slice(text, space + 2));
    }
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
  function send(text, failed) {
    const id = '' + next++;
    waiting[id] = failed;
    const detail = id + ' ' + text;
    if (sending) {
      dispatch(port, new CustomEventCtor('kestor-call', { __proto__: null, detail }));
      return;
    }
    sending = true;
    try {
      initCustomEvent(call, 'kestor-call', false, false, detail);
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
