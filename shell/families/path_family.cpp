// SPDX-License-Identifier: MIT
#include "shell/families/path_family.hpp"

#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/args.hpp"
#include "shell/families/path_ops.hpp"

namespace kestor {
namespace {

constexpr std::string_view family_name = "path";

Result<std::string> current_directory() {
  std::error_code error;
  auto dir = std::filesystem::current_path(error);
  if (error) return make_error("the current directory is unknown: " + error.message());
  return dir.string();
}

// One of the commands that need nothing but their arguments.
Result<boost::json::value> arithmetic(std::string_view command, const CommandRequest& request) {
  if (command == "join" || command == "resolve") {
    const auto parts = args::read_string_list(request, command, "paths");
    if (!parts) return parts.error();
    if (command == "join") return boost::json::value(path_ops::join(*parts));
    const auto base = current_directory();
    if (!base) return base.error();
    return boost::json::value(path_ops::resolve(*parts, *base));
  }

  const auto path = args::read_string(request, command, "path");
  if (!path) return path.error();
  if (command == "basename") {
    const auto ext = args::read_optional_string(request, command, "ext");
    if (!ext) return ext.error();
    return boost::json::value(path_ops::basename(*path, ext->value_or(std::string_view{})));
  }
  if (command == "dirname") return boost::json::value(path_ops::dirname(*path));
  if (command == "extname") return boost::json::value(path_ops::extname(*path));
  if (command == "is_absolute") return boost::json::value(path_ops::is_absolute(*path));
  return boost::json::value(path_ops::normalize(*path));
}

std::string unknown_directory_text(std::string_view name) {
  std::string text = "unknown directory `";
  text.append(name).append("`, expected one of: ");
  bool first = true;
  for (const auto known : known_folder_names()) {
    if (!first) text.append(", ");
    text.append(known);
    first = false;
  }
  return text;
}

Result<boost::json::value> resolve_directory(const CommandRequest& request,
                                             const FolderLocator& locator,
                                             std::string_view identifier) {
  constexpr std::string_view command = "resolve_directory";
  const auto name = args::read_string(request, command, "directory");
  if (!name) return name.error();
  const auto below = args::read_optional_string(request, command, "path");
  if (!below) return below.error();
  const auto folder = parse_known_folder(*name);
  if (!folder) return make_error(unknown_directory_text(*name));

  auto dir = locator(*folder, identifier);
  if (!dir) return dir.error();
  const std::array<std::string_view, 2> parts = {*dir, below->value_or(std::string_view{})};
  return boost::json::value(path_ops::join(parts));
}

void answer(ReplySlot& reply, const Result<boost::json::value>& result) {
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(result.error_text());
  }
}

class PathFamily final : public Facility {
 public:
  explicit PathFamily(FolderLocator locator) : m_locator(std::move(locator)) {}

  std::string_view name() const override { return family_name; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    m_host = &host;
    return {};
  }

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    if (m_host == nullptr || !known(command)) {
      request.reply->reject("Command plugin:" + std::string(family_name) + "|" +
                            std::string(command) + " not found");
      return;
    }
    if (command != "resolve_directory") {
      answer(*request.reply, arithmetic(command, request));
      return;
    }
    // The locator and the identifier are copied into the task, so that it
    // needs nothing of the facility while it runs.
    m_host->tasks.post([locator = m_locator, identifier = m_host->manifest.identifier,
                        request = std::move(request)] {
      // Nothing may escape a worker task; whatever goes wrong is this
      // call's failure.
      try {
        answer(*request.reply, resolve_directory(request, locator, identifier));
      } catch (const std::exception& error) {
        request.reply->reject(error.what());
      }
    });
  }

 private:
  static bool known(std::string_view command) {
    constexpr std::array<std::string_view, 8> commands = {
        "basename", "dirname",   "extname", "is_absolute",
        "join",     "normalize", "resolve", "resolve_directory"};
    for (const auto name : commands) {
      if (name == command) return true;
    }
    return false;
  }

  FolderLocator m_locator;
  FacilityHost* m_host = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_path_family(FolderLocator locator) {
  return std::make_unique<PathFamily>(std::move(locator));
}

}  // namespace kestor
