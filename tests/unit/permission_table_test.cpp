// SPDX-License-Identifier: MIT
#include "access/permission_table.hpp"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "shell/families/builtin_families.hpp"

namespace kestor::access {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The granted names, written out here rather than taken from the catalogue so
// that a typo or a lost line there shows up.
std::vector<std::string> expected_allowed_commands() {
  // Each family has its commands in one string, split at blanks and joined to full names further
  // down: "event" with "emit" gives "plugin:event|emit". Where a list runs over several literals,
  // each piece but the last must end with a blank, or the names on both sides of the break fuse
  // into one.
  const std::pair<std::string, std::string> families[] = {
      {"app",
       "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
       "version perch_version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove "
       "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"opener", "open_url reveal_item_in_dir"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
       "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows "
       "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
       "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
       "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
       "outer_size primary_monitor scale_factor scene_identifier theme title"},
  };
  std::vector<std::string> names;
  for (const auto& [family, commands] : families) {
    std::istringstream words(commands);
    for (std::string command; words >> command;)
      names.push_back("plugin:" + family + "|" + command);
  }
  // The whole list is later compared with allowed_commands() element by element, so it has to be
  // in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// A remote origin. The application's own table grants to local pages only, so it has to refuse
// this one everywhere.
const Origin remote_page = Origin::remote("https://evil.test/panel");

TEST(PermissionTable, HoldsExactlyTheDefaultGrants) {
  const auto table = make_permission_table();
  const std::vector<std::string> expected = expected_allowed_commands();
  // The count guards the handwritten list itself: a dropped or fused word fails here, before the
  // table is blamed for it.
  ASSERT_EQ(expected.size(), 94u);
  // Whole lists are compared, so a surplus grant fails as surely as a missing one.
  EXPECT_EQ(table->allowed_commands(), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const auto grants = table->allowed_grants(name);
    // The grants are reached through a pointer-like result, so an absent name must stop the test
    // before it is dereferenced.
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), 1u);
    const Grant& grant = grants->front();
    EXPECT_EQ(grant.context.kind, ExecutionContext::Kind::local);
    EXPECT_THAT(grant.windows, ElementsAre("main"));
    // No web-view pattern is given, so the window label alone decides.
    EXPECT_THAT(grant.webviews, IsEmpty());
    EXPECT_FALSE(grant.scope_key.has_value());
  }
  EXPECT_THAT(table->denied_commands(), IsEmpty());
  EXPECT_FALSE(table->own_command_list());
  // No grant in this table carries a scope key, and asking for a key that is not there yields
  // empty lists.
  EXPECT_THAT(table->command_scope(0).allow, IsEmpty());
  EXPECT_THAT(table->command_scope(0).deny, IsEmpty());

