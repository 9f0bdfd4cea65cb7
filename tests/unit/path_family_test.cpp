// SPDX-License-Identifier: MIT
// The `path` family: POSIX path arithmetic, the XDG folder rules and the
// commands' argument handling.
#include "shell/families/path_family.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "access/permission_table.hpp"
#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine/system.hpp"
#include "shell/families/path_ops.hpp"
#include "shell/platform/posix/xdg_folders.hpp"

namespace kestor {
namespace {

// Path handling is checked from the bottom up: functions that work on path text, then the lookup
// of a user's folders from variables and the user-dirs file, then the commands that offer both
// through JSON. Most expectations sit in tables walked by one loop, with the input in the failure
// message so that a broken row can be found. The command tests go through a harness that hands a
// request to the family and blocks on a future until the reply arrives. Its folders come from a
// fixed environment, whereas `resolve` starts at the real current directory of the test process.
TEST(PathOps, LastComponentParentAndExtension) {
  struct Case {
    std::string_view path, basename, dirname, extname;
  };
  // Trailing and doubled slashes are dropped before the last component is taken, but dots are not
  // resolved: "a/./b/.." has the basename "..". The extension is what follows the last dot of the
  // last component, without the dot. A dot that starts the name does not count, so ".bashrc" has
  // none while ".hidden.conf" has "conf"; a dot in a folder name, as in "dir.d/noext", is ignored.
  const Case cases[] = {
      {"/usr/lib/file.txt", "file.txt", "/usr/lib", "txt"},
      {"/usr/lib/", "lib", "/usr", ""},
      {"usr//lib//", "lib", "usr", ""},
      {"file", "file", ".", ""},
      {"/file", "file", "/", ""},
      {"//file", "file", "/", ""},
      {"/", "/", "/", ""},
      {"///", "/", "/", ""},
      {"", ".", ".", ""},
      {"a/./b/..", "..", "a/./b", ""},
      {"archive.tar.gz", "archive.tar.gz", ".", "gz"},
      {".bashrc", ".bashrc", ".", ""},
      {"dir.d/.hidden.conf", ".hidden.conf", "dir.d", "conf"},
      {"dir.d/noext", "noext", "dir.d", ""},
      {"trailing.", "trailing.", ".", ""},
      {"/a/b.c/", "b.c", "/a", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::basename(c.path), c.basename) << c.path;
    EXPECT_EQ(path_ops::dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_ops::extname(c.path), c.extname) << c.path;
  }
}

TEST(PathOps, BasenameDropsASuffixOnlyWhenSomethingIsLeft) {
  EXPECT_EQ(path_ops::basename("/a/file.txt", ".txt"), "file");
  EXPECT_EQ(path_ops::basename("/a/file.txt/", ".txt"), "file");
  // Here the suffix is the whole name, and dropping it would leave nothing, so the name stays.
  EXPECT_EQ(path_ops::basename("/a/.txt", ".txt"), ".txt");
  EXPECT_EQ(path_ops::basename("/a/file.txt", ".md"), "file.txt");
  // The suffix is compared as plain text and need not begin at the dot, which is why the dot stays
  // behind.
  EXPECT_EQ(path_ops::basename("/a/file.txt", "txt"), "file.");
}

TEST(PathOps, NormalizeWorksOnTextAlone) {
  struct Case {
    std::string_view path, normalized;
    bool absolute;
  };
  // An absolute path cannot climb above the root, so surplus ".." parts vanish; a relative one has
  // to keep them. In "../a/../../b" the first ".." stays, "a" is cancelled by the next one, the
  // third has nothing left to cancel and stays too, which gives "../../b". A path that cancels out
  // completely becomes ".". Backslashes and "..." are ordinary characters of a name, so the
  // drive-letter path is relative.
  const Case cases[] = {
      {"/a/b/../c/./d", "/a/c/d", true},
      {"/a//b///", "/a/b", true},
      {"//a", "/a", true},
      {"/../../a", "/a", true},
      {"/..", "/", true},
      {"/", "/", true},
      {"a/../..", "..", false},
      {"../a/../../b", "../../b", false},
      {"a/..", ".", false},
      {"./", ".", false},
      {"", ".", false},
      {"a/b/", "a/b", false},
      {"...", "...", false},
      {"C:\\dir\\file", "C:\\dir\\file", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::normalize(c.path), c.normalized) << c.path;
    EXPECT_EQ(path_ops::is_absolute(c.path), c.absolute) << c.path;
  }
}

TEST(PathOps, JoinKeepsEveryPartAndResolveStartsAtTheLastAbsoluteOne) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string_view joined, resolved;  // resolved against /base/dir
  };
  // join glues the parts together whatever they start with, while resolve forgets all that stands
  // before the last absolute part. For "a", "/b", "c" that gives "a/b/c" and "/b/c". Without an
  // absolute part resolve begins at the base: ".." and "x" turn /base/dir into /base/x. Empty
  // parts add nothing, and four steps up from a base two levels deep stop at the root.
  const Case cases[] = {
      {{"a", "b", "c.txt"}, "a/b/c.txt", "/base/dir/a/b/c.txt"},
      {{"/a", "b/", "../c"}, "/a/c", "/a/c"},
      {{"a", "/b", "c"}, "a/b/c", "/b/c"},
      {{"/a", "/b", ""}, "/a/b", "/b"},
      {{"..", "x"}, "../x", "/base/x"},
      {{"", ""}, ".", "/base/dir"},
      {{}, ".", "/base/dir"},
      {{"../../../.."}, "../../../..", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_ops::join(c.parts), c.joined) << c.joined;
    EXPECT_EQ(path_ops::resolve(c.parts, "/base/dir"), c.resolved) << c.joined;
  }
}

