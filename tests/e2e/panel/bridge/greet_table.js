// SPDX-License-Identifier: MIT
// The greet calls whose outcomes bridge_cases.py checks, one row each. Needs rows.js.

// Long enough to cross any fixed-size buffer on the way (and to be handed to the native side
// as its lead first), within the limit on a call's body.
const LONG_NAME = 'long '.repeat(1 << 17);

const greetRows = {
  'empty name': () => invoke('greet', {name: ''}),
  'quotes, backslashes, controls': () =>
    invoke('greet', {name: 'say "hi" \\ to C:\\tmp\n\r\n\tand a \u0000 nul'}),
  'non-ASCII': () => invoke('greet', {name: 'Zoë, é, 😀, 日本語, \u2028'}),
  // Text as UTF-8 can carry it, like the command name and the headers.
  'lone surrogates in the name': () => invoke('greet', {name: 'a\uD800b\uDFFFc\uD83D'}),
  'lone surrogate in another member': () => invoke('greet', {['x\uDC00']: 1, name: 'ok'}),
  // Reported as what follows the name, which proves the name came back whole.
  'long name': () => invoke('greet', {name: LONG_NAME}).then((v) =>
    v.startsWith('Hello, ' + LONG_NAME) ? v.slice(7 + LONG_NAME.length) : 'altered, length ' + v.length),
  'extra members': () => invoke('greet', {
    name: 'Ada', Name: 'Bob', age: 36, nested: {name: 'Eve'},
    bytes: new Uint8Array([1, 2]), map: new Map([['k', 'v']]),
  }),
  'Name with a capital': () => invoke('greet', {Name: 'Ada'}),
  'no argument object': () => invoke('greet'),
  'name null': () => invoke('greet', {name: null}),
  'name 5': () => invoke('greet', {name: 5}),
  'name -5': () => invoke('greet', {name: -5}),
  'name 1.5': () => invoke('greet', {name: 1.5}),
  'name true': () => invoke('greet', {name: true}),
  'name [1]': () => invoke('greet', {name: [1]}),
  'name {a:1}': () => invoke('greet', {name: {a: 1}}),
  'args Uint8Array': () => invoke('greet', new Uint8Array([123, 125])),
  'args ArrayBuffer': () => invoke('greet', new Uint8Array([123, 125]).buffer),
  'args array': () => invoke('greet', ['name']),
  'command Greet': () => invoke('Greet', {name: 'Ada'}),
  'command "greet "': () => invoke('greet ', {name: 'Ada'}),
  'args Map': () => invoke('greet', new Map([['name', 'map']])),
  'args with the conversion method': () => invoke('greet', {
    name: 'not this one',
    [window.kestor.TO_IPC]() {
      return {name: 'conv'};
    },
  }),
  'two at once': () => Promise.all([
    invoke('greet', {name: 'first'}),
    invoke('greet', {name: 'second'}),
  ]),
};