  EXPECT_THAT(table->scoped_families(), ElementsAre("opener"));
  // This is the scope as JSON, before any conversion. The order of the entries counts, and the
  // conversion test further down expects the same one.
  const auto opener = table->raw_family_scope("opener");
  ASSERT_TRUE(opener.has_value());
  EXPECT_THAT(opener->allow, ElementsAre(boost::json::parse(R"({"url":"mailto:*"})"),
                                         boost::json::parse(R"({"url":"tel:*"})"),
                                         boost::json::parse(R"({"url":"http://*"})"),
                                         boost::json::parse(R"({"url":"https://*"})")));
  EXPECT_THAT(opener->deny, IsEmpty());
}

TEST(PermissionTable, GrantsEveryNameOnlyToLocalPagesInMain) {
  const auto table = make_permission_table();
  for (const std::string& name : expected_allowed_commands()) {
    SCOPED_TRACE(name);
    const auto grants = table->resolve(name, "main", "main", Origin::local());
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(grants->size(), 1u);
    // The labels are the same as in the call that succeeded, so the origin is the only reason for
    // the refusal.
    EXPECT_FALSE(table->resolve(name, "main", "main", remote_page).has_value());
    // Labels without a pattern character are matched whole and with their case: a trailing blank
    // or an added digit is enough to miss. The web view stays "main" throughout, which also shows
    // that its label cannot stand in for the window's.
    for (const char* window : {"Main", "MAIN", "main ", "other", "", "main2"}) {
      EXPECT_FALSE(table->resolve(name, window, "main", Origin::local()).has_value()) << window;
    }
  }
}

TEST(PermissionTable, RefusesNamesOutsideTheTable) {
  const auto table = make_permission_table();
  // The names cover commands that exist but are not granted, such as open_path, which the opener
  // catalogue lists outside its default set; a family that is unknown; differences in case or
  // blanks only; and names cut short, down to the empty one. All of them must come back without a
  // value.
  const char* const refused[] = {
      "plugin:window|close",
      "plugin:window|set_size",
      "plugin:webview|create_webview_window",
      "plugin:opener|open_path",
      "plugin:nosuch|title",
      "plugin:Window|title",
      "plugin:window|Title",
      "plugin:window|title ",
      " plugin:window|title",
      "plugin:window|",
      "plugin:window",
      "plugin:",
      "greet",
      "",
  };
  for (const char* name : refused) {
    EXPECT_FALSE(table->resolve(name, "main", "main", Origin::local()).has_value()) << name;
  }
}

TEST(PermissionTable, DenialTextCarriesTheNameAsSent) {
  // The function is called without a table, so the text depends on the name alone, whether or not
  // such a command exists.
  EXPECT_EQ(PermissionTable::denial_text("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(PermissionTable::denial_text("greet"), "Command greet not allowed by ACL");
}

TEST(PermissionTable, CheckAppliesToPluginCommandsAndToOwnCommandsFromRemotePages) {
  const auto table = make_permission_table();
  // Pins the length of the constant, so that a stray or lost character in it shows before the rows
  // built on it are read.
  ASSERT_EQ(channel_fetch_command.size(), 30u);
  struct Case {
    std::string command;
    bool local;
    bool applies;
  };
  // The decision rests on the text of the name and the origin, not on what the table holds, so
  // even an unknown family is checked. The fetch command is exempt from either origin, but only
  // when it matches exactly: one more blank or another case makes it an ordinary plugin command.
  // The "plugin:" prefix is matched with its case too, so "Plugin:window|title" passes for one of
  // the application's own commands, which are checked only when a remote page sends them.
  const Case cases[] = {
      {std::string(channel_fetch_command), true, false},
      {std::string(channel_fetch_command), false, false},
      {std::string(channel_fetch_command) + " ", true, true},
      {"plugin:__PERCH_CHANNEL__|Fetch", true, true},
      {"plugin:window|title", true, true},
      {"plugin:tray|new", false, true},
      {"plugin:nosuch|x", true, true},
      {"greet", true, false},
      {"greet", false, true},
      {"Plugin:window|title", true, false},
  };
  for (const Case& c : cases) {
    const Origin origin = c.local ? Origin::local() : remote_page;
    EXPECT_EQ(table->check_applies(c.command, origin), c.applies)
        << c.command << (c.local ? " local" : " remote");
  }
}

// The rules the application's own table does not exercise: denials, remote
// contexts, web-view patterns, globbed labels and several grants.
TEST(PermissionTable, ResolveAppliesDenialContextAndLabelRules) {
  // The fields are the context with its address pattern, the window patterns, the web-view
  // patterns and the scope key.
  const Grant local_main{{ExecutionContext::Kind::local, ""}, {"main"}, {}, std::nullopt};
  // Either list can match: a window called tool-1 qualifies, and so does a web view called
  // inspector in a window of another name.
  const Grant local_tools{{ExecutionContext::Kind::local, ""}, {"tool-*"}, {"inspector"}, 7};
  const Grant remote_docs{
      {ExecutionContext::Kind::remote, "https://docs.test/*"}, {"*"}, {}, std::nullopt};
  PermissionTable::Contents contents;
  // Kept grants come back in this order, which the expected lists below rely on.
  contents.allowed["x:open"] = {local_main, local_tools, remote_docs};
  contents.allowed["x:blocked"] = {local_main};
  // The denial is written for remote pages of one site, yet the local page in main, which has a
  // matching grant, must be refused as well.
  contents.denied["x:blocked"] = {remote_docs};
  const PermissionTable table(std::move(contents));

  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    Origin origin;
    std::vector<std::optional<std::uint64_t>> kept;  // scope keys of the grants kept
  };
  // With "main" and "inspector" the first grant matches by window and the second by web view, so
  // both are kept and the keys are none and 7. From docs.test the local grants drop out although
  // the window is main, and only the remote one is left. A list holding std::nullopt is one grant
  // without a scope key, not an empty list.
  const std::vector<Case> cases = {
      {"x:open", "main", "main", Origin::local(), {std::nullopt}},
      {"x:open", "tool-1", "tool-1", Origin::local(), {7}},
      {"x:open", "main", "inspector", Origin::local(), {std::nullopt, 7}},
      {"x:open", "other", "other", Origin::local(), {}},
      {"x:open", "main", "main", Origin::remote("https://docs.test/a"), {std::nullopt}},
      {"x:open", "main", "main", Origin::remote("https://evil.test/a"), {}},
      // A denial wins whatever the origin and labels.
      {"x:blocked", "main", "main", Origin::local(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.window + "/" + c.webview + " " +
                 (c.origin.is_local() ? "local" : c.origin.url));
    const auto grants = table.resolve(c.command, c.window, c.webview, c.origin);
    // When no grant is kept, resolve returns no value at all and never an empty list, so callers
    // can take a value as permission.
    if (c.kept.empty()) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    std::vector<std::optional<std::uint64_t>> keys;
    for (const Grant& grant : *grants) keys.push_back(grant.scope_key);
    EXPECT_EQ(keys, c.kept);
  }
}

TEST(PermissionCatalogue, OpenerDefaultSetLeavesOutOpenPathAndDenials) {
  const auto& families = application_catalogue();
  const auto opener = std::find_if(families.begin(), families.end(),
                                   [](const FamilyCatalogue& f) { return f.name == "opener"; });
  // Stops the test before the end iterator could be dereferenced.
  ASSERT_NE(opener, families.end());
  const auto identifiers = [](const std::vector<Permission>& permissions) {
    std::vector<std::string> names;
    for (const Permission& p : permissions) names.push_back(p.identifier);
    return names;
  };
  // Each command comes as a pair of allow and deny, while the set of default addresses has only an
  // allow entry. The order is left open.
  EXPECT_THAT(
      identifiers(opener->permissions()),
      ::testing::UnorderedElementsAre("allow-open-url", "deny-open-url", "allow-reveal-item-in-dir",
                                      "deny-reveal-item-in-dir", "allow-open-path",
                                      "deny-open-path", "allow-default-urls"));
  // This agrees with the opener line in the list of granted names: open_url and
  // reveal_item_in_dir, without open_path.
  EXPECT_THAT(identifiers(opener->default_set()),
              ::testing::UnorderedElementsAre("allow-open-url", "allow-reveal-item-in-dir",
                                              "allow-default-urls"));
}

// The typed form that one JSON entry of the opener scope is converted to.
struct UrlEntry {
  std::string url;
};

// The converter is handed over as a plain function and has no other way to report to a test, hence
// globals; they are atomic because several threads may call it. They outlive a single test, so
// tests that depend on them set them first.
std::atomic<int> conversions{0};
std::atomic<bool> fail_conversion{false};

// The call is counted before the switch is looked at, so failed conversions count too. A missing
// or non-string "url" would throw and not come back as an error result.
Result<UrlEntry> to_url_entry(const boost::json::value& value) {
  ++conversions;
  if (fail_conversion) return make_error("broken entry");
  return UrlEntry{std::string(value.at("url").as_string())};
}

TEST(PermissionTable, FamilyScopeIsConvertedOnceAndSharedAcrossThreads) {
  conversions = 0;
  fail_conversion = false;
  const auto table = make_permission_table();
  constexpr int thread_count = 8;
  // The vector has its full size before the threads start, so each one writes to its own slot and
  // nothing is reallocated under them.
  std::vector<std::shared_ptr<const TypedScope<UrlEntry>>> seen(thread_count);
  std::vector<std::thread> threads;
  for (int i = 0; i < thread_count; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&table, &seen, i] {
      for (int round = 0; round < 50; ++round) {
        auto scope = table->family_scope<UrlEntry>("opener", to_url_entry);
        // ASSERT leaves only this lambda, so a failure ends one thread's rounds and the others go
        // on.
        ASSERT_TRUE(scope.ok());
        seen[i] = *scope;
      }
    });
  }
  // The slots may be read only after all threads have been joined.
  for (auto& thread : threads) thread.join();

  // Eight threads with 50 rounds ask 400 times, but the four entries are converted once in total.
  EXPECT_EQ(conversions, 4);  // the four default entries, once
  // This compares pointers, so the threads must have been given the same object and not merely
  // equal copies.
  for (const auto& scope : seen) EXPECT_EQ(scope, seen.front());
  std::vector<std::string> urls;
  for (const UrlEntry& entry : seen.front()->allow) urls.push_back(entry.url);
  EXPECT_THAT(urls, ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
  EXPECT_THAT(seen.front()->deny, IsEmpty());
}

TEST(PermissionTable, FamilyScopeFailureIsReturnedAndNotCached) {
  conversions = 0;
  fail_conversion = true;
  const auto table = make_permission_table();
  const auto failed = table->family_scope<UrlEntry>("opener", to_url_entry);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error_text(), "broken entry");

  fail_conversion = false;
  // The failed attempt has already been counted, so the counter starts over and covers the second
  // attempt alone.
  conversions = 0;
  // The same table has to be asked again: a new one could not show that the earlier error was
  // forgotten. All four entries are converted afresh.
  const auto scope = table->family_scope<UrlEntry>("opener", to_url_entry);
  ASSERT_TRUE(scope.ok());
  EXPECT_EQ((*scope)->allow.size(), 4u);
  EXPECT_EQ(conversions, 4);
}

TEST(PermissionTable, FamilyWithoutScopeGetsEmptyLists) {
  conversions = 0;
  const auto table = make_permission_table();
  // A granted family without a scope, an unknown family and an empty name all count as success
  // with nothing in the lists, and the converter is not called for them.
  for (const char* family : {"window", "nosuch", ""}) {
    const auto scope = table->family_scope<UrlEntry>(family, to_url_entry);
    ASSERT_TRUE(scope.ok()) << family;
    EXPECT_THAT((*scope)->allow, IsEmpty());
    EXPECT_THAT((*scope)->deny, IsEmpty());
  }
  EXPECT_EQ(conversions, 0);
}

}  // namespace
}  // namespace kestor::access