TEST(PathXdgUserDirs, ReadsTheFileAsTheDesktopToolsWriteIt) {
  // The raw literal lets the backslashes reach the parser as they would stand in the file. Blanks
  // before the key and around the equals sign are allowed.
  constexpr std::string_view file = R"(# written by the user-dirs tool
XDG_DESKTOP_DIR="$HOME/Desktop"
  XDG_DOWNLOAD_DIR = "$HOME/Down loads"
XDG_DOCUMENTS_DIR="/srv/docs"
XDG_DOCUMENTS_DIR="$HOME/Docs \"2\" \\ x"
XDG_MUSIC_DIR="relative/music"
XDG_VIDEOS_DIR="$HOMEVIDEOS"
XDG_PICTURES_DIR="$HOME/Pictures
XDG_TEMPLATES_DIRX="/wrong"
#XDG_PUBLICSHARE_DIR="/commented"
XDG_PUBLICSHARE_DIR="$HOME"
)";
  struct Case {
    std::string_view key;
    // No value means that the file gives no usable folder for the key.
    std::optional<std::string> dir;
  };
  // The values without a folder each break one rule: a path that is neither absolute nor under
  // $HOME, $HOME running on into a longer word, a missing closing quote, and a key that only
  // begins like the one asked for. $HOME on its own is the home folder itself. In the documents
  // line the escaped quotes and the doubled backslash come out as single characters.
  const Case cases[] = {
      {"XDG_DESKTOP_DIR", "/home/u/Desktop"},
      {"XDG_DOWNLOAD_DIR", "/home/u/Down loads"},
      {"XDG_DOCUMENTS_DIR", "/home/u/Docs \"2\" \\ x"},  // the last line wins
      {"XDG_MUSIC_DIR", std::nullopt},
      {"XDG_VIDEOS_DIR", std::nullopt},
      {"XDG_PICTURES_DIR", std::nullopt},
      {"XDG_TEMPLATES_DIR", std::nullopt},
      {"XDG_PUBLICSHARE_DIR", "/home/u"},
  };
  for (const auto& c : cases) EXPECT_EQ(xdg::find_user_dir(file, c.key, "/home/u"), c.dir) << c.key;
}

