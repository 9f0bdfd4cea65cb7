// SPDX-License-Identifier: MIT
#include "manifest/manifest.hpp"

#include "base/fatal.hpp"
#include "manifest/version.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#ifndef KESTOR_PANEL_URL
#error "KESTOR_PANEL_URL must be defined by the build"
#endif

namespace kestor::manifest {
namespace {

// Builds the program's compiled-in configuration and writes window settings as JSON. make_manifest
// fills the identity, the single main window, the panel address, security and bundle settings,
// while make_package_info parses the same version text into its parts. to_json pairs the key list
// with a parallel list of values, using the small converters for optional fields, variants and
// enums. A bad address or version ends in a FatalError instead of a half-filled result.
constexpr std::string_view k_product_name = "Kestor";
constexpr std::string_view k_version = project_version;
constexpr std::string_view k_identifier = "com.kestor.webapp";

// The order is significant, because to_json matches keys to values by index. A new field needs its
// key here, its value at the same position there, and a larger count. If the count grows without a
// key, the last entry is an empty string and still compiles.
constexpr std::array<std::string_view, 61> k_window_field_keys = {
    "label",
    "create",
    "url",
    "userAgent",
    "dragDropEnabled",
    "center",
    "x",
    "y",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "preventOverflow",
    "resizable",
    "maximizable",
    "minimizable",
    "closable",
    "title",
    "fullscreen",
    "focus",
    "focusable",
    "transparent",
    "maximized",
    "visible",
    "decorations",
    "alwaysOnBottom",
    "alwaysOnTop",
    "visibleOnAllWorkspaces",
    "contentProtected",
    "skipTaskbar",
    "windowClassname",
    "theme",
    "titleBarStyle",
    "trafficLightPosition",
    "hiddenTitle",
    "acceptFirstMouse",
    "tabbingIdentifier",
    "additionalBrowserArgs",
    "shadow",
    "windowEffects",
    "incognito",
    "parent",
    "proxyUrl",
    "zoomHotkeysEnabled",
    "browserExtensionsEnabled",
    "useHttpsScheme",
    "devtools",
    "backgroundColor",
    "backgroundThrottling",
    "javascriptDisabled",
    "allowLinkPreview",
    "disableInputAccessoryView",
    "dataDirectory",
    "dataStoreIdentifier",
    "scrollBarStyle",
    "activityName",
    "createdByActivityName",
    "requestedBySceneIdentifier",
    "generalAutofillEnabled",
};

// The compiled-in values cannot fail; if they ever do, the thread that
// builds the context reports it and start-up ends.
[[noreturn]] void fail(const std::string& message,
                       SourceLocation where = SourceLocation::current()) {
  throw FatalError("cannot build the application manifest: " + message, where);
}

boost::urls::url parse_panel_address(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed)
    fail("the panel address \"" + std::string(text) +
         "\" is not an absolute URL: " + parsed.error().message());
  // The parse result only refers to the caller's text, so it is copied into a url that owns its
  // characters.
  return boost::urls::url(*parsed);
}

// JSON for the optional fields: null when absent.
template <class T, class Convert>
boost::json::value optional_json(const std::optional<T>& value, Convert convert) {
  // Both branches are wrapped in a JSON value because the conditional needs one common type. The
  // converter runs only when a value is present.
  return value ? boost::json::value(convert(*value)) : boost::json::value(nullptr);
}

// This overload and the next let strings and doubles be passed without a converter; other types
// must bring their own.
boost::json::value optional_json(const std::optional<std::string>& value) {
  return optional_json(value, [](const std::string& s) { return boost::json::string(s); });
}

boost::json::value optional_json(const std::optional<double>& value) {
  return optional_json(value, [](double d) { return d; });
}

boost::json::array rgba_json(const Rgba& c) {
  // The braces form a four-element array in red, green, blue, alpha order, so opaque red with
  // 8-bit channels is [255,0,0,255].
  return {c.r, c.g, c.b, c.a};
}

boost::json::value url_json(const WindowUrl& url) {
  // Both kinds of address become a plain string, so the JSON does not record which one it was.
  // AppPath{"index.html"} gives "index.html".
  if (const auto* app = std::get_if<AppPath>(&url)) return boost::json::string(app->path);
  return boost::json::string(std::get<ExternalUrl>(url).url.buffer());
}

boost::json::value prevent_overflow_json(const PreventOverflow& value) {
  // A stored false is written as false; null is left for a setting that is absent altogether. A
  // margin becomes an object with width and height.
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  const auto& margin = std::get<MarginSize>(value);
  return boost::json::object{{"width", margin.width}, {"height", margin.height}};
}

std::string_view theme_name(Theme theme) {
  return theme == Theme::light ? "light" : "dark";
}

std::string_view title_bar_style_name(TitleBarStyle style) {
  switch (style) {
    case TitleBarStyle::visible:
      return "visible";
    case TitleBarStyle::transparent:
      return "transparent";
    case TitleBarStyle::overlay:
      return "overlay";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each one it
  // lists; the function still has to return something.
  return "visible";
}

std::string_view background_throttling_name(BackgroundThrottling value) {
  switch (value) {
    case BackgroundThrottling::disabled:
      return "disabled";
    case BackgroundThrottling::suspend:
      return "suspend";
    case BackgroundThrottling::throttle:
      return "throttle";
  }
  return "throttle";
}

std::string_view scroll_bar_style_name(ScrollBarStyle style) {
  // Any style other than fluent_overlay is written as "default".
  return style == ScrollBarStyle::fluent_overlay ? "fluentOverlay" : "default";
}

boost::json::object window_effects_json(const WindowEffects& effects) {
  boost::json::array names;
  // An empty effect list produces an empty array, not null.
  for (const auto& name : effects.effects) names.emplace_back(name);
  // The four keys are present in each result; an unset state, radius or color shows up as null.
  return {
      {"effects", std::move(names)},
      {"state", optional_json(effects.state)},
      {"radius", optional_json(effects.radius)},
      {"color", optional_json(effects.color, rgba_json)},
  };
}

// The main window: every field spelled out, so that a changed default in
// WindowConfig cannot change what the program opens.
WindowConfig main_window() {
  // Designated initializers must follow the declaration order of WindowConfig, so a new field has
  // to be inserted at its matching place.
  return WindowConfig{
      .label = "main",
      .create = true,
      .url = AppPath{"index.html"},
      .user_agent = std::nullopt,
      .drag_drop_enabled = true,
      .center = true,
      .x = std::nullopt,
      .y = std::nullopt,
      .width = 1280,
      .height = 800,
      .min_width = 900,
      .min_height = 600,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .prevent_overflow = std::nullopt,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .title = std::string(k_product_name),
      .fullscreen = false,
      .focus = true,
      .focusable = true,
      .transparent = false,
      .maximized = false,
      .visible = true,
      .decorations = true,
      .always_on_bottom = false,
      .always_on_top = false,
      .visible_on_all_workspaces = false,
      .content_protected = false,
      .skip_taskbar = false,
      .window_classname = std::nullopt,
      .theme = std::nullopt,
      .title_bar_style = TitleBarStyle::visible,
      .traffic_light_position = std::nullopt,
      .hidden_title = false,
      .accept_first_mouse = false,
      .tabbing_identifier = std::nullopt,
      .additional_browser_args = std::nullopt,
      .shadow = true,
      .window_effects = std::nullopt,
      .incognito = false,
      .parent = std::nullopt,
      .proxy_url = std::nullopt,
      .zoom_hotkeys_enabled = false,
      .browser_extensions_enabled = false,
      .use_https_scheme = false,
      .devtools = std::nullopt,
      .background_color = std::nullopt,
      .background_throttling = std::nullopt,
      .javascript_disabled = false,
      .allow_link_preview = true,
      .disable_input_accessory_view = false,
      .data_directory = std::nullopt,
      .data_store_identifier = std::nullopt,
      .scroll_bar_style = ScrollBarStyle::default_style,
      .activity_name = std::nullopt,
      .created_by_activity_name = std::nullopt,
      .requested_by_scene_identifier = std::nullopt,
      .general_autofill_enabled = true,
  };
}

}  // namespace

std::span<const std::string_view> window_field_keys() {
  // The span points at an array with static storage, so callers may keep it for the life of the
  // program.
  return k_window_field_keys;
}

boost::json::object to_json(const WindowConfig& w) {
  const auto position = [](const LogicalPosition& p) {
    return boost::json::object{{"x", p.x}, {"y", p.y}};
  };
  // The identifier is written as an array of 16 numbers, not as text.
  const auto bytes = [](const std::array<std::uint8_t, 16>& id) {
    boost::json::array out;
    for (auto b : id) out.emplace_back(b);
    return out;
  };
  const auto name = [](std::string_view text) { return boost::json::string(text); };

  // Insertion order is the field order; the values line up with
  // k_window_field_keys one for one.
  boost::json::value values[] = {
      boost::json::string(w.label),
      w.create,
      url_json(w.url),
      optional_json(w.user_agent),
      w.drag_drop_enabled,
      w.center,
      optional_json(w.x),
      optional_json(w.y),
      w.width,
      w.height,
      optional_json(w.min_width),
      optional_json(w.min_height),
      optional_json(w.max_width),
      optional_json(w.max_height),
      optional_json(w.prevent_overflow, prevent_overflow_json),
      w.resizable,
      w.maximizable,
      w.minimizable,
      w.closable,
      boost::json::string(w.title),
      w.fullscreen,
      w.focus,
      w.focusable,
      w.transparent,
      w.maximized,
      w.visible,
      w.decorations,
      w.always_on_bottom,
      w.always_on_top,
      w.visible_on_all_workspaces,
      w.content_protected,
      w.skip_taskbar,
      optional_json(w.window_classname),
      optional_json(w.theme, [&](Theme t) { return name(theme_name(t)); }),
      name(title_bar_style_name(w.title_bar_style)),
      optional_json(w.traffic_light_position, position),
      w.hidden_title,
      w.accept_first_mouse,
      optional_json(w.tabbing_identifier),
      optional_json(w.additional_browser_args),
      w.shadow,
      optional_json(w.window_effects, window_effects_json),
      w.incognito,
      optional_json(w.parent),
      optional_json(w.proxy_url,
                    [&](const boost::urls::url& u) { return boost::json::string(u.buffer()); }),
      w.zoom_hotkeys_enabled,
      w.browser_extensions_enabled,
      w.use_https_scheme,
      optional_json(w.devtools, [](bool b) { return b; }),
      optional_json(w.background_color, rgba_json),
      optional_json(w.background_throttling,
                    [&](BackgroundThrottling t) { return name(background_throttling_name(t)); }),
      w.javascript_disabled,
      w.allow_link_preview,
      w.disable_input_accessory_view,
      optional_json(w.data_directory),
      optional_json(w.data_store_identifier, bytes),
      name(scroll_bar_style_name(w.scroll_bar_style)),
      optional_json(w.activity_name),
      optional_json(w.created_by_activity_name),
      optional_json(w.requested_by_scene_identifier),
      w.general_autofill_enabled,
  };
  // This compares counts only. Two neighbouring values of the same type, such as focus and
  // focusable, could be swapped and still compile under the wrong keys, so check the order by
  // hand.
  static_assert(std::size(values) == k_window_field_keys.size());

  boost::json::object out;
  out.reserve(k_window_field_keys.size());
  // Index 0 pairs "label" with the window's label, and so on to "generalAutofillEnabled" at index
  // 60. emplace keeps the first entry for a repeated key, so a duplicate in the key list would
  // silently lose its later value.
  for (std::size_t i = 0; i < k_window_field_keys.size(); ++i)
    out.emplace(k_window_field_keys[i], std::move(values[i]));
  return out;
}

std::optional<std::span<const std::uint8_t>> AssetSet::get(std::string_view) const {
  // Each lookup misses, whatever path is asked for.
  return std::nullopt;
}

std::string_view panel_url() {
  return KESTOR_PANEL_URL;
}

// The address is a parameter, so a caller can build a manifest for a page other than panel_url().
// An address that does not parse throws before any manifest is returned.
AppManifest make_manifest(std::string_view panel_address) {
  AppManifest manifest;
  manifest.product_name = std::string(k_product_name);
  manifest.version = std::string(k_version);
  manifest.identifier = std::string(k_identifier);

  auto window = main_window();

  // The development address first, then the frontend location: both are
  // the panel address.
  manifest.build.dev_url = parse_panel_address(panel_address);
  // Parsed a second time so that each field holds its own independent url.
  manifest.build.frontend_dist = parse_panel_address(panel_address);

  // This is the only window in the list.
  manifest.app.windows.push_back(std::move(window));
  manifest.app.security = SecurityConfig{
      .csp = std::nullopt,
      .dev_csp = std::nullopt,
      .headers = std::nullopt,
      .capabilities = {},
      .asset_protocol_enabled = false,
      .asset_protocol_scope = {},
      .pattern = AccessPattern::brownfield,
      .freeze_prototype = false,
  };
  manifest.app.has_tray_icon = false;
  manifest.app.macos_private_api = false;
  manifest.app.with_global_api = false;
  manifest.app.enable_gtk_app_id = false;

  // These are path strings only; no icon file is opened here.
  manifest.bundle.icons = {
      "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/icon.icns", "icons/icon.ico",
  };
  // An installer-driven mode: start-up leaves the engine's location to the
  // system instead of pointing it at a folder next to the program.
  manifest.bundle.webview_install_mode = DownloadBootstrapper{.silent = true};

  manifest.plugins = {};
  return manifest;
}

PackageInfo make_package_info() {
  auto version = parse_semver(k_version);
  // fail does not return, so the dereference below is reached only with a parsed version.
  if (!version) fail("the version \"" + std::string(k_version) + "\" is not a semantic version");
  return PackageInfo{
      .name = std::string(k_product_name),
      .version = std::move(*version),
      .authors = "you",
      .description = "A Perch App",
      .crate_name = "kestor",
  };
}

}  // namespace kestor::manifest
