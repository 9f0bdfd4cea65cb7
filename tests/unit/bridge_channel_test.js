// SPDX-License-Identifier: MIT
// Drives the bridge script with one backend's channel adapter over a fake of
// that engine's message channel, in a fresh script context per case:
//
//   node bridge_channel_test.js BRIDGE_JS ADAPTER_JS gtk|win32
//
// The script is put together as the program does it: the run key, the body
// limit and the adapter spliced in. The fake native side answers as the
// dispatcher does, "<callback id> <JSON>", when a case tells it to.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { webcrypto } = require('node:crypto');

const [bridgePath, adapterPath, kind] = process.argv.slice(2);
if (!bridgePath || !adapterPath || !['gtk', 'win32'].includes(kind)) {
  console.error('usage: bridge_channel_test.js BRIDGE_JS ADAPTER_JS gtk|win32');
  process.exit(2);
}

// A key of the run key's length (Z85 of 16 bytes), and the stand-in that the
// page's bridge gets where the shell's world holds the key.
const KEY = 'test-run-key:0123456789abcdefghij';
const STAND_IN = '0'.repeat(KEY.length);
const worldScript =
  kind === 'gtk'
    ? fs
        .readFileSync(path.join(path.dirname(adapterPath), 'channel_world.js'), 'utf8')
        .replace('__KESTOR_RUN_KEY__', KEY)
    : null;
const script = fs
  .readFileSync(bridgePath, 'utf8')
  .replace('__KESTOR_RUN_KEY__', kind === 'gtk' ? STAND_IN : KEY)
  .replace('__KESTOR_MAX_BODY__', '1048576')
  .replace('__KESTOR_CHANNEL__', fs.readFileSync(adapterPath, 'utf8'));
// The spies of the end-to-end tests' hostile page.
const spyScript = fs.readFileSync(
  path.join(__dirname, '..', 'e2e', 'panel', 'bridge', 'hook_all.js'),
  'utf8',
);

// One posted call as the native side reads it.
function readCall(text) {
  assert.equal(typeof text, 'string', 'a call is posted as text');
  const newline = text.indexOf('\n');
  const envelope = JSON.parse(text.slice(0, newline));
  assert.equal(envelope.k, KEY, 'the call carries the run key');
  return { envelope, body: text.slice(newline + 1) };
}

// WebKitGTK's two script worlds: the page's, where the bridge runs, and the
// shell's own, where channel_world.js holds the key and the message handler.
// Each world has its own DOM classes (a page that replaces its world's
// methods touches nothing of the other's) over nodes and events they share.
const NODE = Symbol('node');
const EVENT = Symbol('event');
function makeWorld() {
  const wrappers = new Map();
  const world = { wrap };
  function wrap(node) {
    if (!wrappers.has(node)) {
      const wrapper = Object.create(world.EventTarget.prototype);
      wrapper[NODE] = node;
      wrappers.set(node, wrapper);
    }
    return wrappers.get(node);
  }
  function eventFor(record) {
    const event = Object.create(world[record.kind].prototype);
    event[EVENT] = record;
    return event;
  }
  world.EventTarget = class EventTarget {
    addEventListener(type, fn, options) {
      const capture = options === true || !!(options && options.capture);
      this[NODE].listeners.push({ type, fn, capture, eventFor });
    }
    removeEventListener(type, fn, options) {
      const capture = options === true || !!(options && options.capture);
      const list = this[NODE].listeners;
      const at = list.findIndex((l) => l.type === type && l.fn === fn && l.capture === capture);
      if (at >= 0) list.splice(at, 1);
    }
    dispatchEvent(event) {
      const record = event[EVENT];
      const list = this[NODE].listeners.filter((l) => l.type === record.type);
      for (const l of [...list.filter((l) => l.capture), ...list.filter((l) => !l.capture)]) {
        l.fn(l.eventFor(record));
      }
      return true;
    }
  };
  world.Event = class Event {
    constructor(type) {
      this[EVENT] = { kind: 'Event', type: String(type), detail: null, related: null };
    }
    get type() {
      return this[EVENT].type;
    }
  };
  world.CustomEvent = class CustomEvent extends world.Event {
    constructor(type, init) {
      super(type);
      this[EVENT].kind = 'CustomEvent';
      if (init && init.detail !== undefined) this[EVENT].detail = init.detail;
    }
    get detail() {
      return this[EVENT].detail;
    }
    initCustomEvent(type, bubbles, cancelable, detail) {
      this[EVENT].type = String(type);
      this[EVENT].detail = detail;
    }
  };
  world.MouseEvent = class MouseEvent extends world.Event {
    constructor(type, init) {
      super(type);
      this[EVENT].kind = 'MouseEvent';
      if (init && init.relatedTarget) this[EVENT].related = init.relatedTarget[NODE];
    }
    get relatedTarget() {
      return this[EVENT].related ? wrap(this[EVENT].related) : null;
    }
  };
  // The window is an event target too.
  const windowMethod = (name) =>
    function (...args) {
      return world.EventTarget.prototype[name].apply(wrap(this[NODE]), args);
    };
  world.globals = (windowNode) => ({
    [NODE]: windowNode,
    addEventListener: windowMethod('addEventListener'),
    removeEventListener: windowMethod('removeEventListener'),
    dispatchEvent: windowMethod('dispatchEvent'),
    EventTarget: world.EventTarget,
    Event: world.Event,
    CustomEvent: world.CustomEvent,
    MouseEvent: world.MouseEvent,
    document: { createTextNode: () => wrap({ listeners: [] }) },
  });
  return world;
}
const newNode = () => ({ listeners: [] });

