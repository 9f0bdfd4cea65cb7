// SPDX-License-Identifier: MIT
#include "shell/families/opener_family.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine/system.hpp"
#include "shell/families/builtin_families.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

namespace kestor::access {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing_support::FakeSystem;

// Runs the opener commands against a fake system and checks both the reply and what the system was
// asked to do. A harness wires up the facility with a permission table, sends one command with its
// grants and waits for the answer, which comes from another thread. The table and the grants
// decide together what may be opened, so tests vary both. Cases take a new harness each where they
// compare the fake's records, which otherwise would pile up from call to call.
struct Reply {
  ReplyKind kind;
  boost::json::value value;
};

// Covers the window `main`, the label that `call` puts into its requests. Without a scope key it
// adds nothing to the family scope.
const Grant local_main_grant{.context = {}, .windows = {"main"}, .webviews = {}, .scope_key = {}};

// Owns everything the facility needs for one test. The order of the members matters: the host
// refers to the manifest, table, task pool, system and backend, so these are declared before it,
// and the facility comes last so that it is destroyed first.
class OpenerHarness {
 public:
  explicit OpenerHarness(std::unique_ptr<PermissionTable> table) : m_table(std::move(table)) {
    EXPECT_TRUE(m_facility->initialize(nullptr, m_host).ok());
  }

  Reply call(std::string_view command, InvokeBody body,
             std::vector<Grant> grants = {local_main_grant}) {
    // Shared with the reply callback, so a late answer still finds a live promise after `call` has
    // given up waiting.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    CommandRequest request;
    // The request carries the full name with its plugin prefix, while `handle` gets the bare
    // command.
    request.command = "plugin:opener|" + std::string(command);
    request.body = std::move(body);
    request.window_label = "main";
    request.reply = std::make_shared<ReplySlot>([promise](ReplyKind kind, std::string json) {
      promise->set_value({kind, boost::json::parse(json)});
    });
    m_facility->handle(command, std::move(request), std::move(grants));
    // A command that never answers fails the test after ten seconds instead of hanging it.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return {ReplyKind::failure, "no reply"};
    }
    return future.get();
  }

  // `json` must be valid JSON: the parser throws on anything else, before the facility is called.
  Reply call_json(std::string_view command, std::string_view json,
                  std::vector<Grant> grants = {local_main_grant}) {
    return call(command, boost::json::parse(json), std::move(grants));
  }

  // Public so that tests can set failures before a call and read the records after it.
  FakeSystem system;

 private:
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  std::unique_ptr<PermissionTable> m_table;
  TaskPool m_tasks{2};
  testing_support::FakeBackend m_backend{system};
  FacilityHost m_host{m_manifest, *m_table, m_tasks, system, m_backend};
  std::unique_ptr<Facility> m_facility = make_opener_family();
};

std::vector<boost::json::value> entries(std::initializer_list<std::string_view> json) {
  std::vector<boost::json::value> values;
  for (const auto text : json) values.push_back(boost::json::parse(text));
  return values;
}

// `family` applies to the opener as a whole; an entry of `by_key` counts only for a call whose
// grant names that key.
std::unique_ptr<PermissionTable> table_with(Scope family,
                                            std::map<std::uint64_t, Scope> by_key = {}) {
  PermissionTable::Contents contents;
  contents.family_scopes.emplace("opener", std::move(family));
  contents.command_scopes = std::move(by_key);
  return std::make_unique<PermissionTable>(std::move(contents));
}

// With no `error` the reply must be a success holding null. Otherwise it must be a failure whose
// value is exactly that text as a JSON string.
void expect_reply(const Reply& reply, const std::optional<std::string>& error,
                  const std::string& label) {
  if (!error) {
    EXPECT_EQ(reply.kind, ReplyKind::success) << label << ": " << reply.value;
    EXPECT_TRUE(reply.value.is_null()) << label << ": " << reply.value;
  } else {
    EXPECT_EQ(reply.kind, ReplyKind::failure) << label;
    EXPECT_EQ(reply.value, boost::json::value(*error)) << label;
  }
}

