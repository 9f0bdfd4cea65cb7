// SPDX-License-Identifier: MIT
// The window and webview calls whose outcomes window_cases.py checks, one row each.
// Needs rows.js.

function windowCall(command, args) {
  return invoke('plugin:window|' + command, args);
}

function webviewCall(command, args) {
  return invoke('plugin:webview|' + command, args);
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

const windowFlags = [
  'is_always_on_top', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused',
  'is_fullscreen', 'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized',
  'is_resizable', 'is_visible',
];

const windowRows = {
  'title': () => windowCall('title'),
  'title of main': () => windowCall('title', {label: 'main'}),
  'title label 5': () => windowCall('title', {label: 5}),
  'title label nope': () => windowCall('title', {label: 'nope'}),
  'inner_position': () => windowCall('inner_position'),
  'inner_size': () => windowCall('inner_size'),
  'outer_position': () => windowCall('outer_position'),
  'outer_size': () => windowCall('outer_size'),
  'scale_factor': () => windowCall('scale_factor'),
  'theme': () => windowCall('theme'),
  'current_monitor': () => windowCall('current_monitor'),
  'primary_monitor': () => windowCall('primary_monitor'),
  'available_monitors': () => windowCall('available_monitors'),
  'monitor_from_point inside': () => windowCall('monitor_from_point', {x: 1919, y: 1079.5}),
  'monitor_from_point outside': () => windowCall('monitor_from_point', {x: -1, y: 0}),
  'monitor_from_point y missing': () => windowCall('monitor_from_point', {x: 1}),
  'cursor_position': () => windowCall('cursor_position'),
  'get_all_windows': () => windowCall('get_all_windows'),
  'activity_name': () => windowCall('activity_name'),
  'scene_identifier': () => windowCall('scene_identifier'),
  ...Object.fromEntries(windowFlags.map((flag) => [flag, () => windowCall(flag)])),
  'is_visible label []': () => windowCall('is_visible', {label: []}),
  // The answer after the window system had its turn, then the window as it was.
  'toggle maximize, then is_maximized': async () => {
    const toggled = await windowCall('internal_toggle_maximize');
    await pause(500);
    const maximized = await windowCall('is_maximized');
    const size = await windowCall('inner_size');
    return [toggled, maximized, size];
  },
};

const webviewRows = {
  'get_all_webviews': () => webviewCall('get_all_webviews'),
  'webview_position': () => webviewCall('webview_position'),
  'webview_size': () => webviewCall('webview_size', {label: 'main'}),
  'webview_size label 5': () => webviewCall('webview_size', {label: 5}),
  'webview_position label nope': () => webviewCall('webview_position', {label: 'nope'}),
  'page size': () => Promise.resolve({width: window.innerWidth, height: window.innerHeight}),
  // Opens the developer tools and closes them again.
  'internal_toggle_devtools twice': async () => [
    await webviewCall('internal_toggle_devtools'),
    await webviewCall('internal_toggle_devtools'),
  ],
};
