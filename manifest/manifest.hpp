// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>

// The compiled-in configuration of the program. Everything here is built once
// by the context factory and read-only afterwards; no lock is needed to read it.
namespace kestor::manifest {

// Where a window's page comes from: a path inside the application, resolved
// against the frontend location, or an absolute address loaded unchanged.
struct AppPath {
  std::string path;
};
struct ExternalUrl {
  boost::urls::url url;
};
using WindowUrl = std::variant<AppPath, ExternalUrl>;

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { default_style, fluent_overlay };

struct MarginSize {
  double width = 0;
  double height = 0;
};
// `preventOverflow`: a flag, or a margin to keep free at the monitor's edges.
using PreventOverflow = std::variant<bool, MarginSize>;

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
};

// One window and its web view: 61 fields, in the order of their keys in
// window_field_keys(). Sizes and positions are device-independent pixels.
struct WindowConfig {
  std::string label;                                                  // label
  bool create = true;                                                 // create
  WindowUrl url = AppPath{"index.html"};                              // url
  std::optional<std::string> user_agent;                              // userAgent
  bool drag_drop_enabled = true;                                      // dragDropEnabled
  bool center = false;                                                // center
  std::optional<double> x;                                            // x
  std::optional<double> y;                                            // y
  double width = 800;                                                 // width
  double height = 600;                                                // height
  std::optional<double> min_width;                                    // minWidth
  std::optional<double> min_height;                                   // minHeight
  std::optional<double> max_width;                                    // maxWidth
  std::optional<double> max_height;                                   // maxHeight
  std::optional<PreventOverflow> prevent_overflow;                    // preventOverflow
  bool resizable = true;                                              // resizable
  bool maximizable = true;                                            // maximizable
  bool minimizable = true;                                            // minimizable
  bool closable = true;                                               // closable
  std::string title;                                                  // title
  bool fullscreen = false;                                            // fullscreen
  bool focus = true;                                                  // focus
  bool focusable = true;                                              // focusable
  bool transparent = false;                                           // transparent
  bool maximized = false;                                             // maximized
  bool visible = true;                                                // visible
  bool decorations = true;                                            // decorations
  bool always_on_bottom = false;                                      // alwaysOnBottom
  bool always_on_top = false;                                         // alwaysOnTop
  bool visible_on_all_workspaces = false;                             // visibleOnAllWorkspaces
  bool content_protected = false;                                     // contentProtected
  bool skip_taskbar = false;                                          // skipTaskbar
  std::optional<std::string> window_classname;                        // windowClassname
  std::optional<Theme> theme;                                         // theme
  TitleBarStyle title_bar_style = TitleBarStyle::visible;             // titleBarStyle
  std::optional<LogicalPosition> traffic_light_position;              // trafficLightPosition
  bool hidden_title = false;                                          // hiddenTitle
  bool accept_first_mouse = false;                                    // acceptFirstMouse
  std::optional<std::string> tabbing_identifier;                      // tabbingIdentifier
  std::optional<std::string> additional_browser_args;                 // additionalBrowserArgs
  bool shadow = true;                                                 // shadow
  std::optional<WindowEffects> window_effects;                        // windowEffects
  bool incognito = false;                                             // incognito
  std::optional<std::string> parent;                                  // parent
  std::optional<boost::urls::url> proxy_url;                          // proxyUrl
  bool zoom_hotkeys_enabled = false;                                  // zoomHotkeysEnabled
  bool browser_extensions_enabled = false;                            // browserExtensionsEnabled
  bool use_https_scheme = false;                                      // useHttpsScheme
  std::optional<bool> devtools;                                       // devtools
  std::optional<Rgba> background_color;                               // backgroundColor
  std::optional<BackgroundThrottling> background_throttling;          // backgroundThrottling
  bool javascript_disabled = false;                                   // javascriptDisabled
  bool allow_link_preview = true;                                     // allowLinkPreview
  bool disable_input_accessory_view = false;                          // disableInputAccessoryView
  std::optional<std::string> data_directory;                          // dataDirectory
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // dataStoreIdentifier
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;    // scrollBarStyle
  std::optional<std::string> activity_name;                           // activityName
  std::optional<std::string> created_by_activity_name;                // createdByActivityName
  std::optional<std::string> requested_by_scene_identifier;           // requestedBySceneIdentifier
  bool general_autofill_enabled = true;                               // generalAutofillEnabled
};

// The manifest keys of the window record, in field order (61 of them).
std::span<const std::string_view> window_field_keys();

// The window record as a JSON object keyed by the manifest keys, every field
// present (absent optionals as null). Used to expose and to check the record.
boost::json::object to_json(const WindowConfig& window);

enum class AccessPattern { brownfield, isolation };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::optional<std::map<std::string, std::string>> headers;
  std::vector<std::string> capabilities;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  AccessPattern pattern = AccessPattern::brownfield;
  bool freeze_prototype = false;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool has_tray_icon = false;
  bool macos_private_api = false;
  bool with_global_api = false;  // the shell's global script API
  bool enable_gtk_app_id = false;
};

struct BuildConfig {
  // Both parsed from the panel address; only the frontend location is read
  // by the running program.
  boost::urls::url frontend_dist;
  boost::urls::url dev_url;
};

// How the installer provides the web engine on the engine's own platform.
// Start-up only asks whether it is the fixed-runtime mode.
struct DownloadBootstrapper {
  bool silent = true;
};
struct EmbedBootstrapper {
  bool silent = true;
};
struct OfflineInstaller {
  bool silent = true;
};
struct FixedRuntime {
  std::string path;  // joined to the executable's folder
};
struct SkipInstall {};
using WebviewInstallMode = std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller,
                                        FixedRuntime, SkipInstall>;

struct BundleConfig {
  std::vector<std::string> icons;
  WebviewInstallMode webview_install_mode;
};

struct AppManifest {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, boost::json::value> plugins;  // per facility
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // empty: none
  std::string build;  // empty: none
};
// Parses a semantic version (major.minor.patch[-pre][+build]).
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // package name
};

// Files the shell could serve from inside the program. Empty: the content
// comes from the panel.
class AssetSet {
 public:
  std::optional<std::span<const std::uint8_t>> get(std::string_view path) const;
  std::size_t size() const { return 0; }
  std::span<const std::string_view> global_csp_hashes() const { return {}; }
};

// 32x32 RGBA, rows top to bottom, referenced in place.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Icon default_window_icon();

// The panel address compiled into this build.
std::string_view panel_url();

// Builds the manifest from constant data. Aborts (never returns an error) if
// the compiled-in panel address or version do not parse: with the values
// checked at configure time neither can happen.
AppManifest make_manifest(std::string_view panel_address);
PackageInfo make_package_info();

}  // namespace kestor::manifest
