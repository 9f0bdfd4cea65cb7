// SPDX-License-Identifier: MIT
// The command bridge's page side. Injected at document start into the
// top-level document of every page of the window, before the page's own
// scripts. It provides window.kestor.invoke(command, args = {}, options) and
// the event helpers under window.kestor.event (see docs/commands/event.md).
//
// The run's key is spliced in by the native side when the window is created.
// It lives only in this closure: frames get no copy of this script, so a call
// posted from a frame carries no key and is dropped.
//
// The script knows no engine. The backend's channel adapter is spliced in
// below as a function expression, and lives only in this closure too:
//
//   connect(deliver) -> send | null
//     Returns null while the engine's message channel is not there yet (the
//     bridge asks again while calls wait). `deliver(replyText)` hands the
//     bridge a reply from the native side: "<callback id> <JSON value>", or
//     the replies to a batch, one such line each. The bridge settles the
//     calls that hold those ids and ignores any other text, so an adapter may
//     pass on whatever arrives on its channel.
//   send(text) -> Promise<replyText> | undefined
//     Posts one message: a call, or a batch of the calls made in one task
//     (shell/bridge/batch.hpp). An engine that answers each message itself returns a
//     promise of the reply text; an engine that posts replies back to the
//     document returns nothing and delivers them. A throw or a rejected
//     promise fails the call with its text.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'kestor')) return;
  // Only the top-level document gets the bridge, on every engine, even one
  // that runs this script in frames as well.
  if (window.top !== window) return;
  // Nor does a popup, nor a document that begins blank: what an opener
  // writes into its popup, whatever frame opened it. An engine may run the
  // opener's scripts there and carry its calls as the opener's, and may run
  // them only once the opener has written into it.
  if (window.opener) return;
  const where = window.location;
  if (where && where.href === 'about:blank') return;

  const connect = __KESTOR_CHANNEL__;

  const KEY = '__KESTOR_RUN_KEY__';
  // The native side's limit on a call's body in bytes, spliced in like the
  // key. A body longer than this in code units is over it in bytes too, so it
  // is refused here without crossing to the native side at all; the native
  // side checks every body itself.
  const MAX_BODY = Number('__KESTOR_MAX_BODY__');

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
  const queueMicrotaskFn = window.queueMicrotask.bind(window);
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
    if (!post) post = connect(settle) || null;
    return post;
  }
  channel();

  const callbacks = new MapCtor();
  // Random 32-bit callback ids, drawn from the random source a batch at a
  // time: one draw per call costs more than the rest of the call's page side.
  const pool = new Uint32Array(512);
  let pooled = 0;
  function randomId() {
    if (pooled === 0) {
      getRandomValues(pool);
      pooled = pool.length;
    }
    return pool[--pooled];
  }
  function freshIds() {
    let success;
    let error;
    do {
      success = randomId();
      error = randomId();
    } while (success === error || callbacks.has(success) || callbacks.has(error));
    return [success, error];
  }

  // Byte arrays inside the arguments become arrays of numbers, written by
  // the typed array itself: given to JSON.stringify as arrays, each byte
  // would cost a call of the replacer. Each byte array is first encoded as a
  // marker holding the run's key, which no page knows, and each marker is
  // then replaced by the numbers.
  const MARK = '\u0001' + KEY + ':';
  const splitText = String.prototype.split;
  const joinArray = Array.prototype.join;
  const decoder = new TextDecoder();
  const decode = TextDecoder.prototype.decode;
  // "[1,22,255]": the text is written as character codes into one buffer,
  // which is much faster than making a string of each number.
  function bytesJson(bytes) {
    const out = new U8(bytes.length * 4 + 2);
    let n = 0;
    out[n++] = 91;
    for (let i = 0; i < bytes.length; i++) {
      if (i !== 0) out[n++] = 44;
      const b = bytes[i];
      if (b >= 100) out[n++] = 48 + ((b / 100) | 0);
      if (b >= 10) out[n++] = 48 + (((b / 10) | 0) % 10);
      out[n++] = 48 + (b % 10);
    }
    out[n++] = 93;
    return decode.call(decoder, out.subarray(0, n));
  }
  function encodeArgs(args) {
    const blobs = [];
    const body = stringify(args, function (key, value) {
      const original = this[key];
      if (original !== null && typeof original === 'object') {
        if (typeof original[TO_IPC] === 'function') return original[TO_IPC]();
        if (original instanceof MapCtor) return fromEntries(original);
        if (original instanceof AB || original instanceof U8) {
          blobs.push(original instanceof AB ? new U8(original) : original);
          return MARK + (blobs.length - 1);
        }
      }
      return value;
    });
    let out = body;
    for (let i = 0; i < blobs.length; i++) {
      out = joinArray.call(splitText.call(out, stringify(MARK + i)), bytesJson(blobs[i]));
    }
    return out;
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

  // An object whose members are all primitives needs no conversion, and
  // JSON.stringify is much faster without a replacer.
  const getPrototypeOf = Object.getPrototypeOf;
  const ObjectProto = Object.prototype;
  function plain(args) {
    if (args === null || typeof args !== 'object') return true;
    if (getPrototypeOf(args) !== ObjectProto || typeof args[TO_IPC] === 'function') return false;
    for (const key in args) {
      const value = args[key];
      if (value !== null && typeof value === 'object') return false;
    }
    return true;
  }

  function asBytes(args) {
    if (args instanceof AB) return new U8(args);
    if (isView(args)) return new U8(args.buffer, args.byteOffset, args.byteLength);
    if (isArray(args)) return U8.from(args);
    return null;
  }

  // One reply, "<callback id> <JSON value>".
  function settleOne(reply) {
    const space = reply.indexOf(' ');
    if (space < 1) return;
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

  // The replies to a batch come as one text, one reply a line (JSON text
  // holds no raw newline).
  function settle(reply) {
    if (typeof reply !== 'string') return;
    let start = 0;
    for (let end = reply.indexOf('\n'); end !== -1; end = reply.indexOf('\n', start)) {
      settleOne(reply.slice(start, end));
      start = end + 1;
    }
    settleOne(start === 0 ? reply : reply.slice(start));
  }

  function failAll(calls, text) {
    for (let i = 0; i < calls.length; i++) calls[i].fail(text);
  }

  // Posts calls as one message: alone as they are, several as a batch.
  function send(calls) {
    let text;
    if (calls.length === 1) {
      text = calls[0].text;
    } else {
      const lengths = new Array(calls.length);
      const texts = new Array(calls.length);
      for (let i = 0; i < calls.length; i++) {
        texts[i] = calls[i].text;
        lengths[i] = texts[i].length;
      }
      text = '{"k":"' + KEY + '","n":[' + joinArray.call(lengths, ',') + ']}\n' +
        joinArray.call(texts, '');
    }
    let sent;
    try {
      sent = post(text);
    } catch (e) {
      failAll(calls, String(e));
      return;
    }
    if (sent && typeof sent.then === 'function') {
      sent.then(settle, (e) => failAll(calls, String(e && e.message ? e.message : e)));
    }
  }

  // Calls made in the same task travel together: the first goes at once and
  // queues a microtask that posts the others, in call order, in as few
  // messages as the limits allow. A call longer than the native side's lead (64 KiB code
  // units) travels alone; a batch holds at most MAX_BODY code units of calls
  // and BATCH_CALLS calls (the native side takes up to 4096). A batch that
  // fills goes at once, so that the native side answers it while the page
  // is still making the task's other calls. Calls made before the channel is
  // available wait here too.
  const ALONE = 64 * 1024;
  const BATCH_CALLS = 512;
  const queue = [];
  let scheduled = false;
  function flush() {
    scheduled = false;
    if (!channel()) {
      scheduled = true;
      setTimeoutFn(flush, 50);
      return;
    }
    sendQueued();
  }
  function sendQueued() {
    if (queue.length === 0) return;
    const calls = queue.splice(0, queue.length);
    let group = [];
    let units = 0;
    for (let i = 0; i < calls.length; i++) {
      const call = calls[i];
      const length = call.text.length;
      if (
        group.length !== 0 &&
        (length > ALONE || units + length > MAX_BODY || group.length === BATCH_CALLS)
      ) {
        send(group);
        group = [];
        units = 0;
      }
      group.push(call);
      units += length;
      if (length > ALONE) {
        send(group);
        group = [];
        units = 0;
      }
    }
    if (group.length !== 0) send(group);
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
        const headers = options && options.headers;
        let headerText = '{}';
        if (headers) {
          const entries =
            headers instanceof Headers ? arrayFrom(headers.entries()) : objectEntries(headers);
          // Header names and values are text, like those of a web request.
          const headerObject = {};
          for (const [name, value] of entries) headerObject[wellFormed(name)] = wellFormed(value);
          headerText = stringify(headerObject);
        }
        const bytes = asBytes(args);
        let body;
        if (bytes) {
          body = bytes.length > MAX_BODY ? null : binaryString(bytes);
        } else {
          body = plain(args) ? stringify(args) : encodeArgs(args);
          if (body === undefined) body = 'null';
        }
        if (body === null || body.length > MAX_BODY) {
          fail('Command ' + wellFormed(command) + ' has a body of ' + (bytes ? '' : 'at least ') +
               (bytes ? bytes.length : body.length) + ' bytes, over the limit of ' + MAX_BODY +
               ' bytes');
          return;
        }
        // The key and the callback ids lead, so that the native side can
        // still answer a call whose other fields it cannot read.
        text =
          '{"k":"' + KEY + '","s":' + success + ',"e":' + error + ',"c":' +
          stringify(wellFormed(command)) + ',"h":' + headerText +
          (bytes ? ',"b":1}\n' : '}\n') + body;
      } catch (e) {
        fail(String(e && e.message ? e.message : e));
        return;
      }
      const call = { text, fail };
      if (scheduled || queue.length !== 0 || !channel()) {
        queue.push(call);
        if (queue.length === BATCH_CALLS && post) sendQueued();
      } else {
        // The first call of a task goes at once: a call alone waits for
        // nothing.
        send([call]);
      }
      if (!scheduled) {
        scheduled = true;
        queueMicrotaskFn(flush);
      }
    });
  }

  // Page-side event handlers, by the callback id under which the native side
  // delivers to them: it evaluates kestor.event._deliver(id, event) in this
  // document. Listeners die with the page, on both sides.
  const handlers = new MapCtor();
  const handlerId = new Uint32Array(1);
  function callback(fn, once = false) {
    if (typeof fn !== 'function') throw new TypeError('an event handler must be a function');
    do {
      getRandomValues(handlerId);
    } while (handlers.has(handlerId[0]) || callbacks.has(handlerId[0]));
    handlers.set(handlerId[0], { fn, once: !!once });
    return handlerId[0];
  }

  function deliver(id, event) {
    const entry = handlers.get(id);
    if (!entry) return;
    if (entry.once) handlers.delete(id);
    // Run from a microtask of its own, still before anything else the page
    // does: an exception then leaves the page's handler straight for the
    // page's error listeners, with its message, file and line. Caught here
    // and thrown again, it would come from this script, which the engine
    // treats as foreign and reports as "Script error." without details.
    const fn = entry.fn;
    queueMicrotaskFn(() => fn(event));
  }

  // Resolves with a function that stops listening (and returns the
  // unlisten call's promise). options.target: a window or web view label.
  async function listen(event, handler, options) {
    const id = callback(handler);
    const args = { event, handler: id };
    if (options && options.target !== undefined && options.target !== null) {
      args.target = options.target;
    }
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', args);
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return () => {
      handlers.delete(id);
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  // Like listen, for the first event only.
  async function once(event, handler, options) {
    let fired = false;
    let stop = null;
    stop = await listen(
      event,
      (e) => {
        if (fired) return;
        fired = true;
        if (stop) stop();
        handler(e);
      },
      options,
    );
    // The event may have come before the listen call's reply.
    if (fired) stop();
    return stop;
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload });
  }

  const eventApi = Object.freeze({ listen, once, emit, emitTo, callback, _deliver: deliver });

  Object.defineProperty(window, 'kestor', {
    value: Object.freeze({ invoke, TO_IPC, event: eventApi }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
