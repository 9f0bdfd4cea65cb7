// SPDX-License-Identifier: MIT
#include "shell/families/app_family.hpp"
#include "shell/families/family_support.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "manifest/manifest.hpp"
#include "shell/bridge/args.hpp"

namespace kestor {
namespace {

// Answers page questions about the application and edits the listener list it shares with the
// event family. A command name is looked up in the static table, which leads to a method taking
// the command and its request and returning JSON or an error. Facts come from the host's manifest,
// with the built-in package info as fallback for name and version. Listener commands parse their
// arguments first, so a bad argument leaves the list untouched.
std::string version_text(const manifest::SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  // Pre-release comes before build metadata, and an empty part loses its separator too: 1.2.3 with
  // pre "beta.1" and build "7" gives "1.2.3-beta.1+7", without either just "1.2.3".
  if (!version.pre.empty()) text.append("-").append(version.pre);
  if (!version.build.empty()) text.append("+").append(version.build);
  return text;
}

// Shared by registering and removing, so both build the same value from the same arguments;
// removal matches on equality of all three fields and depends on that.
Result<AppListeners::Listener> read_listener(const CommandRequest& request,
                                             std::string_view command) {
  const auto event = args::read_string(request, command, "event");
  if (!event) return event.error();
  const auto handler = args::read_u32(request, command, "handler");
  if (!handler) return handler.error();
  // The label is taken from the request, not from the page's arguments, so a page names only
  // listeners of its own web view. The event text is copied because the listener outlives the
  // request.
  return AppListeners::Listener{
      .event = std::string(*event), .handler = *handler, .webview_label = request.webview_label};
}

class AppFamily final : public families::TableFamily<AppFamily> {
 public:
  explicit AppFamily(std::shared_ptr<AppListeners> listeners) : m_listeners(std::move(listeners)) {}

  static const families::CommandTable<AppFamily> commands;

 private:
  using Json = Result<boost::json::value>;

  Json product_name(std::string_view, const CommandRequest&) {
    const auto& manifest = host().manifest;
    if (manifest.product_name) return boost::json::value(*manifest.product_name);
    return boost::json::value(manifest::make_package_info().name);
  }

  Json version(std::string_view, const CommandRequest&) {
    const auto& manifest = host().manifest;
    // A version set in the manifest is passed on as it stands; only the built-in one goes through
    // version_text.
    if (manifest.version) return boost::json::value(*manifest.version);
    return boost::json::value(version_text(manifest::make_package_info().version));
  }

  Json identifier(std::string_view, const CommandRequest&) {
    return boost::json::value(host().manifest.identifier);
  }

  Json perch_version(std::string_view, const CommandRequest&) {
    return boost::json::value(shell_version);
  }

  // The program runs as built, not from an installer package, so there is
  // no package format to name.
  Json bundle_type(std::string_view, const CommandRequest&) { return boost::json::value(nullptr); }

  Json supports_multiple_windows(std::string_view, const CommandRequest&) {
    return boost::json::value(true);
  }

  Json register_listener(std::string_view command, const CommandRequest& request) {
    auto listener = read_listener(request, command);
    if (!listener) return listener.error();
    m_listeners->add(std::move(listener).value());
    return boost::json::value(nullptr);
  }

  Json remove_listener(std::string_view command, const CommandRequest& request) {
    const auto listener = read_listener(request, command);
    if (!listener) return listener.error();
    // Unlike the event family's unlisten, removing an unknown listener is an error here, so a
    // second removal of the same one is rejected.
    if (!m_listeners->remove(*listener))
      return make_error("no listener for event `" + listener->event + "` with handler " +
                        std::to_string(listener->handler));
    return boost::json::value(nullptr);
  }

  // Also held by the event family, which reads it on delivery and drops a web view's entries when
  // its page goes.
  std::shared_ptr<AppListeners> m_listeners;
};

// Both dispatch and the permission catalogue are derived from this table, so a command added here
// appears in both. The names are what pages send and may differ from the method, as "name" does
// for product_name.
const families::CommandTable<AppFamily> AppFamily::commands = {
    .family = "app",
    .commands = {
        {"bundle_type", &AppFamily::bundle_type},
        {"identifier", &AppFamily::identifier},
        {"name", &AppFamily::product_name},
        {"perch_version", &AppFamily::perch_version},
        {"register_listener", &AppFamily::register_listener},
        {"remove_listener", &AppFamily::remove_listener},
        {"supports_multiple_windows", &AppFamily::supports_multiple_windows},
        {"version", &AppFamily::version},
    }};

}  // namespace

std::unique_ptr<Facility> make_app_family(std::shared_ptr<AppListeners> listeners) {
  return std::make_unique<AppFamily>(std::move(listeners));
}

access::FamilyCatalogue app_catalogue() {
  return AppFamily::commands.catalogue();
}

}  // namespace kestor
