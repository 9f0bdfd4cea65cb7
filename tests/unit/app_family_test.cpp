// SPDX-License-Identifier: MIT
#include "shell/families/app_family.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "access/permission_table.hpp"
#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine/system.hpp"

namespace kestor {
namespace {

using Listener = AppListeners::Listener;

// One decoded answer. The text is parsed before it is compared, so spacing in the JSON does not
// matter, but null, true and strings stay distinct.
struct Reply {
  ReplyKind kind;
  boost::json::value value;
};

// Runs the app family over fakes and hands requests straight to its handle(), so neither the
// dispatcher nor its permission checks take part. The listener store is shared with the family,
// which lets a test compare what was answered with what was stored.
class AppHarness {
 public:
  // The default member initializers have run by now, so m_family exists and m_host is complete.
  AppHarness() { EXPECT_TRUE(m_family->initialize(nullptr, m_host).ok()); }

  // The family answers on the calling thread.
  Reply call(std::string_view command, std::string_view json, std::string webview = "main") {
    // The reply callback writes to this local, so the answer has to arrive before the method
    // returns.
    std::optional<Reply> reply;
    CommandRequest request;
    // The request carries the full name while handle() also gets the bare one. The full name is
    // what appears in the "not found" text.
    request.command = "plugin:app|" + std::string(command);
    request.body = boost::json::parse(json);
    request.window_label = "main";
    // Kept apart from the window label, because a listener is stored with its webview: a call from
    // "other" is stored as "other" although its window is "main".
    request.webview_label = std::move(webview);
    request.reply = std::make_shared<ReplySlot>([&reply](ReplyKind kind, std::string text) {
      reply = Reply{kind, boost::json::parse(text)};
    });
    m_family->handle(command, std::move(request), {});
    // A missing answer fails the test but still returns a value, so the caller's checks can go on
    // without reading an empty optional.
    if (!reply) {
      ADD_FAILURE() << command << " did not answer at once";
      return {ReplyKind::failure, "no reply"};
    }
    return *reply;
  }

  std::shared_ptr<AppListeners> listeners = std::make_shared<AppListeners>();

