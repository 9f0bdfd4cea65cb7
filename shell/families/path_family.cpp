// SPDX-License-Identifier: MIT
#include "shell/families/path_family.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/args.hpp"
#include "shell/families/family_support.hpp"
#include "shell/families/path_ops.hpp"

namespace kestor {
namespace {

// Answers path requests from page script: each handler reads its arguments from the request, hands
// them to path_ops and wraps the result as a JSON value. The first argument that cannot be read
// ends the call with that reader's error. The static command table pairs command names with
// handlers and also yields the permission catalogue. Two commands need more than their arguments:
// resolve takes the process's working directory as its base, and resolve_directory asks a copy of
// the locator for a known folder.
Result<std::string> current_directory() {
  std::error_code error;
  auto dir = std::filesystem::current_path(error);
  if (error) return make_error("the current directory is unknown: " + error.message());
  return dir.string();
}

// Lists the names from known_folder_names, so the message follows that list when it changes.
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

// The lexical commands read nothing but their arguments and answer on the UI
// thread; resolve_directory asks the locator, which may read the user's
// settings from disk, on the worker pool.
class PathFamily final : public families::TableFamily<PathFamily> {
 public:
  explicit PathFamily(FolderLocator locator) : m_locator(std::move(locator)) {}

  static const families::CommandTable<PathFamily> commands;

  // The locator is copied into the task, so that it needs nothing of the
  // family while it runs.
  using WorkerState = FolderLocator;
  WorkerState worker_state() const { return m_locator; }

 private:
  using Json = Result<boost::json::value>;

  Json basename(std::string_view command, const CommandRequest& request) {
    const auto path = args::read_string(request, command, "path");
    if (!path) return path.error();
    const auto ext = args::read_optional_string(request, command, "ext");
    if (!ext) return ext.error();
    // Without `ext` the suffix is empty and nothing is stripped; with ".txt", "/a/b.txt" gives
    // "b".
    return boost::json::value(path_ops::basename(*path, ext->value_or(std::string_view{})));
  }

  // The commands that take one `path` and return what `op` makes of it.
  template <auto op>
  Json of_path(std::string_view command, const CommandRequest& request) {
    const auto path = args::read_string(request, command, "path");
    if (!path) return path.error();
    // The JSON type follows what `op` returns: a boolean for is_absolute, a string for the others.
    return boost::json::value(op(*path));
  }

  Json join(std::string_view command, const CommandRequest& request) {
    const auto parts = args::read_string_list(request, command, "paths");
    if (!parts) return parts.error();
    return boost::json::value(path_ops::join(*parts));
  }

  Json resolve(std::string_view command, const CommandRequest& request) {
    const auto parts = args::read_string_list(request, command, "paths");
    if (!parts) return parts.error();
    // Read on each call, so a change of working directory shows in the next answer. A failure here
    // ends the call even when a part is absolute and the base would go unused.
    const auto base = current_directory();
    if (!base) return base.error();
    return boost::json::value(path_ops::resolve(*parts, *base));
  }

  static Json resolve_directory(const FolderLocator& locator, const families::WorkerCall& call) {
    // A worker handler is not passed the command's name as the other handlers are, so it is
    // spelled out here for the argument readers and must match the table entry.
    constexpr std::string_view command = "resolve_directory";
    const auto& request = call.request;
    const auto name = args::read_string(request, command, "directory");
    if (!name) return name.error();
    const auto below = args::read_optional_string(request, command, "path");
    if (!below) return below.error();
    const auto folder = parse_known_folder(*name);
    if (!folder) return make_error(unknown_directory_text(*name));

    auto dir = locator(*folder, call.host.manifest.identifier);
    if (!dir) return dir.error();
    // Both entries are views, so `dir` must outlive the join. A missing `path` becomes an empty
    // part, which join skips, leaving the folder itself; an absolute one still lands below it:
    // "/home/u" and "/x" give "/home/u/x".
    const std::array<std::string_view, 2> parts = {*dir, below->value_or(std::string_view{})};
    return boost::json::value(path_ops::join(parts));
  }

  FolderLocator m_locator;
};

const families::CommandTable<PathFamily> PathFamily::commands = {
    .family = "path",
    .commands = {
        {"basename", &PathFamily::basename},
        {"dirname", &PathFamily::of_path<path_ops::dirname>},
        {"extname", &PathFamily::of_path<path_ops::extname>},
        {"is_absolute", &PathFamily::of_path<path_ops::is_absolute>},
        {"join", &PathFamily::join},
        {"normalize", &PathFamily::of_path<path_ops::normalize>},
        {"resolve", &PathFamily::resolve},
        {"resolve_directory", &PathFamily::resolve_directory},
    }};

}  // namespace

std::unique_ptr<Facility> make_path_family(FolderLocator locator) {
  return std::make_unique<PathFamily>(std::move(locator));
}

access::FamilyCatalogue path_catalogue() {
  return PathFamily::commands.catalogue();
}

}  // namespace kestor
