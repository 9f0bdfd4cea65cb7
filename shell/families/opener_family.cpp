// SPDX-License-Identifier: MIT
#include "shell/families/opener_family.hpp"

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "access/reveal_paths.hpp"
#include "access/url_entry.hpp"
#include "base/task_pool.hpp"
#include "shell/bridge/args.hpp"
#include "shell/engine/system.hpp"
#include "shell/families/family_support.hpp"

namespace kestor::embedded {
extern const std::string_view click_intercept_js;
}

namespace kestor {
namespace {

using access::Grant;
using access::group_by_parent;
using access::PermissionTable;
using access::prepare_reveal_path;
using access::url_allowed;
using access::url_refusal_text;
using access::UrlEntry;
using access::UrlScope;

constexpr std::string_view family_name = "opener";
constexpr std::string_view open_url_command = "open_url";
constexpr std::string_view reveal_command = "reveal_item_in_dir";
constexpr std::string_view nul_in_url_text = "urls to open cannot contain NULs";

// The URL entries of the grants' command scopes, in grant order. They are
// converted on every call: no grant of this application carries a scope key,
// so there is nothing worth caching.
Result<UrlScope> command_scope_entries(const PermissionTable& permissions,
                                       const std::vector<Grant>& grants) {
  UrlScope scope;
  const auto convert = [](const std::vector<boost::json::value>& values,
                          std::vector<UrlEntry>& entries) -> Result<void> {
    for (const auto& value : values) {
      auto entry = UrlEntry::from_json(value);
      if (!entry) return entry.error();
      entries.push_back(std::move(entry).value());
    }
    return {};
  };
  for (const auto& grant : grants) {
    if (!grant.scope_key) continue;
    const auto raw = permissions.command_scope(*grant.scope_key);
    if (auto done = convert(raw.allow, scope.allow); !done) return done.error();
    if (auto done = convert(raw.deny, scope.deny); !done) return done.error();
  }
  return scope;
}

Result<void> open_url(FacilityHost& host, const CommandRequest& request,
                      const std::vector<Grant>& grants) {
  const auto url = args::read_string(request, open_url_command, "url");
  if (!url) return url.error();
  const auto with = args::read_optional_string(request, open_url_command, "with");
  if (!with) return with.error();
  // The desktop is handed a C string: it would open the address cut at the
  // NUL, which is not the address the scope was checked against.
  if (url->find('\0') != std::string_view::npos) return make_error(std::string(nul_in_url_text));

  auto from_grants = command_scope_entries(host.permissions, grants);
  if (!from_grants) return from_grants.error();
  const auto family = host.permissions.family_scope<UrlEntry>(family_name, &UrlEntry::from_json);
  if (!family) return family.error();
  const UrlScope* scopes[] = {&*from_grants, family->get()};
  if (!url_allowed(scopes, *url, *with)) return make_error(url_refusal_text(*url, *with));

  // The program to open with is only ever part of the decision: every
  // address goes to the desktop's default handler for it.
  return host.system.open_url(*url);
}

Result<void> reveal_item_in_dir(FacilityHost& host, const CommandRequest& request) {
  const auto texts = args::read_string_list(request, reveal_command, "paths");
  if (!texts) return texts.error();

  // Every path must be good before anything is shown.
  std::vector<std::filesystem::path> paths;
  paths.reserve(texts->size());
  for (const auto text : *texts) {
    auto path = prepare_reveal_path(text);
    if (!path) return path.error();
    paths.push_back(std::move(path).value());
  }
  if (paths.empty()) return {};
  const auto groups = group_by_parent(paths);
  if (!groups) return groups.error();

  // One file-manager window per folder. A failure ends the call; the
  // folders already shown stay shown.
  for (const auto& group : *groups) {
    if (auto shown = host.system.show_items(group.folder, group.items); !shown) return shown;
  }
  return {};
}

// Link opening: the click interception page script, and open_url and
// reveal_item_in_dir, which talk to the desktop and so run on the shell's
// worker pool and answer from there.
class OpenerFamily final : public families::TableFamily<OpenerFamily> {
 public:
  static const families::CommandTable<OpenerFamily> commands;

  std::string_view page_script() const override { return embedded::click_intercept_js; }

 private:
  // A call that succeeded answers null.
  static Result<boost::json::value> done(const Result<void>& result) {
    if (!result) return result.error();
    return boost::json::value(nullptr);
  }
  static Result<boost::json::value> open_url(const WorkerState&, const families::WorkerCall& call) {
    return done(kestor::open_url(call.host, call.request, call.grants));
  }
  static Result<boost::json::value> reveal_item_in_dir(const WorkerState&,
                                                       const families::WorkerCall& call) {
    return done(kestor::reveal_item_in_dir(call.host, call.request));
  }
};

const families::CommandTable<OpenerFamily> OpenerFamily::commands = {
    .family = family_name,
    .commands =
        {
            {open_url_command, &OpenerFamily::open_url},
            {"open_path", {}, families::Granted::on_request},
            {reveal_command, &OpenerFamily::reveal_item_in_dir},
        },
    .scope_permissions = {{.identifier = "allow-default-urls",
                           .scope = {.allow = {boost::json::object{{"url", "mailto:*"}},
                                               boost::json::object{{"url", "tel:*"}},
                                               boost::json::object{{"url", "http://*"}},
                                               boost::json::object{{"url", "https://*"}}}}}}};

}  // namespace

std::unique_ptr<Facility> make_opener_family() {
  return std::make_unique<OpenerFamily>();
}

access::FamilyCatalogue opener_catalogue() {
  return OpenerFamily::commands.catalogue();
}

bool opener_allows(const PermissionTable& permissions, std::string_view url) {
  const auto family = permissions.family_scope<UrlEntry>(family_name, &UrlEntry::from_json);
  if (!family) return false;
  const UrlScope* scopes[] = {family->get()};
  return url_allowed(scopes, url, std::nullopt);
}

void open_with_default_handler(FacilityHost& host, std::string url) {
  host.tasks.post([&system = host.system, url = std::move(url)] {
    try {
      if (auto opened = system.open_url(url); !opened)
        std::cerr << "kestor: could not open " << url << ": " << opened.error_text() << '\n';
    } catch (const std::exception& error) {
      std::cerr << "kestor: could not open " << url << ": " << error.what() << '\n';
    }
  });
}

}  // namespace kestor