// A MessageEvent of the page's world, as WebView2 delivers replies.
class MessageEvent {
  constructor(data) {
    this[EVENT] = data;
  }
  get data() {
    return this[EVENT];
  }
}

// The engines' channels. Each records the calls posted to it; `reply(call,
// text)` answers one the way the engine does, and `oneReplyPerCall` says
// whether the engine ties a reply to its message (so that a second reply to
// the same call goes nowhere). `pageGlobals` are the page world's DOM.
const engines = {
  // A script message handler, in the shell's world only, whose postMessage
  // returns a promise of the reply to that message.
  gtk: {
    oneReplyPerCall: true,
    pageGlobals() {
      const windowNode = newNode();
      const world = makeWorld();
      return { windowNode, globals: world.globals(windowNode) };
    },
    install(page, native, { windowNode, frame, context }) {
      const handler = {
        postMessage(text) {
          if (native.postError) throw native.postError;
          return new Promise((resolve, reject) => {
            if (native.replyError) reject(native.replyError);
            else native.receive(text, resolve);
          });
        },
      };
      const shell = vm.createContext({
        ...makeWorld().globals(windowNode),
        webkit: { messageHandlers: { kestor: handler } },
        location: { href: 'https://panel.kestor.test/panel' },
        opener: null,
      });
      vm.runInContext('globalThis.window = globalThis', shell);
      vm.runInContext(frame ? 'window.top = {}' : 'window.top = window', shell);
      vm.runInContext(worldScript, shell, { filename: 'channel_world.js' });
      return {
        // The page replaces what its own world has: nothing of the shell's.
        break() {
          vm.runInContext(
            `EventTarget.prototype.dispatchEvent = () => { throw new Error('posted to the wrong place'); };
             EventTarget.prototype.addEventListener = () => {};
             Object.defineProperty(CustomEvent.prototype, 'detail', { get: () => 'forged' });
             window.CustomEvent = function () { throw new Error('made by the page'); };
             window.webkit = { messageHandlers: {} };`,
            context,
          );
        },
        listeners: () => windowNode.listeners.length,
      };
    },
  },
  // postMessage returns nothing; replies come as "message" events posted
  // to the document.
  win32: {
    oneReplyPerCall: false,
    pageGlobals() {
      return { globals: { MessageEvent } };
    },
    install(page, native) {
      const listeners = [];
      const post = (data) => {
        for (const listener of listeners.slice()) listener(new MessageEvent(data));
      };
      const webview = {
        postMessage(text) {
          if (native.postError) throw native.postError;
          native.receive(text, post);
        },
        addEventListener(type, listener) {
          if (type === 'message') listeners.push(listener);
        },
        removeEventListener(type, listener) {
          const at = listeners.indexOf(listener);
          if (at >= 0) listeners.splice(at, 1);
        },
      };
      page.chrome = { webview };
      return {
        break() {
          webview.postMessage = () => {
            throw new Error('posted to the wrong place');
          };
          webview.addEventListener = () => {};
          page.chrome = {};
          Object.defineProperty(MessageEvent.prototype, 'data', {
            configurable: true,
            get: () => 'forged',
          });
        },
        listeners: () => listeners.length,
      };
    },
  },
};
const engine = engines[kind];

