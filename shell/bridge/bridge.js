// SPDX-License-Identifier: MIT
// The command bridge's page side. Injected at document start into the
// top-level document of every page of the window, before the page's own
// scripts. It provides window.kestor.invoke(command, args = {}, options) and
// the event helpers under window.kestor.event (see docs/commands/event.md).
//
// Every page is taken for hostile, and may replace any built-in of its world
// before and while it calls. So every built-in this script uses is taken
// here, while it is injected and before any page script has run, and called
// through those references only: no method, getter or species of a
// page-reachable object is looked up while a call is made. The bridge's own
// values live in its own objects, never at an array index where a setter or
// getter of the page's could stand.
//
// The run's key is spliced in by the native side when the window is created.
// On an engine whose channel adds the key outside the page's script world
// (WebKitGTK), this is a stand-in of the same length, and the page's world
// never holds the key. Elsewhere the key lives only in this closure and is
// written into a call's text at the moment the text is posted, never into
// anything a page function is handed. Frames get no copy of this script.
//
// The script knows no engine. The backend's channel adapter is spliced in
// below as an expression, and lives only in this closure too:
//
//   connect(deliver) -> send | null
//     Returns null while the engine's message channel is not there yet (the
//     bridge asks again while calls wait). `deliver(replyText)` hands the
//     bridge a reply from the native side: "<callback id> <JSON value>", or
//     the replies to a batch, one such line each. The bridge settles the
//     calls that hold those ids and ignores any other text, so an adapter may
//     pass on whatever arrives on its channel.
//   send(text)
//     Posts one message: a call, or a batch of the calls made in one task
//     (shell/bridge/batch.hpp). A throw fails the message's calls with its
//     text; a channel that loses a message later answers each of its calls
//     with an error reply itself.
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

  // The built-ins, taken before any page script runs.
  const FunctionProto = Function.prototype;
  const uncurryThis = FunctionProto.bind.bind(FunctionProto.call);
  const applyFn = uncurryThis(FunctionProto.apply);
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getter = (object, name) => uncurryThis(getOwnPropertyDescriptor(object, name).get);
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const getPrototypeOf = Object.getPrototypeOf;
  const objectEntries = Object.entries;
  const ObjectProto = Object.prototype;
  const StringCtor = String;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const getRandomValues = crypto.getRandomValues.bind(crypto);
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const setTimeoutFn = window.setTimeout.bind(window);
  const queueMicrotaskFn = window.queueMicrotask.bind(window);
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const MapProto = Map.prototype;
  const mapGet = uncurryThis(MapProto.get);
  const mapSet = uncurryThis(MapProto.set);
  const mapHas = uncurryThis(MapProto.has);
  const mapDelete = uncurryThis(MapProto.delete);
  const mapForEach = uncurryThis(MapProto.forEach);
  const U8 = Uint8Array;
  const U8Proto = Uint8Array.prototype;
  const U32 = Uint32Array;
  const AB = ArrayBuffer;
  const ABProto = ArrayBuffer.prototype;
  const TypedArrayProto = getPrototypeOf(U8Proto);
  const typedArrayTag = getter(TypedArrayProto, Symbol.toStringTag);
  const typedBuffer = getter(TypedArrayProto, 'buffer');
  const typedOffset = getter(TypedArrayProto, 'byteOffset');
  const typedByteLength = getter(TypedArrayProto, 'byteLength');
  const typedLength = getter(TypedArrayProto, 'length');
  const viewBuffer = getter(DataView.prototype, 'buffer');
  const viewOffset = getter(DataView.prototype, 'byteOffset');
  const viewByteLength = getter(DataView.prototype, 'byteLength');
  const HeadersProto = typeof Headers === 'function' ? Headers.prototype : null;
  const headersForEach = HeadersProto ? uncurryThis(HeadersProto.forEach) : null;
  const indexOf = uncurryThis(String.prototype.indexOf);
  const slice = uncurryThis(String.prototype.slice);
  const fromCharCode = String.fromCharCode;
  const decoder = new TextDecoder();
  const decode = uncurryThis(TextDecoder.prototype.decode);

  // `value instanceof C` for C's prototype `proto`, without asking C.
  function isInstance(value, proto) {
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
    for (let p = getPrototypeOf(value); p !== null; p = getPrototypeOf(p)) {
      if (p === proto) return true;
    }
    return false;
  }
  const dataProperty = (value) => ({
    __proto__: null,
    value,
    writable: true,
    enumerable: true,
    configurable: true,
  });

  const connect = __KESTOR_CHANNEL__;

  const KEY = '__KESTOR_RUN_KEY__';
  // What every call's envelope starts with.
  const LEAD = '{"k":"' + KEY + '",';
  // The native side's limit on a call's body in bytes, spliced in like the
  // key. A body longer than this in code units is over it in bytes too, so it
  // is refused here without crossing to the native side at all; the native
  // side checks every body itself.
  const MAX_BODY = Number('__KESTOR_MAX_BODY__');

  // Text as UTF-8 can carry it: lone surrogates become U+FFFD. The text is
  // read by its code units, without calls.
  function wellFormed(value) {
    const text = StringCtor(value);
    let out = null;
    let from = 0;
    for (let i = 0; i < text.length; i++) {
      const unit = text[i];
      if (unit < '\uD800' || unit > '\uDFFF') continue;
      if (unit <= '\uDBFF' && i + 1 < text.length) {
        const next = text[i + 1];
        if (next >= '\uDC00' && next <= '\uDFFF') {
          i++;
          continue;
        }
      }
      out = (out === null ? '' : out) + slice(text, from, i) + '\uFFFD';
      from = i + 1;
    }
    return out === null ? text : out + slice(text, from);
  }

  // Objects carrying this method are replaced by its result before encoding.
  const TO_IPC = Symbol.for('kestor.toIpc');

  let post = null;
  function channel() {
    if (!post) post = connect(settle) || null;
    return post;
  }
  channel();

  // The calls waiting for their reply, by callback id. An object without a
  // prototype, read and written by key: a call's way there and back makes no
  // calls of built-ins.
  const callbacks = { __proto__: null };
  // Random 32-bit callback ids, drawn from the random source a batch at a
  // time: one draw per call costs more than the rest of the call's page side.
  const pool = new U32(512);
  let pooled = 0;
  function randomId() {
    if (pooled === 0) {
      getRandomValues(pool);
      pooled = 512;
    }
    return pool[--pooled];
  }
  let freshSuccess = 0;
  let freshError = 0;
  function freshIds() {
    do {
      freshSuccess = randomId();
      freshError = randomId();
    } while (
      freshSuccess === freshError ||
      freshSuccess in callbacks ||
      freshError in callbacks
    );
  }

  // Byte arrays inside the arguments become arrays of numbers, written by
  // the typed array itself: given to JSON.stringify as arrays, each byte
  // would cost a call of the replacer. Each byte array is first encoded as a
  // marker holding a token drawn for this document, which no page knows, and
  // each marker is then replaced by the numbers.
  const token = new U32(4);
  getRandomValues(token);
  const MARK = '\u0001' + token[0] + '.' + token[1] + '.' + token[2] + '.' + token[3] + ':';
  function replaceAll(text, find, replacement) {
    let out = '';
    let from = 0;
    for (let at = indexOf(text, find, 0); at !== -1; at = indexOf(text, find, from)) {
      out += slice(text, from, at) + replacement;
      from = at + find.length;
    }
    return from === 0 ? text : out + slice(text, from);
  }
  // "[1,22,255]": the text is written as character codes into one buffer,
  // which is much faster than making a string of each number.
  function bytesJson(bytes) {
    const count = typedLength(bytes);
    const buffer = new AB(count * 4 + 2);
    const out = new U8(buffer);
    let n = 0;
    out[n++] = 91;
    for (let i = 0; i < count; i++) {
      if (i !== 0) out[n++] = 44;
      const b = bytes[i];
      if (b >= 100) out[n++] = 48 + ((b / 100) | 0);
      if (b >= 10) out[n++] = 48 + (((b / 10) | 0) % 10);
      out[n++] = 48 + (b % 10);
    }
    out[n++] = 93;
    return decode(decoder, new U8(buffer, 0, n));
  }
  function mapObject(map) {
    const out = {};
    mapForEach(map, (value, key) => defineProperty(out, key, dataProperty(value)));
    return out;
  }
  function encodeArgs(args) {
    const blobs = [];
    let blobCount = 0;
    const body = stringify(args, function (key, value) {
      const original = this[key];
      if (original !== null && typeof original === 'object') {
        if (typeof original[TO_IPC] === 'function') return original[TO_IPC]();
        if (isInstance(original, MapProto)) return mapObject(original);
        const buffer = isInstance(original, ABProto);
        if (buffer || isInstance(original, U8Proto)) {
          defineProperty(blobs, blobCount, dataProperty(buffer ? new U8(original) : original));
          return MARK + blobCount++;
        }
      }
      return value;
    });
    let out = body;
    for (let i = 0; i < blobCount; i++) {
      out = replaceAll(out, stringify(MARK + i), bytesJson(blobs[i]));
    }
    return out;
  }

  // The message channel carries text, so bytes travel as a binary string:
  // one character per byte, code points 0 to 255.
  function binaryString(bytes) {
    const buffer = typedBuffer(bytes);
    const offset = typedOffset(bytes);
    const count = typedLength(bytes);
    let out = '';
    for (let i = 0; i < count; i += 0x8000) {
      const chunk = count - i < 0x8000 ? count - i : 0x8000;
      out += applyFn(fromCharCode, null, new U8(buffer, offset + i, chunk));
    }
    return out;
  }

  // An object whose members are all primitives needs no conversion, and
  // JSON.stringify is much faster without a replacer.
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
    if (isInstance(args, ABProto)) return new U8(args);
    if (isView(args)) {
      if (typedArrayTag(args) !== undefined) {
        return new U8(typedBuffer(args), typedOffset(args), typedByteLength(args));
      }
      return new U8(viewBuffer(args), viewOffset(args), viewByteLength(args));
    }
    if (isArray(args)) {
      const count = args.length;
      const out = new U8(count);
      for (let i = 0; i < count; i++) out[i] = args[i];
      return out;
    }
    return null;
  }

  // One reply, "<callback id> <JSON value>"; its id is read digit by digit.
  function settleOne(reply) {
    let id = 0;
    let at = 0;
    for (; at < reply.length && at < 11; at++) {
      const c = reply[at];
      if (c < '0' || c > '9') break;
      id = id * 10 + (c - 0);
    }
    if (at === 0 || reply[at] !== ' ') return;
    const entry = callbacks[id];
    if (entry === undefined) return;
    delete callbacks[entry.success];
    delete callbacks[entry.error];
    let value;
    try {
      value = parse(slice(reply, at + 1));
    } catch (e) {
      // JSON.parse throws a SyntaxError of this world: its message is its
      // own, and nothing of the page's is asked to turn it into text.
      entry.reject('SyntaxError: ' + e.message);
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
    for (let end = indexOf(reply, '\n', 0); end !== -1; end = indexOf(reply, '\n', start)) {
      settleOne(slice(reply, start, end));
      start = end + 1;
    }
    settleOne(start === 0 ? reply : slice(reply, start));
  }

  // Calls wait and travel as a chain: each call's `next` is the one made
  // after it. The bridge's own objects hold every link, so no array and no
  // setter or getter of the page's is involved.
  function failAll(first, count, text) {
    for (let call = first, i = 0; i < count; i++, call = call.next) call.fail(text);
  }

  // Posts `count` calls from `first` on as one message: one alone as it is,
  // several as a batch. The key goes into the text here, which goes to the
  // channel alone.
  function send(first, count) {
    let text;
    if (count === 1) {
      text = LEAD + first.tail;
    } else {
      let lengths = '';
      let body = '';
      for (let call = first, i = 0; i < count; i++, call = call.next) {
        const tail = call.tail;
        lengths += (i === 0 ? '' : ',') + (LEAD.length + tail.length);
        body += LEAD + tail;
      }
      text = '{"k":"' + KEY + '","n":[' + lengths + ']}\n' + body;
    }
    try {
      post(text);
    } catch (e) {
      failAll(first, count, StringCtor(e));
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
  let queueFirst = null;
  let queueLast = null;
  let queued = 0;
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
    if (queued === 0) return;
    let call = queueFirst;
    const total = queued;
    queueFirst = queueLast = null;
    queued = 0;
    let groupFirst = null;
    let count = 0;
    let units = 0;
    for (let i = 0; i < total; i++) {
      const next = call.next;
      const length = LEAD.length + call.tail.length;
      if (count !== 0 && (length > ALONE || units + length > MAX_BODY || count === BATCH_CALLS)) {
        send(groupFirst, count);
        count = 0;
        units = 0;
      }
      if (count === 0) groupFirst = call;
      count++;
      units += length;
      if (length > ALONE) {
        send(groupFirst, count);
        count = 0;
        units = 0;
      }
      call = next;
    }
    if (count !== 0) send(groupFirst, count);
  }

  // The header object of a call's options: names and values are text, like
  // those of a web request.
  function headerText(headers) {
    const out = { __proto__: null };
    if (HeadersProto !== null && isInstance(headers, HeadersProto)) {
      headersForEach(headers, (value, name) => {
        out[wellFormed(name)] = wellFormed(value);
      });
    } else {
      const entries = objectEntries(headers);
      for (let i = 0; i < entries.length; i++) {
        const entry = entries[i];
        out[wellFormed(entry[0])] = wellFormed(entry[1]);
      }
    }
    return stringify(out);
  }

  // A command name as its envelope holds it. A page calls few names, many
  // times: the texts of the latest ones are kept.
  let commandTexts = { __proto__: null };
  let commandCount = 0;
  function commandJson(command) {
    if (typeof command !== 'string') return stringify(wellFormed(command));
    let text = commandTexts[command];
    if (text === undefined) {
      if (commandCount === 64) {
        commandTexts = { __proto__: null };
        commandCount = 0;
      }
      text = stringify(wellFormed(command));
      commandTexts[command] = text;
      commandCount++;
    }
    return text;
  }

  // Makes one call; `resolve` and `reject` settle it.
  function call(command, args, options, resolve, reject) {
    freshIds();
    const success = freshSuccess;
    const error = freshError;
    const entry = { success, error, resolve, reject };
    callbacks[success] = entry;
    callbacks[error] = entry;
    const fail = (text) => {
      delete callbacks[success];
      delete callbacks[error];
      reject(text);
    };

    let tail;
    try {
      const headers = options && options.headers;
      const headerJson = headers ? headerText(headers) : '{}';
      const bytes = asBytes(args);
      let body;
      let size = 0;
      if (bytes) {
        size = typedLength(bytes);
        body = size > MAX_BODY ? null : binaryString(bytes);
      } else {
        body = plain(args) ? stringify(args) : encodeArgs(args);
        if (body === undefined) body = 'null';
        size = body.length;
      }
      if (body === null || size > MAX_BODY) {
        fail('Command ' + wellFormed(command) + ' has a body of ' + (bytes ? '' : 'at least ') +
             size + ' bytes, over the limit of ' + MAX_BODY + ' bytes');
        return;
      }
      // The callback ids follow the key, so that the native side can still
      // answer a call whose other fields it cannot read.
      tail =
        '"s":' + success + ',"e":' + error + ',"c":' + commandJson(command) + ',"h":' +
        headerJson + (bytes ? ',"b":1}\n' : '}\n') + body;
    } catch (e) {
      fail(StringCtor(e && e.message ? e.message : e));
      return;
    }
    const pending = { tail, fail, next: null };
    if (scheduled || queued !== 0 || !channel()) {
      if (queueLast === null) queueFirst = pending;
      else queueLast.next = pending;
      queueLast = pending;
      queued++;
      if (queued === BATCH_CALLS && post) sendQueued();
    } else {
      // The first call of a task goes at once: a call alone waits for
      // nothing.
      send(pending, 1);
    }
    if (!scheduled) {
      scheduled = true;
      queueMicrotaskFn(flush);
    }
  }

  function invoke(command, args = {}, options) {
    return new PromiseCtor((resolve, reject) => call(command, args, options, resolve, reject));
  }

  // Page-side event handlers, by the callback id under which the native side
  // delivers to them: it evaluates kestor.event._deliver(id, event) in this
  // document. Listeners die with the page, on both sides.
  const handlers = new MapCtor();
  const handlerId = new U32(1);
  function callback(fn, once = false) {
    if (typeof fn !== 'function') throw new TypeError('an event handler must be a function');
    do {
      getRandomValues(handlerId);
    } while (mapHas(handlers, handlerId[0]) || handlerId[0] in callbacks);
    mapSet(handlers, handlerId[0], { fn, once: !!once });
    return handlerId[0];
  }

  function deliver(id, event) {
    const entry = mapGet(handlers, id);
    if (!entry) return;
    if (entry.once) mapDelete(handlers, id);
    // Run from a microtask of its own, still before anything else the page
    // does: an exception then leaves the page's handler straight for the
    // page's error listeners, with its message, file and line. Caught here
    // and thrown again, it would come from this script, which the engine
    // treats as foreign and reports as "Script error." without details.
    const fn = entry.fn;
    queueMicrotaskFn(() => fn(event));
  }

  // Listens through the native side; `listening(unlisten)` gets the
  // function that stops listening (and returns the unlisten call's promise).
  // options.target: a window or web view label.
  function startListening(event, handler, options, listening, failed) {
    const id = callback(handler);
    const target = options ? options.target : undefined;
    const args =
      target !== undefined && target !== null
        ? { event, handler: id, target }
        : { event, handler: id };
    call(
      'plugin:event|listen',
      args,
      undefined,
      (eventId) =>
        listening(() => {
          mapDelete(handlers, id);
          return invoke('plugin:event|unlisten', { event, eventId });
        }),
      (e) => {
        mapDelete(handlers, id);
        failed(e);
      },
    );
  }

  function listen(event, handler, options) {
    return new PromiseCtor((resolve, reject) =>
      startListening(event, handler, options, resolve, reject),
    );
  }

  // Like listen, for the first event only.
  function once(event, handler, options) {
    let fired = false;
    let stop = null;
    const first = (e) => {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(e);
    };
    return new PromiseCtor((resolve, reject) =>
      startListening(
        event,
        first,
        options,
        (unlisten) => {
          stop = unlisten;
          // The event may have come before the listen call's reply.
          if (fired) stop();
          resolve(stop);
        },
        reject,
      ),
    );
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload });
  }

  const eventApi = freeze({ listen, once, emit, emitTo, callback, _deliver: deliver });

  defineProperty(window, 'kestor', {
    __proto__: null,
    value: freeze({ invoke, TO_IPC, event: eventApi }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