TEST(OpenUrl, DefaultScopeAllowsWebMailAndTelephoneAddressesOnly) {
  struct Case {
    std::string args;
    std::optional<std::string> error;  // nullopt: opened
  };
  // Addresses are matched as written: upper-case schemes and a leading space are refused, and a
  // bare "https:" does not match. A null `with` counts as none, but an empty string is a program
  // name and is refused, leaving the message with a trailing space. The check for NULs comes
  // before the scope, so even an ftp address with a NUL gets the NUL message.
  const Case cases[] = {
      {R"({"url":"https://example.com/a?b=c#d"})", {}},
      {R"({"url":"http://example.com/"})", {}},
      {R"({"url":"mailto:someone@example.com"})", {}},
      {R"({"url":"tel:+15551234567"})", {}},
      {R"({"url":"https://example.com/","with":null})", {}},
      {R"({"url":"https://example.com/","other":1})", {}},
      {R"({"url":"ftp://example.com/file"})", "Not allowed to open url ftp://example.com/file"},
      {R"({"url":"HTTPS://EXAMPLE.COM/"})", "Not allowed to open url HTTPS://EXAMPLE.COM/"},
      {R"({"url":"Mailto:someone@example.com"})",
       "Not allowed to open url Mailto:someone@example.com"},
      {R"j({"url":"javascript:alert(1)"})j", "Not allowed to open url javascript:alert(1)"},
      {R"({"url":"file:///etc/passwd"})", "Not allowed to open url file:///etc/passwd"},
      {R"({"url":"data:text/html,x"})", "Not allowed to open url data:text/html,x"},
      {R"({"url":" https://example.com/"})", "Not allowed to open url  https://example.com/"},
      {R"({"url":"https:"})", "Not allowed to open url https:"},
      {R"({"url":""})", "Not allowed to open url "},
      {R"({"url":"https://example.com/","with":"firefox"})",
       "Not allowed to open url https://example.com/ with firefox"},
      {R"({"url":"mailto:a@b.c","with":""})", "Not allowed to open url mailto:a@b.c with "},
      {R"({"url":"ftp://x","with":"ftpclient"})", "Not allowed to open url ftp://x with ftpclient"},
      // The desktop would open the address cut at the NUL, not the one checked.
      {R"({"url":"https://nul.test/a\u0000--evil"})", "urls to open cannot contain NULs"},
      {R"({"url":"\u0000"})", "urls to open cannot contain NULs"},
      {R"({"url":"ftp://x/\u0000"})", "urls to open cannot contain NULs"},
      // Argument reading: `url` first, then `with`.
      {R"({})",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {R"({"URL":"https://example.com/"})",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {R"(["https://example.com/"])",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {R"({"url":5})",
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a borrowed "
       "string"},
      {R"({"url":null,"with":7})",
       "invalid args `url` for command `open_url`: invalid type: null, expected a borrowed string"},
      {R"({"url":"https://example.com/","with":true})",
       "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so `opened()` holds this call alone.
    OpenerHarness opener(make_permission_table());
    const auto reply = opener.call_json("open_url", c.args);
    expect_reply(reply, c.error, c.args);
    if (c.error) {
      EXPECT_THAT(opener.system.opened(), IsEmpty()) << c.args;
    } else {
      // The system must get the address just as it was sent, with nothing normalised.
      const auto url = boost::json::parse(c.args).at("url").as_string();
      EXPECT_THAT(opener.system.opened(), ElementsAre(std::string(url))) << c.args;
    }
  }
}

TEST(OpenUrl, DenyEntriesWinAndAppRulesDecideTheProgram) {
  // How the `app` of an allowing entry works: true takes any program or none, false refuses even a
  // call without one, a name takes exactly that program, and null or no `app` takes only calls
  // that name none. A denying entry with a name blocks only calls that name it, so
  // `app-any:blocked-for-viewer` still opens with "other" or with no program.
  const Scope family{
      .allow = entries({R"({"url":"https://*"})", R"({"url":"app-any:*","app":true})",
                        R"({"url":"app-never:*","app":false})",
                        R"({"url":"app-named:*","app":"viewer"})",
                        R"({"url":"app-null:*","app":null})"}),
      .deny = entries({R"({"url":"https://blocked.example/*"})",
                       R"({"url":"app-any:blocked-for-viewer","app":"viewer"})"})};
  const std::map<std::uint64_t, Scope> by_key = {
      {7,
       {.allow = entries({R"({"url":"ftp://*"})"}),
        .deny = entries({R"({"url":"https://also-blocked.example/*"})"})}}};
  // Names key 7, so calls with this grant also get the ftp allowance and the extra denied host
  // above.
  const Grant keyed{.context = {}, .windows = {"main"}, .webviews = {}, .scope_key = 7};

  struct Case {
    std::string args;
    bool keyed_grant;
    bool opened;
  };
  const Case cases[] = {
      {R"({"url":"https://fine.example/"})", false, true},
      {R"({"url":"https://blocked.example/x"})", false, false},
      {R"({"url":"https://blocked.example"})", false, true},  // the pattern needs the slash
      {R"({"url":"app-any:x"})", false, true},
      {R"({"url":"app-any:x","with":"anything"})", false, true},
      {R"({"url":"app-any:blocked-for-viewer","with":"other"})", false, true},
      {R"({"url":"app-any:blocked-for-viewer","with":"viewer"})", false, false},
      {R"({"url":"app-any:blocked-for-viewer"})", false, true},
      {R"({"url":"app-never:x"})", false, false},
      {R"({"url":"app-never:x","with":"viewer"})", false, false},
      {R"({"url":"app-named:x","with":"viewer"})", false, true},
      {R"({"url":"app-named:x","with":"Viewer"})", false, false},
      {R"({"url":"app-named:x"})", false, false},
      {R"({"url":"app-null:x"})", false, true},
      {R"({"url":"app-null:x","with":"viewer"})", false, false},
      // A grant's command scope adds to the family scope, for allowing and denying.
      {R"({"url":"ftp://x/"})", false, false},
      {R"({"url":"ftp://x/"})", true, true},
      {R"({"url":"https://also-blocked.example/"})", false, true},
      {R"({"url":"https://also-blocked.example/"})", true, false},
  };
  for (const auto& c : cases) {
    OpenerHarness opener(table_with(family, by_key));
    const auto reply =
        opener.call_json("open_url", c.args, {c.keyed_grant ? keyed : local_main_grant});
    // The expected refusal is built from the arguments: the address, then " with " and the program
    // if one was given. Each `with` in the cases must therefore be a string, as a null would not
    // get through `as_string`.
    const auto args = boost::json::parse(c.args).as_object();
    std::optional<std::string> error;
    if (!c.opened) {
      const auto* with = args.if_contains("with");
      error = "Not allowed to open url " + std::string(args.at("url").as_string());
      if (with != nullptr) *error += " with " + std::string(with->as_string());
    }
    const std::string label = c.args + (c.keyed_grant ? " (keyed grant)" : "");
    expect_reply(reply, error, label);
    // A refusal has to stop the call before it reaches the system, not just change the reply.
    EXPECT_EQ(opener.system.opened().size(), c.opened ? 1u : 0u) << label;
  }
}

TEST(OpenUrl, FailuresOfTheScopeAndOfTheSystemRejectTheCall) {
  {
    // The address matches the pattern, but a number is no valid `app`. The broken entry fails the
    // call, with an error that names the field, and nothing is opened.
    OpenerHarness opener(table_with({.allow = entries({R"({"url":"https://*","app":1})"})}));
    const auto reply = opener.call_json("open_url", R"({"url":"https://example.com/"})");
    EXPECT_EQ(reply.kind, ReplyKind::failure);
    EXPECT_THAT(std::string(reply.value.as_string()), ::testing::HasSubstr("`app`"));
    EXPECT_THAT(opener.system.opened(), IsEmpty());
  }
  {
    OpenerHarness opener(make_permission_table());
    // The system's own error text must reach the caller unchanged.
    opener.system.open_failure = "Operation not supported (os error 15)";
    const auto reply = opener.call_json("open_url", R"({"url":"https://example.com/"})");
    expect_reply(reply, "Operation not supported (os error 15)", "system failure");
  }
}

TEST(OpenerFacility, WorksOffTheCallingThreadAndRefusesUnknownCommands) {
  OpenerHarness opener(make_permission_table());
  const auto open = opener.call_json("open_url", R"({"url":"https://example.com/"})");
  EXPECT_EQ(open.kind, ReplyKind::success);
  // The fake notes the thread of its one call, which must differ from the test's own thread:
  // opening may not block the caller.
  const auto threads = opener.system.threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());

  expect_reply(opener.call_json("open_path", R"({"path":"/"})"),
               "Command plugin:opener|open_path not found", "open_path");
  // A body of raw bytes has no keys to read `url` from, so it gets an error of its own rather than
  // the one for a missing key.
  expect_reply(opener.call("open_url", Bytes{1, 2, 3}),
               "invalid args `url` for command `open_url`: command open_url expected a value for "
               "key url but the IPC call used a bytes payload",
               "bytes");
}

// Gives each test a folder with two files in `one` and one file in `two`, enough to tell grouping
// by folder from plain listing.
class RevealItemInDir : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root =
        fs::temp_directory_path() /
        ("kestor-opener-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(m_root / "one");
    fs::create_directories(m_root / "two");
    // Opening the stream creates an empty file, but not its folder, so both folders have to be
    // there first.
    for (const char* name : {"one/a.txt", "one/b.txt", "two/c.txt"}) std::ofstream(m_root / name);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // The call's body, with "$" standing for the test folder.
  std::string paths_json(const std::vector<std::string>& paths) const {
    boost::json::array list;
    for (const auto& path : paths) {
      std::string text = path;
      // Only a leading "$" is replaced, so "" and "/" reach the command as they are.
      if (text.starts_with('$')) text = m_root.string() + text.substr(1);
      list.emplace_back(text);
    }
    return boost::json::serialize(boost::json::object{{"paths", list}});
  }

  fs::path m_root;
};

TEST_F(RevealItemInDir, ShowsOneWindowPerFolderAndNothingUnlessEveryPathIsGood) {
  using Shown = FakeSystem::Shown;
  struct Case {
    std::vector<std::string> paths;
    std::optional<std::string> error;
    std::vector<Shown> shown;
  };
  const auto r = m_root;
  // Folders come in the order in which they first appear, each with its own files in the order
  // given: a, c, b gives `one` with a and b, then `two` with c. Dots are resolved before grouping,
  // and `$/one/` means the folder itself, shown in its parent. One bad path anywhere leaves the
  // list of shown windows empty, even after a good one. An empty list succeeds and shows nothing.
  const Case cases[] = {
      {{}, {}, {}},
      {{"$/one/a.txt", "$/one/b.txt"}, {}, {{r / "one", {r / "one/a.txt", r / "one/b.txt"}}}},
      {{"$/one/a.txt", "$/two/c.txt", "$/one/b.txt"},
       {},
       {{r / "one", {r / "one/a.txt", r / "one/b.txt"}}, {r / "two", {r / "two/c.txt"}}}},
      {{"$/two/../one/./a.txt", "$/one/"}, {}, {{r / "one", {r / "one/a.txt"}}, {r, {r / "one"}}}},
      {{"$/one/a.txt", "$/one/missing.txt"}, "path doesn't exist", {}},
      {{"$/one/a.txt", ""}, "cannot make an empty path absolute", {}},
      {{"$/one/a.txt", "/"}, "Path doesn't have a parent: /", {}},
  };
  for (const auto& c : cases) {
    OpenerHarness opener(make_permission_table());
    const auto json = paths_json(c.paths);
    expect_reply(opener.call_json("reveal_item_in_dir", json), c.error, json);
    EXPECT_EQ(opener.system.shown(), c.shown) << json;
  }
}

TEST_F(RevealItemInDir, RejectsBadArgumentsAndReportsAFailedGroup) {
  struct Case {
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {R"({})",
       "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing "
       "required key paths"},
      {R"({"paths":"/tmp"})",
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", "
       "expected a sequence"},
      {R"({"paths":["/tmp",3]})",
       "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `3`, "
       "expected a string"},
  };
  // Arguments are read in full before anything is shown: a number after a good path still leaves
  // no window.
  for (const auto& c : cases) {
    OpenerHarness opener(make_permission_table());
    expect_reply(opener.call_json("reveal_item_in_dir", c.args), c.error, c.args);
    EXPECT_THAT(opener.system.shown(), IsEmpty()) << c.args;
  }

  // A NUL inside a path cannot be written in a JSON literal here, so build it.
  OpenerHarness opener(make_permission_table());
  // The length of 7 keeps the whole text; without it the string would end at the NUL, as "/tmp".
  boost::json::object body{{"paths", boost::json::array{std::string("/tmp\0/x", 7)}}};
  expect_reply(opener.call("reveal_item_in_dir", boost::json::value(body)),
               "strings passed to WinAPI cannot contain NULs", "NUL");

  opener.system.show_failure = "no file manager (os error 2)";
  expect_reply(opener.call_json("reveal_item_in_dir", paths_json({"$/one/a.txt", "$/two/c.txt"})),
               "no file manager (os error 2)", "second group fails");
  // Both folders are on record although the call failed. Unlike a bad path, which is found before
  // the first window, a failure of the system can come after part of the work is done.
  EXPECT_EQ(opener.system.shown().size(), 2u);
}

}  // namespace
}  // namespace kestor::access