// The calls of one posted message: the message itself, or the calls of a
// batch, cut at the lengths its first line gives.
function readMessage(text) {
  assert.equal(typeof text, 'string', 'a message is posted as text');
  const newline = text.indexOf('\n');
  const head = JSON.parse(text.slice(0, newline));
  if (!Array.isArray(head.n)) return [readCall(text)];
  assert.equal(head.k, KEY, 'the batch carries the run key');
  assert.ok(head.n.length >= 2, 'a batch holds several calls');
  const calls = [];
  let at = newline + 1;
  for (const length of head.n) {
    calls.push(readCall(text.slice(at, at + length)));
    at += length;
  }
  assert.equal(at, text.length, 'the lengths cover the batch');
  return calls;
}

function makeNative() {
  const calls = [];
  const messages = [];
  return {
    calls,
    messages,
    // Set by a case: postMessage throws this, or the engine rejects the
    // reply with this.
    postError: null,
    replyError: null,
    // As the dispatcher does: the replies to a message's calls go back as
    // one text, one a line, once all of them have replied.
    receive(text, send) {
      const mine = readMessage(text);
      messages.push(mine);
      const lines = [];
      let sent = false;
      for (const call of mine) {
        call.reply = (replyText) => {
          if (sent) return send(replyText);
          lines.push(replyText);
          if (lines.length === mine.length) {
            sent = true;
            send(lines.join('\n'));
          }
        };
        calls.push(call);
      }
    },
  };
}

function answer(call, ok, value) {
  call.reply(`${ok ? call.envelope.s : call.envelope.e} ${JSON.stringify(value)}`);
}

// A page: a fresh script context with the globals the bridge uses. The
// engine's channel is installed before the bridge runs unless `later`.
function openPage({ frame = false, later = false } = {}) {
  const world = engine.pageGlobals();
  const context = vm.createContext({
    setTimeout,
    queueMicrotask,
    TextDecoder,
    Headers,
    console,
    crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
    ...world.globals,
  });
  const page = vm.runInContext('globalThis.window = globalThis', context);
  // A frame's top is its parent's window.
  vm.runInContext(frame ? 'window.top = {}' : 'window.top = window', context);
  const native = makeNative();
  let channel = null;
  const install = () =>
    (channel = engine.install(page, native, { windowNode: world.windowNode, frame, context }));
  if (!later) install();
  const before = Object.getOwnPropertyNames(page);
  vm.runInContext(script, context, { filename: 'bridge.js' });
  return { page, native, install, context, channel: () => channel, before };
}

// A value of the page's realm as one of ours, to compare it.
const mine = (value) => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

