// SPDX-License-Identifier: MIT
// The command bridge's page side. Injected at document start into the
// top-level document of every page of the window, before the page's own
// scripts. It provides window.kestor.invoke(command, args = {}, options).
//
// The run's key is spliced in by the native side when the window is created.
// It lives only in this closure: frames get no copy of this script, so a call
// posted from a frame carries no key and is dropped.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'kestor')) return;

  const KEY = '__KESTOR_RUN_KEY__';

  // Keep our own references, so a page that replaces these later changes
  // nothing for the bridge.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const getRandomValues = crypto.getRandomValues.bind(crypto);
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const setTimeoutFn = window.setTimeout.bind(window);
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const U8 = Uint8Array;
  const AB = ArrayBuffer;

  // Text as UTF-8 can carry it: lone surrogates become U+FFFD.
  const loneSurrogates = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const replaceText = String.prototype.replace;
  function wellFormed(value) {
    return replaceText.call(String(value), loneSurrogates, '\uFFFD');
  }
  const objectEntries = Object.entries;

  // Objects carrying this method are replaced by its result before encoding.
  const TO_IPC = Symbol.for('kestor.toIpc');

  let post = null;
  function channel() {
    if (post) return post;
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.kestor;
    if (handler && typeof handler.postMessage === 'function') {
      post = handler.postMessage.bind(handler);
    }
    return post;
  }
  channel();

  const callbacks = new MapCtor();
  const ids = new Uint32Array(2);
  function freshIds() {
    do {
      getRandomValues(ids);
    } while (ids[0] === ids[1] || callbacks.has(ids[0]) || callbacks.has(ids[1]));
    return [ids[0], ids[1]];
  }

  function replacer(key, value) {
    const original = this[key];
    if (original !== null && typeof original === 'object') {
      if (typeof original[TO_IPC] === 'function') return original[TO_IPC]();
      if (original instanceof MapCtor) return fromEntries(original);
      if (original instanceof AB) return arrayFrom(new U8(original));
      if (original instanceof U8) return arrayFrom(original);
    }
    return value;
  }

  // The message channel carries text, so bytes travel as a binary string:
  // one character per byte, code points 0 to 255.
  const fromCharCode = String.fromCharCode;
  function binaryString(bytes) {
    let out = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      out += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return out;
  }

  function asBytes(args) {
    if (args instanceof AB) return new U8(args);
    if (isView(args)) return new U8(args.buffer, args.byteOffset, args.byteLength);
    if (isArray(args)) return U8.from(args);
    return null;
  }

  function settle(reply) {
    if (typeof reply !== 'string') return;
    const space = reply.indexOf(' ');
    const id = +reply.slice(0, space);
    const entry = callbacks.get(id);
    if (!entry) return;
    callbacks.delete(entry.success);
    callbacks.delete(entry.error);
    let value;
    try {
      value = parse(reply.slice(space + 1));
    } catch (e) {
      entry.reject(String(e));
      return;
    }
    if (id === entry.success) entry.resolve(value);
    else entry.reject(value);
  }

  function send(call) {
    let sent;
    try {
      sent = post(call.text);
    } catch (e) {
      call.fail(String(e));
      return;
    }
    if (sent && typeof sent.then === 'function') {
      sent.then(settle, (e) => call.fail(String(e && e.message ? e.message : e)));
    }
  }

  // Calls made before the channel is available wait here, in call order.
  const queue = [];
  let polling = false;
  function flush() {
    polling = false;
    if (!channel()) {
      polling = true;
      setTimeoutFn(flush, 50);
      return;
    }
    while (queue.length) send(queue.shift());
  }

  function invoke(command, args = {}, options) {
    return new PromiseCtor((resolve, reject) => {
      const [success, error] = freshIds();
      const entry = { success, error, resolve, reject };
      callbacks.set(success, entry);
      callbacks.set(error, entry);
      const fail = (text) => {
        callbacks.delete(success);
        callbacks.delete(error);
        reject(text);
      };

      let text;
      try {
        const headers = (options && options.headers) || {};
        const entries =
          headers instanceof Headers ? arrayFrom(headers.entries()) : objectEntries(headers);
        // Header names and values are text, like those of a web request.
        const headerObject = {};
        for (const [name, value] of entries) headerObject[wellFormed(name)] = wellFormed(value);
        const bytes = asBytes(args);
        let body;
        if (bytes) {
          body = binaryString(bytes);
        } else {
          body = stringify(args, replacer);
          if (body === undefined) body = 'null';
        }
        // The key and the callback ids lead, so that the native side can
        // still answer a call whose other fields it cannot read.
        text =
          '{"k":"' + KEY + '","s":' + success + ',"e":' + error + ',"c":' +
          stringify(wellFormed(command)) + ',"h":' + stringify(headerObject) +
          (bytes ? ',"b":1}\n' : '}\n') + body;
      } catch (e) {
        fail(String(e && e.message ? e.message : e));
        return;
      }
      const call = { text, fail };
      if (queue.length === 0 && channel()) {
        send(call);
      } else {
        queue.push(call);
        if (!polling) {
          polling = true;
          setTimeoutFn(flush, 50);
        }
      }
    });
  }

  Object.defineProperty(window, 'kestor', {
    value: Object.freeze({ invoke, TO_IPC }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
