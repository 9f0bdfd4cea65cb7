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

using families::unknown_command;

constexpr std::string_view family_name = "app";

std::string version_text(const manifest::SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text.append("-").append(version.pre);
  if (!version.build.empty()) text.append("+").append(version.build);
  return text;
}

Result<AppListeners::Listener> read_listener(const CommandRequest& request,
                                             std::string_view command) {
  const auto event = args::read_string(request, command, "event");
  if (!event) return event.error();
  const auto handler = args::read_u32(request, command, "handler");
  if (!handler) return handler.error();
  return AppListeners::Listener{
      .event = std::string(*event), .handler = *handler, .webview_label = request.webview_label};
}

class AppFamily final : public families::AnsweringFamily {
 public:
  explicit AppFamily(std::shared_ptr<AppListeners> listeners) : m_listeners(std::move(listeners)) {}

  std::string_view name() const override { return family_name; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    m_manifest = &host.manifest;
    return {};
  }

 protected:
  bool ready() const override { return m_manifest != nullptr; }
  Result<boost::json::value> answer(std::string_view command,
                                    const CommandRequest& request) override {
    const auto& manifest = *m_manifest;
    if (command == "name") {
      if (manifest.product_name) return boost::json::value(*manifest.product_name);
      return boost::json::value(manifest::make_package_info().name);
    }
    if (command == "version") {
      if (manifest.version) return boost::json::value(*manifest.version);
      return boost::json::value(version_text(manifest::make_package_info().version));
    }
    if (command == "identifier") return boost::json::value(manifest.identifier);
    if (command == "perch_version") return boost::json::value(shell_version);
    // The program runs as built, not from an installer package, so there
    // is no package format to name.
    if (command == "bundle_type") return boost::json::value(nullptr);
    if (command == "supports_multiple_windows") return boost::json::value(true);
    if (command == "register_listener") {
      auto listener = read_listener(request, command);
      if (!listener) return listener.error();
      m_listeners->add(std::move(listener).value());
      return boost::json::value(nullptr);
    }
    if (command == "remove_listener") {
      const auto listener = read_listener(request, command);
      if (!listener) return listener.error();
      if (!m_listeners->remove(*listener))
        return make_error("no listener for event `" + listener->event + "` with handler " +
                          std::to_string(listener->handler));
      return boost::json::value(nullptr);
    }
    return unknown_command(family_name, command);
  }

  std::shared_ptr<AppListeners> m_listeners;
  const manifest::AppManifest* m_manifest = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_app_family(std::shared_ptr<AppListeners> listeners) {
  return std::make_unique<AppFamily>(std::move(listeners));
}

}  // namespace kestor