 private:
  // The order of these members matters: m_host is built from the five above it, and m_family from
  // `listeners`, so moving a dependency below its user would hand over an object not yet
  // constructed.
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  access::PermissionTable m_table{access::PermissionTable::Contents{}};
  TaskPool m_tasks{1};
  testing_support::FakeSystem m_system;
  testing_support::FakeBackend m_backend{m_system};
  FacilityHost m_host{m_manifest, m_table, m_tasks, m_system, m_backend};
  std::unique_ptr<Facility> m_family = make_app_family(listeners);
};

TEST(AppFamily, AnswersTheApplicationAndShellIdentity) {
  struct Case {
    std::string_view command, reply;  // reply as JSON
  };
  const Case cases[] = {
      {"name", R"("Kestor")"},
      {"version", R"("1.0.0")"},
      {"identifier", R"("com.kestor.webapp")"},
      {"perch_version", R"("1.0.0")"},
      {"bundle_type", "null"},
      {"supports_multiple_windows", "true"},
  };
  AppHarness harness;
  for (const auto& c : cases) {
    const auto reply = harness.call(c.command, "{}");
    EXPECT_EQ(reply.kind, ReplyKind::success) << c.command;
    EXPECT_EQ(reply.value, boost::json::parse(c.reply)) << c.command;
  }
  // A name the family does not know is a failure that quotes the command with its plugin prefix.
  const auto unknown = harness.call("set_theme", "{}");
  EXPECT_EQ(unknown.kind, ReplyKind::failure);
  EXPECT_EQ(unknown.value, "Command plugin:app|set_theme not found");
}

TEST(AppFamily, ShellVersionFollowsTheProject) {
  // Changing the constant or the project's version without the other fails here.
  EXPECT_EQ(shell_version, KESTOR_PROJECT_VERSION);
}

TEST(AppFamily, ListenerArgumentsAreCheckedBeforeAnythingIsStored) {
  struct Case {
    std::string_view args, error;
  };
  // The cases go from missing keys to wrong types to numbers out of range. 4294967296 is one more
  // than a u32 holds, and 18446744073709551615 is the largest unsigned 64-bit value, too big for a
  // signed one, yet it must still be reported as an integer with its digits intact.
  const Case cases[] = {
      {R"({"handler":1})",
       "invalid args `event` for command `register_listener`: command register_listener missing "
       "required key event"},
      {R"({"event":7,"handler":1})",
       "invalid args `event` for command `register_listener`: invalid type: integer `7`, "
       "expected a borrowed string"},
      {R"({"event":"ready"})",
       "invalid args `handler` for command `register_listener`: command register_listener "
       "missing required key handler"},
      {R"({"event":"ready","handler":"1"})",
       "invalid args `handler` for command `register_listener`: invalid type: string \"1\", "
       "expected u32"},
      {R"({"event":"ready","handler":1.5})",
       "invalid args `handler` for command `register_listener`: invalid type: floating point "
       "`1.5`, expected u32"},
      {R"({"event":"ready","handler":-1})",
       "invalid args `handler` for command `register_listener`: invalid value: integer `-1`, "
       "expected u32"},
      {R"({"event":"ready","handler":4294967296})",
       "invalid args `handler` for command `register_listener`: invalid value: integer "
       "`4294967296`, expected u32"},
      {R"({"event":"ready","handler":18446744073709551615})",
       "invalid args `handler` for command `register_listener`: invalid value: integer "
       "`18446744073709551615`, expected u32"},
  };
  AppHarness harness;
  for (const auto& c : cases) {
    const auto reply = harness.call("register_listener", c.args);
    EXPECT_EQ(reply.kind, ReplyKind::failure) << c.args;
    EXPECT_EQ(reply.value, boost::json::value(c.error)) << c.args;
  }
  // Checked once after the whole loop, so a listener left for "ready" by one of the refused calls
  // would show up here.
  EXPECT_THAT(harness.listeners->for_event("ready"), testing::IsEmpty());
}

TEST(AppFamily, ListenersAreKeptUntilRemovedOnce) {
  AppHarness harness;
  // 4294967295 is the largest u32, so it is accepted where the next number up is refused.
  for (const auto* args : {R"({"event":"ready","handler":4294967295})",
                           R"({"event":"ready","handler":4294967295})",  // again: kept once
                           R"({"event":"ready","handler":2})", R"({"event":"exit","handler":3})"}) {
    const auto reply = harness.call("register_listener", args);
    EXPECT_EQ(reply.kind, ReplyKind::success) << args;
    EXPECT_TRUE(reply.value.is_null()) << args;
  }
  // The same event from another webview makes an entry of its own.
  harness.call("register_listener", R"({"event":"ready","handler":5})", "other");
  // Entries come back in the order they were registered; the repeated call neither added a second
  // one nor moved the first.
  EXPECT_THAT(harness.listeners->for_event("ready"),
              testing::ElementsAre(Listener{"ready", 4294967295u, "main"},
                                   Listener{"ready", 2, "main"}, Listener{"ready", 5, "other"}));

  EXPECT_EQ(harness.call("remove_listener", R"({"event":"ready","handler":2})").kind,
            ReplyKind::success);
  struct Case {
    std::string_view args, webview, error;
  };
  // Removal needs event, handler and webview to match together. The first case was already
  // removed, the second handler is registered for "ready" and not for "exit", and the third
  // belongs to "other", not to "main".
  const Case unknown[] = {
      {R"({"event":"ready","handler":2})", "main", "no listener for event `ready` with handler 2"},
      {R"({"event":"exit","handler":4294967295})", "main",
       "no listener for event `exit` with handler 4294967295"},
      {R"({"event":"ready","handler":5})", "main", "no listener for event `ready` with handler 5"},
  };
  for (const auto& c : unknown) {
    const auto reply = harness.call("remove_listener", c.args, std::string(c.webview));
    EXPECT_EQ(reply.kind, ReplyKind::failure) << c.args;
    EXPECT_EQ(reply.value, boost::json::value(c.error)) << c.args;
  }
  // The failed removals changed nothing: just handler 2, removed successfully before them, is
  // gone.
  EXPECT_THAT(
      harness.listeners->for_event("ready"),
      testing::ElementsAre(Listener{"ready", 4294967295u, "main"}, Listener{"ready", 5, "other"}));
  EXPECT_THAT(harness.listeners->for_event("exit"),
              testing::ElementsAre(Listener{"exit", 3, "main"}));
}

}  // namespace
}  // namespace kestor
