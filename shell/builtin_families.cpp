// SPDX-License-Identifier: MIT
#include "shell/builtin_families.hpp"

#include <array>
#include <string>

#include "shell/families/app_family.hpp"
#include "shell/families/path_family.hpp"

namespace kestor {
namespace {

constexpr std::array<std::string_view, 8> family_order = {"path", "event",     "window", "webview",
                                                          "app",  "resources", "image",  "menu"};

// A family whose commands this version does not carry yet. It is registered
// so that the order and the routing are those of the full shell, and it
// answers every call with a clear refusal rather than a fake value.
class UnavailableFamily final : public Facility {
 public:
  explicit UnavailableFamily(std::string_view name) : m_name(name) {}
  std::string_view name() const override { return m_name; }
  Result<void> initialize(const boost::json::value*, FacilityHost&) override { return {}; }
  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    request.reply->reject("Command plugin:" + m_name + "|" + std::string(command) +
                          " is not available in this version");
  }

 private:
  std::string m_name;
};

}  // namespace

std::vector<std::unique_ptr<Facility>> make_builtin_families() {
  // Application-level listeners: registered through `app`, delivered by the
  // event family.
  auto app_listeners = std::make_shared<AppListeners>();
  std::vector<std::unique_ptr<Facility>> families;
  for (const auto name : family_order) {
    if (name == "path") {
      families.push_back(make_path_family());
    } else if (name == "app") {
      families.push_back(make_app_family(app_listeners));
    } else {
      families.push_back(std::make_unique<UnavailableFamily>(name));
    }
  }
  return families;
}

}  // namespace kestor