TEST(PathXdgFolders, BaseFoldersFollowTheVariablesAndFallBackToHome) {
  // The slash at the end of the home folder must not show up in the results.
  const xdg::Environment defaults{.home = "/home/u/", .variables = {}, .user_dirs = {}};
  // The variables cover one deviation each: a slash at the end, which is dropped, a relative path,
  // and an empty value, which counts as not set. So the log folder still falls back to
  // /home/u/.local/state.
  const xdg::Environment custom{
      .home = "/home/u",
      .variables = {{"XDG_CONFIG_HOME", "/cfg/"},
                    {"XDG_DATA_HOME", "/data"},
                    {"XDG_CACHE_HOME", "relative/cache"},  // ignored: not absolute
                    {"XDG_STATE_HOME", ""},
                    {"TMPDIR", "/var/tmp/"}},
      .user_dirs = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"};
  struct Case {
    KnownFolder folder;
    std::string with_defaults, with_custom;
  };
  // The app folders are the base folders with the identifier added, and the log folder gets a
  // further "logs". The desktop has no entry in either environment and falls back to "Desktop"
  // under the home folder.
  const Case cases[] = {
      {KnownFolder::home, "/home/u", "/home/u"},
      {KnownFolder::config, "/home/u/.config", "/cfg"},
      {KnownFolder::data, "/home/u/.local/share", "/data"},
      {KnownFolder::local_data, "/home/u/.local/share", "/data"},
      {KnownFolder::cache, "/home/u/.cache", "/home/u/.cache"},
      {KnownFolder::temp, "/tmp", "/var/tmp"},
      {KnownFolder::desktop, "/home/u/Desktop", "/home/u/Desktop"},
      {KnownFolder::app_config, "/home/u/.config/com.example.id", "/cfg/com.example.id"},
      {KnownFolder::app_data, "/home/u/.local/share/com.example.id", "/data/com.example.id"},
      {KnownFolder::app_local_data, "/home/u/.local/share/com.example.id", "/data/com.example.id"},
      {KnownFolder::app_cache, "/home/u/.cache/com.example.id", "/home/u/.cache/com.example.id"},
      {KnownFolder::app_log, "/home/u/.local/state/com.example.id/logs",
       "/home/u/.local/state/com.example.id/logs"},
  };
  for (const auto& c : cases) {
    const auto name = known_folder_name(c.folder);
    const auto plain = xdg::resolve(c.folder, "com.example.id", defaults);
    // A result has to be known to hold a value before it is dereferenced, hence ASSERT here and
    // EXPECT for the comparison.
    ASSERT_TRUE(plain.ok()) << name << ": " << plain.error_text();
    EXPECT_EQ(*plain, c.with_defaults) << name;
    const auto set = xdg::resolve(c.folder, "com.example.id", custom);
    ASSERT_TRUE(set.ok()) << name << ": " << set.error_text();
    EXPECT_EQ(*set, c.with_custom) << name;
  }
  EXPECT_EQ(*xdg::resolve(KnownFolder::document, "id", custom), "/home/u/Documents");
}

TEST(PathXdgFolders, UnknownFoldersAreErrors) {
  const xdg::Environment no_home{.home = std::nullopt, .variables = {}, .user_dirs = {}};
  const xdg::Environment relative_home{.home = "home/u", .variables = {}, .user_dirs = {}};
  // A relative home is treated exactly like a missing one.
  for (const auto& environment : {no_home, relative_home}) {
    // The three folders need the home in different ways: as the answer itself, as the start of a
    // default base folder, and as the start of the desktop fallback.
    for (const auto folder : {KnownFolder::home, KnownFolder::app_data, KnownFolder::desktop}) {
      const auto dir = xdg::resolve(folder, "id", environment);
      ASSERT_FALSE(dir.ok()) << known_folder_name(folder);
      EXPECT_EQ(dir.error_text(), "the home directory is unknown");
    }
  }
  // Folders that need no home still answer.
  EXPECT_EQ(*xdg::resolve(KnownFolder::temp, "id", no_home), "/tmp");
  // An absolute XDG_CONFIG_HOME is enough for the config folders, so the missing home does not
  // matter.
  const xdg::Environment config_only{
      .home = std::nullopt, .variables = {{"XDG_CONFIG_HOME", "/cfg"}}, .user_dirs = {}};
  EXPECT_EQ(*xdg::resolve(KnownFolder::app_config, "id", config_only), "/cfg/id");

  const xdg::Environment home_only{.home = "/home/u", .variables = {}, .user_dirs = {}};
  // Unlike the desktop, the audio folder has no fallback: with a known home but no entry for it,
  // the answer is an error and not a guessed path.
  const auto music = xdg::resolve(KnownFolder::audio, "id", home_only);
  ASSERT_FALSE(music.ok());
  EXPECT_EQ(music.error_text(), "the `audio` directory is not set up for this user");
}

TEST(PathKnownFolders, NamesRoundTripExactly) {
  for (const auto name : known_folder_names()) {
    const auto folder = parse_known_folder(name);
    ASSERT_TRUE(folder.has_value()) << name;
    EXPECT_EQ(known_folder_name(*folder), name);
  }
  // The accepted spelling is "appData", and names are matched with their case.
  EXPECT_FALSE(parse_known_folder("AppData").has_value());
  EXPECT_FALSE(parse_known_folder("appdata").has_value());
  EXPECT_FALSE(parse_known_folder("").has_value());
}

// One answer of the family, with its JSON text already parsed.
struct Reply {
  ReplyKind kind;
  boost::json::value value;
};

// The family with folders resolved from a fixed environment.
class PathHarness {
 public:
  // ASSERT cannot be used in a constructor, so a failed initialize is recorded here and the test
  // carries on.
  PathHarness() { EXPECT_TRUE(m_family->initialize(nullptr, m_host).ok()); }

  Reply call(std::string_view command, InvokeBody body) {
    // The reply callback shares ownership of the promise, because after a timeout this function
    // returns while the callback may still be alive; a late answer then writes to a live object.
    // Sharing also keeps the lambda copyable, which a captured std::promise would not allow.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    CommandRequest request;
    // The request carries the full name while handle gets the short one. The error for an unknown
    // command quotes the full form, as in "Command plugin:path|exists not found".
    request.command = "plugin:path|" + std::string(command);
    request.body = std::move(body);
    request.reply = std::make_shared<ReplySlot>([promise](ReplyKind kind, std::string json) {
      promise->set_value({kind, boost::json::parse(json)});
    });
    m_family->handle(command, std::move(request), {});
    // The limit turns a missing answer into a failed test instead of a hang.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // ASSERT needs a function that returns void, so the failure is added by hand and a
      // stand-alone failure reply is returned.
      ADD_FAILURE() << command << " never answered";
      return {ReplyKind::failure, "no reply"};
    }
    return future.get();
  }

  Reply call_json(std::string_view command, std::string_view json) {
    return call(command, boost::json::parse(json));
  }

 private:
  static Result<std::string> locate(KnownFolder folder, std::string_view identifier) {
    // Only the data folder is moved by a variable, so appLocalData lands under /data while appLog
    // stays under the home folder. With no user-dirs text, `picture` has no folder and gives an
    // error.
    const xdg::Environment environment{
        .home = "/home/u", .variables = {{"XDG_DATA_HOME", "/data"}}, .user_dirs = {}};
    return xdg::resolve(folder, identifier, environment);
  }

  // The declaration order is needed: the host is built from the five members above it, and the
  // family, declared last, is destroyed before the host it was initialized with.
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  access::PermissionTable m_table{access::PermissionTable::Contents{}};
  TaskPool m_tasks{1};
  testing_support::FakeSystem m_system;
  testing_support::FakeBackend m_backend{m_system};
  FacilityHost m_host{m_manifest, m_table, m_tasks, m_system, m_backend};
  std::unique_ptr<Facility> m_family = make_path_family(&PathHarness::locate);
};

