// SPDX-License-Identifier: MIT
// Rows of the path and app families' page tests; the expectations live in family_cases.py.

const pathRows = {
  'basename': () => invoke('plugin:path|basename', {path: '/srv/data/report.pdf'}),
  'basename with ext': () => invoke('plugin:path|basename', {path: 'a/report.pdf', ext: '.pdf'}),
  'dirname': () => invoke('plugin:path|dirname', {path: '/srv/data/report.pdf'}),
  'extname': () => invoke('plugin:path|extname', {path: 'archive.tar.gz'}),
  'is_absolute yes': () => invoke('plugin:path|is_absolute', {path: '/srv'}),
  'is_absolute no': () => invoke('plugin:path|is_absolute', {path: 'srv'}),
  'join': () => invoke('plugin:path|join', {paths: ['a', 'b', '../c']}),
  'normalize': () => invoke('plugin:path|normalize', {path: '/a/../b//c/'}),
  'resolve': () => invoke('plugin:path|resolve', {paths: ['/srv', 'data', '..']}),
  'home': () => invoke('plugin:path|resolve_directory', {directory: 'home'}),
  'appData': () => invoke('plugin:path|resolve_directory', {directory: 'appData'}),
  'appConfig with path': () =>
    invoke('plugin:path|resolve_directory', {directory: 'appConfig', path: 'settings.json'}),
  'unknown directory': () => invoke('plugin:path|resolve_directory', {directory: 'Nope'}),
  'path of the wrong type': () => invoke('plugin:path|basename', {path: 5}),
  'missing path': () => invoke('plugin:path|dirname', {}),
};

const appRows = {
  'name': () => invoke('plugin:app|name'),
  'version': () => invoke('plugin:app|version'),
  'identifier': () => invoke('plugin:app|identifier'),
  'shell version': () => invoke('plugin:app|perch_version'),
  'bundle type': () => invoke('plugin:app|bundle_type'),
  'multiple windows': () => invoke('plugin:app|supports_multiple_windows'),
  'register, remove, remove again': async () => [
    await invoke('plugin:app|register_listener', {event: 'ping', handler: 7}),
    await invoke('plugin:app|remove_listener', {event: 'ping', handler: 7}),
    await invoke('plugin:app|remove_listener', {event: 'ping', handler: 7}).catch((e) => e),
  ],
  'register without a handler': () => invoke('plugin:app|register_listener', {event: 'ping'}),
};
