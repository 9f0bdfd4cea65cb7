// SPDX-License-Identifier: MIT
// The calls of the resources, image and menu families whose outcomes
// resource_cases.py checks, one row each. Needs rows.js. Rows run at once, so a row that
// needs an order makes its calls one after another itself. Handles differ from run to
// run: rows report them as "RID".

// A 2x1 PNG: one opaque red pixel, one half-transparent blue one.
const PNG_2X1 = new Uint8Array([
  137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6,
  0, 0, 0, 244, 34, 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 0, 66,
  13, 0, 15, 122, 3, 126, 119, 233, 127, 151, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130,
]);

const call = (family, command, args) => invoke(`plugin:${family}|${command}`, args);
const image = (command, args) => call('image', command, args);
const menu = (command, args) => call('menu', command, args);
const pixel = () => image('new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
// The text a call rejected with, with `rid` written as RID.
const failure = (promise, rid) =>
  promise.then((v) => 'resolved: ' + JSON.stringify(v), (e) => String(e).split(String(rid)).join('RID'));
const make = (kind, options) => menu('new', {kind, options}).then((made) => made.rid);
const ids = (rid) => menu('items', {rid}).then((items) => items.map((item) => item.id));

const resourcesRows = {
  'close an image, then again': async () => {
    const rid = await pixel();
    return [await call('resources', 'close', {rid}), await failure(call('resources', 'close', {rid}), rid)];
  },
  'a closed image is gone': async () => {
    const rid = await pixel();
    await call('resources', 'close', {rid});
    return failure(image('size', {rid}), rid);
  },
  'close a menu item': async () => call('resources', 'close', {rid: await make('item', {})}),
  'menu keeps a closed item': async () => {
    const item = await make('item', {id: 'kept'});
    const bar = await make('menu', {items: [item]});
    await call('resources', 'close', {rid: item});
    return ids(bar);
  },
  'rid missing': () => call('resources', 'close', {}),
  'rid "1"': () => call('resources', 'close', {rid: '1'}),
  'rid -1': () => call('resources', 'close', {rid: -1}),
  'rid never given': () => call('resources', 'close', {rid: 4294967295}),
};

const imageRows = {
  'new 1x1': async () => {
    const rid = await pixel();
    return [await image('size', {rid}), await image('rgba', {rid})];
  },
  'new from a Uint8Array member': async () => {
    const rid = await image('new', {rgba: new Uint8Array([9, 8, 7, 6, 5, 4, 3, 2]), width: 1, height: 2});
    return [await image('size', {rid}), await image('rgba', {rid})];
  },
  'new from an ArrayBuffer member': async () => {
    const rgba = new Uint8Array([0, 9, 10, 99, 100, 199, 200, 255]).buffer;
    const rid = await image('new', {rgba, width: 2, height: 1});
    return [await image('size', {rid}), await image('rgba', {rid})];
  },
  'from_bytes PNG member': async () => {
    const rid = await image('from_bytes', {bytes: PNG_2X1});
    return [await image('size', {rid}), await image('rgba', {rid})];
  },
  'from_bytes PNG body': async () => {
    const rid = await image('from_bytes', PNG_2X1);
    return image('size', {rid});
  },
  'from_bytes garbage': () => image('from_bytes', {bytes: [1, 2, 3, 4]}),
  'from_bytes empty': () => image('from_bytes', {bytes: []}),
  'from_path missing file': () => image('from_path', {path: '/nonexistent/x.png'}),
  'new wrong length': () => image('new', {rgba: [1, 2, 3], width: 1, height: 1}),
  'new zero width': () => image('new', {rgba: [], width: 0, height: 3}),
  'new byte 256': () => image('new', {rgba: [1, 2, 3, 256], width: 1, height: 1}),
  'new rgba text': () => image('new', {rgba: 'abcd', width: 1, height: 1}),
  'size of a menu': async () => {
    const rid = await make('menu', {});
    return failure(image('size', {rid}), rid);
  },
};

const menuRows = {
  'new check': () => menu('new', {kind: 'check', options: {id: 'c', text: 'C', checked: true}})
      .then((made) => [made.id, made.kind, typeof made.rid]),
  'append, prepend, insert': async () => {
    const [a, b, c, d] = await Promise.all(['a', 'b', 'c', 'd'].map((id) => make('item', {id})));
    const bar = await make('menu', {items: [a]});
    await menu('append', {rid: bar, items: [b]});
    await menu('prepend', {rid: bar, items: [c]});
    await menu('insert', {rid: bar, items: [d], position: 1});
    return ids(bar);
  },
  'remove and remove_at': async () => {
    const [a, b, c] = await Promise.all(['a', 'b', 'c'].map((id) => make('item', {id})));
    const bar = await make('menu', {items: [a, b, c]});
    await menu('remove', {rid: bar, item: b});
    const removed = await menu('remove_at', {rid: bar, position: 0});
    return [removed.id, await menu('remove_at', {rid: bar, position: 9}), await ids(bar)];
  },
  'get finds nested ids': async () => {
    const deep = await make('item', {id: 'deep'});
    const bar = await make('menu', {items: [await make('submenu', {text: 'S', items: [deep]})]});
    const found = await menu('get', {rid: bar, id: 'deep'});
    return [found.id, found.rid === deep, await menu('get', {rid: bar, id: 'none'})];
  },
  'item state': async () => {
    const rid = await make('check', {text: 'Wrap', accelerator: 'CmdOrCtrl+W'});
    await menu('set_checked', {rid, checked: true});
    await menu('set_enabled', {rid, enabled: false});
    await menu('set_text', {rid, text: 'Wrap lines'});
    return [await menu('is_checked', {rid}), await menu('is_enabled', {rid}), await menu('text', {rid})];
  },
  'icon item': async () => {
    const icon = await image('from_bytes', {bytes: PNG_2X1});
    const rid = await make('icon', {text: 'Pic', icon});
    await menu('set_icon', {rid, icon: null});
    return menu('set_icon', {rid, icon});
  },
  'default menu': async () => {
    const made = await menu('create_default', {});
    const items = await menu('items', {rid: made.rid});
    return Promise.all(items.map((item) => menu('text', {rid: item.rid})));
  },
  'window menu replaces the previous one': async () => {
    const first = await make('menu', {id: 'first'});
    const second = await make('menu', {id: 'second'});
    await menu('set_as_window_menu', {rid: first});
    const previous = await menu('set_as_window_menu', {rid: second});
    return previous.id;
  },
  'popup at a point': async () => menu('popup', {rid: await make('menu', {}), at: {x: 5, y: 5}}),
  'submenu inside itself': async () => {
    const sub = await make('submenu', {id: 'loop'});
    return menu('append', {rid: sub, items: [sub]});
  },
  'menu as an item': async () => {
    const inner = await make('menu', {id: 'inner'});
    return menu('append', {rid: await make('menu', {}), items: [inner]});
  },
  'checked of a plain item': async () => menu('is_checked', {rid: await make('item', {id: 'plain'})}),
  'bad accelerator': async () => menu('set_accelerator', {rid: await make('item', {}), accelerator: 'Ctrl+Nope'}),
  'unknown kind': () => menu('new', {kind: 'radio'}),
  'help menu': async () => menu('set_as_help_menu_for_nsapp', {rid: await make('menu', {})}),
  'windows menu': async () => menu('set_as_windows_menu_for_nsapp', {rid: await make('menu', {})}),
  'window menu for no window': async () => menu('set_as_window_menu', {rid: await make('menu', {}), window: 'nope'}),
};