TEST(PathFamily, CommandsReadTheirArgumentsAndAnswerJson) {
  // Failures are answered with a JSON string too, so the expected text includes its own quotes.
  struct Case {
    std::string_view command, args;
    ReplyKind kind;
    std::string_view reply;  // JSON
  };
  constexpr auto ok = ReplyKind::success;
  constexpr auto failed = ReplyKind::failure;
  // An `ext` of null counts as left out, but a null `path` is a type error, and a missing or
  // wrongly capitalised key gets the message about a missing key. An empty array in place of the
  // object is reported in the same way. For resolve_directory the path is always put below the
  // folder, even when it starts with a slash: "/etc/../x" under the home folder becomes
  // /home/u/etc/../x and then /home/u/x.
  const Case cases[] = {
      {"basename", R"({"path":"/a/b.txt"})", ok, R"("b.txt")"},
      {"basename", R"({"path":"/a/b.txt","ext":".txt"})", ok, R"("b")"},
      {"basename", R"({"path":"/a/b.txt","ext":null})", ok, R"("b.txt")"},
      {"basename", R"({"path":"/a/b.txt","ext":1})", failed,
       R"("invalid args `ext` for command `basename`: invalid type: integer `1`, expected a string")"},
      {"dirname", R"({"path":"/a/b.txt"})", ok, R"("/a")"},
      {"dirname", R"({})", failed,
       R"("invalid args `path` for command `dirname`: command dirname missing required key path")"},
      {"dirname", R"([])", failed,
       R"("invalid args `path` for command `dirname`: command dirname missing required key path")"},
      {"extname", R"({"path":"a.tar.gz"})", ok, R"("gz")"},
      {"extname", R"({"path":null})", failed,
       R"("invalid args `path` for command `extname`: invalid type: null, expected a borrowed string")"},
      {"is_absolute", R"({"path":"/x"})", ok, "true"},
      {"is_absolute", R"({"path":"x"})", ok, "false"},
      {"normalize", R"({"path":"/a/../b//c/"})", ok, R"("/b/c")"},
      {"normalize", R"({"Path":"/a"})", failed,
       R"("invalid args `path` for command `normalize`: command normalize missing required key path")"},
      {"join", R"({"paths":["a","b","../c"]})", ok, R"("a/c")"},
      {"join", R"({"paths":[]})", ok, R"(".")"},
      {"join", R"({"paths":"a/b"})", failed,
       R"("invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a sequence")"},
      {"join", R"({"paths":["a",2]})", failed,
       R"("invalid args `paths` for command `join`: invalid type: integer `2`, expected a string")"},
      {"resolve", R"({"paths":["/x","y",".."]})", ok, R"("/x")"},
      {"resolve", R"({"paths":{}})", failed,
       R"("invalid args `paths` for command `resolve`: invalid type: map, expected a sequence")"},
      {"resolve_directory", R"({"directory":"appLocalData"})", ok, R"("/data/com.kestor.webapp")"},
      {"resolve_directory", R"({"directory":"appLog","path":"today/run.log"})", ok,
       R"("/home/u/.local/state/com.kestor.webapp/logs/today/run.log")"},
      {"resolve_directory", R"({"directory":"home","path":"/etc/../x"})", ok, R"("/home/u/x")"},
      {"resolve_directory", R"({"directory":"picture"})", failed,
       R"("the `picture` directory is not set up for this user")"},
      {"resolve_directory", R"({"directory":"Home"})", failed,
       R"("unknown directory `Home`, expected one of: home, config, data, localData, cache, temp, desktop, document, download, picture, audio, video, public, template, appConfig, appData, appLocalData, appCache, appLog")"},
      {"resolve_directory", R"({"directory":"home","path":false})", failed,
       R"("invalid args `path` for command `resolve_directory`: invalid type: boolean `false`, expected a string")"},
      {"resolve_directory", R"({"path":"x"})", failed,
       R"("invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory")"},
      {"exists", R"({"path":"/"})", failed, R"("Command plugin:path|exists not found")"},
  };
  PathHarness harness;
  for (const auto& c : cases) {
    const auto reply = harness.call_json(c.command, c.args);
    EXPECT_EQ(reply.kind, c.kind) << c.command << " " << c.args;
    // Parsed values are compared, so the spacing and escaping of the reply text do not matter.
    EXPECT_EQ(reply.value, boost::json::parse(c.reply)) << c.command << " " << c.args;
  }
}

TEST(PathFamily, ResolveStartsAtTheCurrentDirectory) {
  PathHarness harness;
  const auto reply = harness.call_json("resolve", R"({"paths":["a","./b"]})");
  ASSERT_EQ(reply.kind, ReplyKind::success) << reply.value;
  // The expectation is built from the same process-wide current directory that the command starts
  // from, so the test may run in any folder.
  EXPECT_EQ(reply.value, boost::json::value((std::filesystem::current_path() / "a/b").string()));
}

TEST(PathFamily, BytesPayloadIsAnArgumentError) {
  PathHarness harness;
  // The commands differ in what they expect, a string, a list and a folder name, yet all must
  // refuse raw bytes.
  for (const auto command : {"basename", "join", "resolve_directory"}) {
    const auto reply = harness.call(command, Bytes{1, 2, 3});
    EXPECT_EQ(reply.kind, ReplyKind::failure) << command;
    // get_string requires that the value is a string, so this has to stop the test first.
    ASSERT_TRUE(reply.value.is_string()) << command;
    // Only the end of the message is compared; what comes before it is left open.
    EXPECT_TRUE(reply.value.get_string().ends_with("but the IPC call used a bytes payload"))
        << reply.value;
  }
}

}  // namespace
}  // namespace kestor
