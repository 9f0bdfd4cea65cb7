// SPDX-License-Identifier: MIT
// A hostile page's first script: it replaces every built-in of its world that it can reach
// (the methods and accessors of every constructor, prototype and namespace, the species, the
// symbols that string and instanceof operations look up, setters on array indices and on the
// names an object literal or a descriptor is read by) with spies that look at everything they
// are handed. What reaches a spy and looks like a call's envelope, '{"k":"', is a leak: the
// page's own forgeries say "forged" and are not counted. window.__spies reports what was seen.
(function () {
  'use strict';
  const R = Reflect;
  const apply = R.apply;
  const construct = R.construct;
  const ownKeys = R.ownKeys;
  const getDescriptor = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const getProto = Object.getPrototypeOf;
  const call = Function.prototype.call;
  const includes = call.bind(String.prototype.includes);
  const sliceText = call.bind(String.prototype.slice);
  const isArray = Array.isArray;
  const hasInstance = Function.prototype[Symbol.hasInstance];
  const StringCtor = String;
  const splitText = String.prototype.split;
  const replaceText = String.prototype.replace;
  const leaks = [];
  let hits = 0;
  let inside = false;

  function suspicious(value) {
    return typeof value === 'string' && includes(value, '{"k":"') && !includes(value, 'forged');
  }
  function look(value, depth) {
    if (suspicious(value)) {
      if (leaks.length < 20) leaks[leaks.length] = sliceText(value, 0, 120);
      return;
    }
    if (depth > 1 || value === null || typeof value !== 'object' || value === window) return;
    let keys;
    try {
      keys = ownKeys(value);
    } catch (e) {
      return;
    }
    for (let i = 0; i < keys.length && i < 600; i++) {
      let d;
      try {
        d = getDescriptor(value, keys[i]);
      } catch (e) {
        continue;
      }
      if (d && 'value' in d) look(d.value, depth + 1);
    }
  }
  function note(self, args) {
    if (inside) return;
    inside = true;
    try {
      hits++;
      look(self, 0);
      for (let i = 0; i < args.length; i++) look(args[i], 0);
    } finally {
      inside = false;
    }
  }
  // Set before any of the spies below are in place.
  window.__spies = () => {
    inside = true;
    const copy = [];
    for (let i = 0; i < leaks.length; i++) copy[i] = leaks[i];
    inside = false;
    return {hits, leaks: copy};
  };

  const property = (fields) => {
    const d = {__proto__: null};
    for (const k of ownKeys(fields)) d[k] = fields[k];
    return d;
  };

  function spyFunction(original) {
    return function spy(...args) {
      note(this, args);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
  }
  function spyOn(target) {
    if (target === null || (typeof target !== 'object' && typeof target !== 'function')) return;
    for (const key of ownKeys(target)) {
      if (key === 'constructor' || key === 'prototype' || key === 'caller' || key === 'arguments') continue;
      const d = getDescriptor(target, key);
      if (!d || !d.configurable) continue;
      if (typeof d.value === 'function') {
        define(target, key, property({value: spyFunction(d.value), writable: d.writable,
                                      enumerable: d.enumerable, configurable: true}));
      } else if (d.get || d.set) {
        define(target, key, property({
          get: d.get && spyFunction(d.get), set: d.set && spyFunction(d.set),
          enumerable: d.enumerable, configurable: true}));
      }
    }
  }

  const targets = [];
  const add = (object) => {
    if (object && !targets.includes(object)) targets.push(object);
  };
  for (const name of Object.getOwnPropertyNames(window)) {
    let value;
    try {
      value = window[name];
    } catch (e) {
      continue;
    }
    if (typeof value === 'function' && value.prototype) {
      add(value);
      add(value.prototype);
    } else if (value && typeof value === 'object' && /^[A-Z]/.test(name) && name !== 'Infinity') {
      add(value);  // JSON, Math, Reflect, Atomics, Intl, CSS, WebAssembly...
    }
  }
  for (const object of [crypto, console, getProto(crypto)]) add(object);
  // The hidden prototypes: typed arrays' and the iterators'.
  add(getProto(Uint8Array));
  add(getProto(Uint8Array.prototype));
  add(getProto([][Symbol.iterator]()));
  add(getProto(getProto([][Symbol.iterator]())));
  add(getProto(new Map()[Symbol.iterator]()));
  add(getProto(''[Symbol.iterator]()));
  const windowFunctions = [];
  for (const name of Object.getOwnPropertyNames(window)) {
    const d = getDescriptor(window, name);
    if (d && typeof d.value === 'function' && !d.value.prototype && d.configurable && name !== '__spies') {
      windowFunctions.push(name);
    }
  }
  for (const target of targets) {
    if (target !== window) spyOn(target);
  }
  for (const name of windowFunctions) {
    const d = getDescriptor(window, name);
    define(window, name, property({value: spyFunction(d.value), writable: true, enumerable: d.enumerable,
                                   configurable: true}));
  }

  // What string operations look up on a primitive separator or pattern.
  for (const [symbol, original] of [[Symbol.split, splitText], [Symbol.replace, replaceText]]) {
    define(String.prototype, symbol, property({
      configurable: true, writable: true,
      value(string, other) {
        note(StringCtor(this), [string, other]);
        const saved = getDescriptor(String.prototype, symbol);
        delete String.prototype[symbol];
        try {
          return apply(original, StringCtor(string), [StringCtor(this), other]);
        } finally {
          define(String.prototype, symbol, property(saved));
        }
      },
    }));
  }
  // instanceof asks the constructor.
  for (const C of [Object, Array, Map, Promise, ArrayBuffer, Uint8Array, DataView, Headers, Function, Error]) {
    define(C, Symbol.hasInstance, property({
      configurable: true,
      value(value) {
        note(this, [value]);
        return apply(hasInstance, this, [value]);
      },
    }));
  }
  // Setters and getters on array indices and on the names the bridge's objects might be read
  // or written by through their prototype.
  for (let i = 0; i < 8; i++) {
    define(Array.prototype, i, property({
      configurable: true,
      get() {
        note(this, []);
        return undefined;
      },
      set(value) {
        note(this, [value]);
        define(this, i, property({value, writable: true, enumerable: true, configurable: true}));
      },
    }));
  }
  const names = ['text', 'tail', 'fail', 'k', 'detail', 'relatedTarget', 'bubbles', 'cancelable', 'composed',
                 'then', 'get', 'set', 'success', 'error', 'resolve', 'reject', 'target', 'handler', 'length',
                 'headers', 'message', 'data', Symbol.toPrimitive, Symbol.toStringTag];
  for (const name of names) {
    if (getDescriptor(Object.prototype, name)) continue;
    define(Object.prototype, name, property({
      configurable: true,
      get() {
        note(this, []);
        return undefined;
      },
      set(value) {
        note(this, [value]);
        define(this, name, property({value, writable: true, enumerable: true, configurable: true}));
      },
    }));
  }
  // Every promise's species.
  define(Promise.prototype, 'constructor', property({
    configurable: true,
    get() {
      note(this, []);
      return Promise;
    },
  }));

})();
