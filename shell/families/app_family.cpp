// SPDX-License-Identifier: MIT
#include "shell/families/app_family.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "manifest/manifest.hpp"
#include "shell/args.hpp"

namespace kestor {
namespace {

constexpr std::string_view family_name = "app";

std::string version_text(const manifest::SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text.append("-").append(version.pre);
  if (!version.build.empty()) text.append("+").append(version.build);
  return text;
}

// A page callback id: a JSON integer that fits 32 bits unsigned.
Result<std::uint32_t> read_handler(const CommandRequest& request, std::string_view command) {
  constexpr std::string_view key = "handler";
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  const auto& value = **found;
  constexpr auto most = std::numeric_limits<std::uint32_t>::max();
  if (const auto* number = value.if_int64(); number != nullptr) {
    if (*number >= 0 && static_cast<std::uint64_t>(*number) <= most)
      return static_cast<std::uint32_t>(*number);
  } else if (const auto* unsigned_number = value.if_uint64(); unsigned_number != nullptr) {
    if (*unsigned_number <= most) return static_cast<std::uint32_t>(*unsigned_number);
  } else {
    return make_error(
        args::invalid_args_text(key, command, args::invalid_type_detail(value, "u32")));
  }
  return make_error(args::invalid_args_text(
      key, command, "invalid value: " + args::describe(value) + ", expected u32"));
}

Result<AppListeners::Listener> read_listener(const CommandRequest& request,
                                             std::string_view command) {
  const auto event = args::read_string(request, command, "event");
  if (!event) return event.error();
  const auto handler = read_handler(request, command);
  if (!handler) return handler.error();
  return AppListeners::Listener{
      .event = std::string(*event), .handler = *handler, .webview_label = request.webview_label};
}

class AppFamily final : public Facility {
 public:
  explicit AppFamily(std::shared_ptr<AppListeners> listeners) : m_listeners(std::move(listeners)) {}

  std::string_view name() const override { return family_name; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    m_manifest = &host.manifest;
    return {};
  }

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    auto& reply = *request.reply;
    auto result = m_manifest == nullptr ? not_found(command) : answer(command, request);
    if (result) {
      reply.resolve(*result);
    } else {
      reply.reject(result.error_text());
    }
  }

 private:
  static Result<boost::json::value> not_found(std::string_view command) {
    return make_error("Command plugin:" + std::string(family_name) + "|" + std::string(command) +
                      " not found");
  }

  Result<boost::json::value> answer(std::string_view command, const CommandRequest& request) {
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
    return not_found(command);
  }

  std::shared_ptr<AppListeners> m_listeners;
  const manifest::AppManifest* m_manifest = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_app_family(std::shared_ptr<AppListeners> listeners) {
  return std::make_unique<AppFamily>(std::move(listeners));
}

}  // namespace kestor