// How a promise stands once everything due has run.
function state(promise) {
  let result = { pending: true };
  promise.then(
    (value) => (result = { ok: true, value: mine(value) }),
    (value) => (result = { ok: false, value: mine(value) }),
  );
  return new Promise((resolve) => setImmediate(() => resolve(result)));
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

const cases = [];
const test = (name, fn) => cases.push({ name, fn });

test('each call settles with its own reply, whatever the reply order', async () => {
  const { page, native } = openPage();
  const invoke = page.kestor.invoke;
  const promises = [
    invoke('greet', { name: 'a' }),
    invoke('greet', { name: 'b' }),
    invoke('nope', {}),
    invoke('greet', { name: 'c' }),
  ];
  await tick();
  assert.deepEqual(
    native.messages.map((m) => m.length),
    [1, 3],
    'the first call of a task goes at once, the others together',
  );
  assert.equal(native.calls.length, 4);
  assert.deepEqual(
    native.calls.map((c) => [c.envelope.c, c.body]),
    [
      ['greet', '{"name":"a"}'],
      ['greet', '{"name":"b"}'],
      ['nope', '{}'],
      ['greet', '{"name":"c"}'],
    ],
  );
  for (const call of native.calls.slice().reverse()) {
    if (call.envelope.c === 'greet') answer(call, true, `Hello, ${JSON.parse(call.body).name}!`);
    else answer(call, false, `Command ${call.envelope.c} not found`);
  }
  assert.deepEqual(await Promise.all(promises.map(state)), [
    { ok: true, value: 'Hello, a!' },
    { ok: true, value: 'Hello, b!' },
    { ok: false, value: 'Command nope not found' },
    { ok: true, value: 'Hello, c!' },
  ]);
  // A second reply to a settled call changes nothing and breaks nothing.
  answer(native.calls[0], false, 'late');
  answer(native.calls[2], true, 'late');
  const next = invoke('greet', { name: 'd' });
  await tick();
  answer(native.calls[4], true, 'Hello, d!');
  assert.deepEqual(await state(next), { ok: true, value: 'Hello, d!' });
});

test('calls of one task travel in call order, a long one alone, each cut exactly', async () => {
  const long = 'x'.repeat(64 * 1024 + 1);
  const rows = [
    ['one call', [{ name: 'a' }], [1]],
    ['text a UTF-16 length differs for', [{}, { name: 'e\u0301\u{1F600}\n' }, { name: '\uD800' }], [1, 2]],
    ['bytes among text', [{}, { name: 'a' }, [10, 0, 255, 13], { name: 'b' }], [1, 3]],
    ['a long call between short ones', [{}, { name: 'a' }, { name: 'b' }, { name: long }, { name: 'c' }], [1, 2, 1, 1]],
    ['a long call first', [{ name: long }, { name: 'a' }, { name: 'b' }], [1, 2]],
    ['a long call after the first', [{}, { name: long }, { name: 'a' }, { name: 'b' }], [1, 1, 2]],
  ];
  for (const [label, args, sizes] of rows) {
    const { page, native } = openPage();
    const promises = args.map((a) => page.kestor.invoke('echo', Array.isArray(a) ? new page.Uint8Array(a) : a));
    await tick();
    assert.deepEqual(native.messages.map((m) => m.length), sizes, `${label}: messages`);
    for (const call of native.calls) answer(call, true, call.body);
    const expected = args.map((a) =>
      Array.isArray(a) ? String.fromCharCode(...a) : JSON.stringify(a).replace('\\ud800', '\ufffd'),
    );
    const settled = await Promise.all(promises.map(state));
    assert.deepEqual(
      settled.map((r) => (r.ok ? r.value.replace('\\ud800', '\ufffd') : r)),
      expected,
      `${label}: each call its own body and reply`,
    );
  }
});

test('a batch that fills goes before the task ends, the calls after it at the task\'s end', async () => {
  const { page, native } = openPage();
  const names = Array.from({ length: 1 + 512 + 3 }, (_, i) => `n${i}`);
  const promises = names.slice(0, 513).map((name) => page.kestor.invoke('greet', { name }));
  assert.deepEqual(native.messages.map((m) => m.length), [1, 512], 'posted during the task');
  promises.push(...names.slice(513).map((name) => page.kestor.invoke('greet', { name })));
  await tick();
  assert.deepEqual(native.messages.map((m) => m.length), [1, 512, 3], 'the rest at its end');
  assert.deepEqual(
    native.calls.map((call) => JSON.parse(call.body).name),
    names,
    'in call order',
  );
  for (const call of native.calls) answer(call, true, `Hello, ${JSON.parse(call.body).name}!`);
  const settled = await Promise.all(promises.map(state));
  assert.deepEqual(settled, names.map((name) => ({ ok: true, value: `Hello, ${name}!` })));
});

test("a batch's replies settle each call once; a failed post fails every call of it", async () => {
  const { page, native } = openPage();
  const first = ['first', 'a', 'b', 'c'].map((name) => page.kestor.invoke('greet', { name }));
  await tick();
  const [, a, b, c] = native.calls;
  answer(native.calls[0], true, 'first');
  // Out of order, with a stray line among them and a repeated one after.
  answer(c, false, 'no c');
  answer(b, true, 'Hello, b!');
  a.reply(`12345 "stray"\n${a.envelope.s} "Hello, a!"`);
  answer(b, false, 'again');
  assert.deepEqual(await Promise.all(first.map(state)), [
    { ok: true, value: 'first' },
    { ok: true, value: 'Hello, a!' },
    { ok: true, value: 'Hello, b!' },
    { ok: false, value: 'no c' },
  ]);
  native.postError = new Error('channel closed');
  const second = ['d', 'e', 'f'].map((name) => page.kestor.invoke('greet', { name }));
  assert.deepEqual(
    await Promise.all(second.map(state)),
    [0, 1, 2].map(() => ({ ok: false, value: 'Error: channel closed' })),
  );
});

test('bytes travel as one character per byte, and nested bytes as numbers', async () => {
  const rows = [
    ['Uint8Array', (w) => new w.Uint8Array([0, 1, 127, 128, 255]), [0, 1, 127, 128, 255], true],
    ['ArrayBuffer', (w) => new w.Uint8Array([10, 0, 200]).buffer, [10, 0, 200], true],
    ['a view on part of a buffer', (w) => new w.Uint8Array([9, 8, 7, 6]).subarray(1, 3), [8, 7], true],
    ['an array', () => [255, 0], [255, 0], true],
    ['an empty array', () => [], [], true],
    ['nested bytes', (w) => ({ data: new w.Uint8Array([0, 255]) }), '{"data":[0,255]}', false],
  ];
  for (const [label, make, expected, binary] of rows) {
    const { page, native } = openPage();
    const promise = page.kestor.invoke('bytes', make(page));
    await tick();
    const [call] = native.calls;
    assert.equal(call.envelope.b === 1, binary, `${label}: bytes flag`);
    const received = binary ? Array.from(call.body, (ch) => ch.charCodeAt(0)) : call.body;
    assert.deepEqual(received, expected, `${label}: body`);
    answer(call, true, received);
    assert.deepEqual(await state(promise), { ok: true, value: received }, label);
  }
});

test('a reply for no pending call is ignored', async () => {
  const { page, native } = openPage();
  const strays = [
    (call) => `${(call.envelope.s ^ call.envelope.e ^ 1) >>> 0} "forged"`,
    (call) => `${call.envelope.s}`,
    (call) => ` ${call.envelope.s} "no id first"`,
    () => '"no id at all"',
    () => '',
    () => 42,
    () => null,
    () => ({ data: 'not text' }),
  ];
  for (const [index, stray] of strays.entries()) {
    const promise = page.kestor.invoke('greet', { name: 'stray' });
    await tick();
    const call = native.calls[index];
    call.reply(stray(call));
    assert.deepEqual(await state(promise), { pending: true }, `stray reply #${index}`);
    answer(call, true, 'Hello, stray!');
    assert.deepEqual(
      await state(promise),
      engine.oneReplyPerCall ? { pending: true } : { ok: true, value: 'Hello, stray!' },
      `the real reply after stray reply #${index}`,
    );
  }
});

test("the channel's own failure rejects the call with a string", async () => {
  const rows = [
    ['postMessage throws', 'postError', new Error('channel closed'), 'Error: channel closed'],
  ];
  if (engine.oneReplyPerCall) {
    rows.push(['the reply is rejected', 'replyError', new Error('reply lost'), 'reply lost']);
  }
  for (const [label, where, error, text] of rows) {
    const { page, native } = openPage();
    native[where] = error;
    assert.deepEqual(await state(page.kestor.invoke('greet', { name: 'x' })), { ok: false, value: text }, label);
  }
});

if (kind === 'gtk') {
  // The shell's world may run its script after the page's: calls wait for it.
  test('calls made before the channel is there wait, and go out in call order', async () => {
    const { page, native, install } = openPage({ later: true });
    const names = ['one', 'two', 'three'];
    const promises = names.map((name) => page.kestor.invoke('greet', { name }));
    await new Promise((resolve) => setTimeout(resolve, 80));
    assert.equal(native.calls.length, 0);
    install();
    await new Promise((resolve) => setTimeout(resolve, 80));
    assert.deepEqual(native.calls.map((c) => JSON.parse(c.body).name), names);
    for (const call of native.calls) answer(call, true, JSON.parse(call.body).name);
    assert.deepEqual(
      await Promise.all(promises.map(state)),
      names.map((value) => ({ ok: true, value })),
    );
  });
} else {
  // The engine's object is there when the bridge is injected; one that
  // turns up later may be the page's own, and is never handed a call.
  test('a channel that appears after the bridge is injected is never used', async () => {
    const { page, native, install } = openPage({ later: true });
    const promise = page.kestor.invoke('greet', { name: 'late' });
    install();
    await new Promise((resolve) => setTimeout(resolve, 120));
    assert.equal(native.calls.length, 0);
    assert.deepEqual(await state(promise), { pending: true });
  });
}

test('a page that replaces every built-in it can reach learns nothing and breaks nothing', async () => {
  const { page, native, context } = openPage();
  vm.runInContext(spyScript, context, { filename: 'hook_all.js' });
  const rows = vm.runInContext(
    `const bytes = new Uint8Array([0, 1, 255]);
     const conversion = {
       [Symbol.for('kestor.toIpc')]() {
         Array.prototype.join = function () { return 'replaced while the bridge encodes'; };
         return { name: 'converted', nested: new Map([['a', new Uint8Array([7, 8])]]) };
       },
     };
     [
       ['greet', { name: 'a' }],
       ['greet', { name: 'b' }, { headers: { 'X-One': '1' } }],
       ['greet', { name: 'c' }, { headers: new Headers({ 'X-Two': '2' }) }],
       ['greet', new Map([['name', 'd']])],
       ['greet', conversion],
       ['bytes', bytes],
       ['bytes', bytes.buffer],
       ['bytes', new DataView(bytes.buffer, 1, 2)],
       ['bytes', [9, 8]],
       ['greet', { name: 'e', data: bytes }],
     ].map(([command, args, options]) => window.kestor.invoke(command, args, options));`,
    context,
  );
  await tick();
  const bodies = native.calls.map((call) => call.body);
  assert.deepEqual(
    bodies.map((body, i) => (native.calls[i].envelope.b === 1 ? [...body].map((c) => c.charCodeAt(0)) : body)),
    [
      '{"name":"a"}',
      '{"name":"b"}',
      '{"name":"c"}',
      '{"name":"d"}',
      '{"name":"converted","nested":{"a":[7,8]}}',
      [0, 1, 255],
      [0, 1, 255],
      [1, 255],
      [9, 8],
      '{"name":"e","data":[0,1,255]}',
    ],
  );
  assert.deepEqual(native.calls[1].envelope.h, { 'X-One': '1' });
  assert.deepEqual(native.calls[2].envelope.h, { 'x-two': '2' });
  for (const call of native.calls) answer(call, true, call.body.length);
  const settled = await Promise.all(Array.from(rows, state));
  assert.deepEqual(
    settled.map((r) => r.ok),
    settled.map(() => true),
  );
  const spies = vm.runInContext('window.__spies()', context);
  assert.ok(spies.hits > 100, `the spies saw only ${spies.hits} calls`);
  assert.deepEqual(mine(spies.leaks), [], 'what the spies were handed holds no envelope');
});

test('a frame gets nothing', async () => {
  const { page, native, channel } = openPage({ frame: true });
  assert.equal(page.kestor, undefined);
  assert.equal(channel().listeners(), 0);
  assert.equal(native.calls.length, 0);
});

test('the channel is held in the bridge alone', async () => {
  const { page, native, channel, before } = openPage();
  assert.deepEqual(
    Object.getOwnPropertyNames(page).filter((name) => !before.includes(name)),
    ['kestor'],
    'the bridge adds nothing else to the page',
  );
  // A page that replaces or removes the engine's objects afterwards does not
  // take the bridge's calls or replies away.
  channel().break();
  const promise = page.kestor.invoke('greet', { name: 'kept' });
  await tick();
  assert.equal(native.calls.length, 1);
  answer(native.calls[0], true, 'Hello, kept!');
  assert.deepEqual(await state(promise), { ok: true, value: 'Hello, kept!' });
  assert.throws(() => {
    'use strict';
    page.kestor.invoke = null;
  });
});

// A rejection nobody saw is a call that failed where a case expected none.
process.on('unhandledRejection', (reason) => {
  console.log(`FAIL ${kind}: a call was rejected unexpectedly with ${String(reason)}`);
  process.exit(1);
});

(async () => {
  let failed = 0;
  for (const { name, fn } of cases) {
    try {
      await fn();
      console.log(`ok   ${kind}: ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${kind}: ${name}\n${error.stack}`);
    }
  }
  process.exit(failed === 0 ? 0 : 1);
})();
