// SPDX-License-Identifier: MIT
// The web view's keys, zoom and context menu (shell/win32/page_controls.cpp)
// through the WebView2 glue, against test doubles of the engine's objects,
// under wine, without a runtime.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_controls_fakes.hpp"
#include "shell/engine/context_menu_policy.hpp"
#include "shell/platform/windows/private_file_windows.hpp"
#include "shell/win32/webview_glue.hpp"

namespace kestor::win32 {
namespace {

using test::FakeController;
using test::FakeEnvironment;
using test::FakeKeyArgs2;
using test::FakeMenuArgs;
using test::FakeMenuEnvironment;
using test::FakeMenuItem;
using test::FakeMenuItems;
using test::FakeWebView;

const HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5150));

enum Modifiers : unsigned { none = 0, ctrl = 1, shift = 2, alt = 4 };

// The modifiers the thread's key state says are held, as while the engine
// raises its key event.
void hold(unsigned modifiers) {
  BYTE keys[256]{};
  if ((modifiers & ctrl) != 0) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
  if ((modifiers & shift) != 0) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
  if ((modifiers & alt) != 0) keys[VK_MENU] = keys[VK_LMENU] = 0x80;
  SetKeyboardState(keys);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageControlsTest : public ::testing::Test {
 protected:
  PageControlsTest() {
    config.label = "main";
    setup.url = "https://panel.kestor.test/panel";
    // Custom entries come from the environment the web view hands out.
    webview->environment = menu_environment.get();
  }
  void TearDown() override {
    hold(none);
    test::run_deferred();
    if (profile) std::filesystem::remove_all(*profile);
  }

  std::unique_ptr<WebViewHost> open() {
    WebViewEvents events;
    events.run_on_ui = [](std::function<void()> task) { task(); };
    // The window's menu shortcuts: Ctrl+K.
    events.on_accelerator_key = [](MSG& message) {
      return message.wParam == 'K' && GetKeyState(VK_CONTROL) < 0;
    };
    events.on_new_window = [this](const NewWindowRequest& request) {
      requests.push_back(request);
      return NewWindowVerdict::open_externally;
    };
    if (find_bar)
      events.on_find_key = [this] {
        ++find_bars;
        return true;
      };
    auto made = create_webview_with(test::fake_loader(request, environment), parent, config, setup,
                                    std::move(events));
    test::run_deferred();
    EXPECT_TRUE(made) << made.error_text();
    return made ? std::move(*made) : nullptr;
  }

  // Another web view's engine objects, as at the next start.
  void new_engine() {
    webview = make_com<FakeWebView>();
    controller = make_com<FakeController>(webview);
    environment = make_com<FakeEnvironment>(controller);
    webview->environment = menu_environment.get();
  }

  std::filesystem::path make_profile() {
    profile = std::filesystem::temp_directory_path() /
              ("kestor-page-controls-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(*profile);
    std::filesystem::create_directories(*profile);
    setup.profile_dir = profile;
    return *profile / "zoom-level";
  }

  // A key press offered to the window, with `modifiers` held.
  ComRef<FakeKeyArgs2> press(
      UINT key, unsigned modifiers,
      COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) {
    hold(modifiers);
    auto args = make_com<FakeKeyArgs2>();
    args->key = key;
    args->kind = kind;
    // Alt held: the context code of a system key.
    args->lparam = static_cast<INT>((modifiers & alt) != 0 ? 0x20000001u : 0x00000001u);
    controller->key_pressed(args.get());
    hold(none);
    return args;
  }

  ComRef<FakeMenuArgs> context_menu(const std::vector<std::wstring>& names,
                                    std::optional<std::wstring> link) {
    auto args = make_com<FakeMenuArgs>();
    args->menu = FakeMenuItems::of(names);
    args->target->link = std::move(link);
    webview->raise<ICoreWebView2ContextMenuRequestedEventHandler>("ContextMenuRequested",
                                                                  args.get());
    return args;
  }

  manifest::WindowConfig config;
  WebViewSetup setup;
  ComRef<FakeWebView> webview = make_com<FakeWebView>();
  ComRef<FakeController> controller = make_com<FakeController>(webview);
  ComRef<FakeEnvironment> environment = make_com<FakeEnvironment>(controller);
  ComRef<FakeMenuEnvironment> menu_environment = make_com<FakeMenuEnvironment>();
  test::EnvironmentRequest request;
  std::optional<std::filesystem::path> profile;
  std::vector<NewWindowRequest> requests;
  bool find_bar = false;
  int find_bars = 0;
};

// The engine acts on a browser key after the page, and only if the page
// did not prevent its default: on for the keys that do what the shell's
// keys do, off (the page's alone) for the engine's other keys.
TEST_F(PageControlsTest, EachKeyGoesToThePageFirstOrToTheShell) {
  struct Case {
    const char* what;
    UINT key;
    unsigned modifiers;
    bool devtools = false;
    bool find_bar = false;
    std::optional<bool> engine_acts = false;
    bool taken = false;
  };
  // clang-format off
  const Case cases[] = {
      {.what = "F5", .key = VK_F5, .modifiers = none, .engine_acts = true},
      {.what = "Ctrl+R", .key = 'R', .modifiers = ctrl, .engine_acts = true},
      {.what = "Shift+F5", .key = VK_F5, .modifiers = shift, .engine_acts = true},
      {.what = "Ctrl+F5", .key = VK_F5, .modifiers = ctrl, .engine_acts = true},
      {.what = "Ctrl+Shift+R", .key = 'R', .modifiers = ctrl | shift, .engine_acts = true},
      {.what = "Alt+Left", .key = VK_LEFT, .modifiers = alt, .engine_acts = true},
      {.what = "Alt+Right", .key = VK_RIGHT, .modifiers = alt, .engine_acts = true},
      {.what = "Ctrl+plus", .key = VK_OEM_PLUS, .modifiers = ctrl, .engine_acts = true},
      {.what = "Ctrl+Shift+plus", .key = VK_OEM_PLUS, .modifiers = ctrl | shift, .engine_acts = true},
      {.what = "Ctrl+minus", .key = VK_OEM_MINUS, .modifiers = ctrl, .engine_acts = true},
      {.what = "Ctrl+keypad plus", .key = VK_ADD, .modifiers = ctrl, .engine_acts = true},
      {.what = "Ctrl+keypad minus", .key = VK_SUBTRACT, .modifiers = ctrl, .engine_acts = true},
      {.what = "Ctrl+P", .key = 'P', .modifiers = ctrl, .engine_acts = true},
      // The engine's reset goes back to the kept level: the shell's.
      {.what = "Ctrl+0", .key = '0', .modifiers = ctrl, .taken = true},
      {.what = "Ctrl+keypad 0", .key = VK_NUMPAD0, .modifiers = ctrl, .taken = true},
      {.what = "Ctrl+N", .key = 'N', .modifiers = ctrl},
      {.what = "Ctrl+S", .key = 'S', .modifiers = ctrl},
      {.what = "Ctrl+U", .key = 'U', .modifiers = ctrl},
      {.what = "Ctrl+G", .key = 'G', .modifiers = ctrl},
      {.what = "F3", .key = VK_F3, .modifiers = none},
      {.what = "F7", .key = VK_F7, .modifiers = none},
      {.what = "Ctrl+Shift+P", .key = 'P', .modifiers = ctrl | shift},
      {.what = "Ctrl+Alt+R (AltGr)", .key = 'R', .modifiers = ctrl | alt},
      {.what = "Ctrl+Shift+I, no developer tools", .key = 'I', .modifiers = ctrl | shift},
      {.what = "F12, no developer tools", .key = VK_F12, .modifiers = none},
      {.what = "Ctrl+Shift+I, developer tools", .key = 'I', .modifiers = ctrl | shift, .devtools = true, .engine_acts = true},
      {.what = "F12, developer tools", .key = VK_F12, .modifiers = none, .devtools = true, .engine_acts = true},
      {.what = "Ctrl+F, no find bar", .key = 'F', .modifiers = ctrl},
      {.what = "Ctrl+F, a find bar", .key = 'F', .modifiers = ctrl, .find_bar = true, .taken = true},
      // The window's menu shortcut comes first.
      {.what = "Ctrl+K, a menu shortcut", .key = 'K', .modifiers = ctrl, .engine_acts = std::nullopt, .taken = true},
  };
  // clang-format on
  for (const auto& c : cases) {
    new_engine();
    setup.devtools = c.devtools;
    find_bar = c.find_bar;
    find_bars = 0;
    const auto host = open();
    ASSERT_TRUE(host) << c.what;
    const auto down = press(c.key, c.modifiers);
    EXPECT_EQ(down->engine_acts, c.engine_acts) << c.what;
    EXPECT_EQ(down->handled, c.taken) << c.what;
    EXPECT_EQ(find_bars, c.find_bar ? 1 : 0) << c.what;
    // The key's release goes the same way, and does nothing again.
    const auto up = press(c.key, c.modifiers, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
    EXPECT_EQ(up->engine_acts, c.engine_acts) << c.what;
    EXPECT_EQ(up->handled, c.taken) << c.what;
    EXPECT_EQ(find_bars, c.find_bar ? 1 : 0) << c.what;
    EXPECT_TRUE(down->unexpected().empty()) << c.what << ": " << down->unexpected().front();
  }
}

TEST_F(PageControlsTest, ZoomIsOnRestoredFromTheProfileKeptAsItChangesAndReset) {
  const auto store = make_profile();
  ASSERT_TRUE(windows::write_private_file(store, "1.5\n"));
  {
    const auto host = open();
    EXPECT_EQ(webview->settings->zoom, true);
    EXPECT_DOUBLE_EQ(controller->zoom, 1.5);

    // The engine's own keys and wheel: its level is kept when it is one of
    // ours, else the next of ours that way, and the engine gets that one.
    struct Step {
      double engine;
      double level;
    };
    const Step steps[] = {{1.75, 1.75}, {2.0, 2.0}, {2.5, 2.5}, {3.0, 3.0},
                          {4.0, 3.0},   {0.9, 0.9}, {0.8, 0.8}, {0.85, 0.9}};
    for (const auto& step : steps) {
      controller->zoom_by_user(step.engine);
      EXPECT_DOUBLE_EQ(controller->zoom, step.level) << step.engine;
      EXPECT_DOUBLE_EQ(std::stod(read_file(store)), step.level) << step.engine;
    }

    // Ctrl+0: 100%, kept.
    const auto reset = press('0', ctrl);
    EXPECT_TRUE(reset->handled);
    EXPECT_DOUBLE_EQ(controller->zoom, 1.0);
    EXPECT_DOUBLE_EQ(std::stod(read_file(store)), 1.0);
    controller->zoom_by_user(1.25);
  }
  // The next start.
  new_engine();
  const auto host = open();
  EXPECT_DOUBLE_EQ(controller->zoom, 1.25);
  host->close();
  EXPECT_FALSE(controller->zoom_handler);
}

// No entry does nothing: the engine's "open in new window" entries go (in
// submenus too), "Inspect" stays only with the developer tools, and over a
// link "Open Link in Browser" takes the place of the first entry that went.
TEST_F(PageControlsTest, TheContextMenuKeepsNoEntryThatDoesNothing) {
  const std::vector<std::wstring> engine_menu = {L"back",
                                                 L"forward",
                                                 L"reload",
                                                 L"-",
                                                 L"openLinkInNewWindow",
                                                 L"saveLinkAs",
                                                 L"copyLinkLocation",
                                                 L"-",
                                                 L"openImageInNewWindow",
                                                 L"copyImage",
                                                 L"-",
                                                 L"inspectElement"};
  const std::string open_in_browser(ContextMenuPolicy::open_in_browser_label);
  struct Case {
    const char* what;
    bool devtools;
    std::optional<std::wstring> link;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"a link",
       false,
       L"https://docs.example/help",
       {"back", "forward", "reload", "-", open_in_browser, "saveLinkAs", "copyLinkLocation", "-",
        "copyImage"}},
      {"no link, developer tools",
       true,
       std::nullopt,
       {"back", "forward", "reload", "-", "saveLinkAs", "copyLinkLocation", "-", "copyImage", "-",
        "inspectElement"}},
  };
  for (const auto& c : cases) {
    new_engine();
    setup.devtools = c.devtools;
    const auto host = open();
    const auto args = context_menu(engine_menu, c.link);
    EXPECT_EQ(args->menu->labels(), c.labels) << c.what;
  }

  // A submenu left with nothing goes; separators never pile up.
  new_engine();
  const auto host = open();
  auto frame = make_com<FakeMenuItem>();
  frame->name = frame->label = L"frame";
  frame->kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU;
  frame->children = FakeMenuItems::of({L"openFrameInNewWindow", L"-"});
  auto args = make_com<FakeMenuArgs>();
  args->menu = FakeMenuItems::of({L"-", L"copy", L"-", L"-", L"paste", L"-"});
  args->menu->items.insert(args->menu->items.begin() + 4, frame);
  webview->raise<ICoreWebView2ContextMenuRequestedEventHandler>("ContextMenuRequested", args.get());
  EXPECT_EQ(args->menu->labels(), (std::vector<std::string>{"copy", "-", "paste"}));
}

TEST_F(PageControlsTest, OpenLinkInBrowserAsksForTheLinkUnderThePointer) {
  const auto host = open();
  context_menu({L"openLinkInNewWindow", L"copyLinkLocation"}, L"https://docs.example/a");
  context_menu({L"copy"}, std::nullopt);
  EXPECT_TRUE(requests.empty());
  context_menu({L"openLinkInNewWindow", L"copyLinkLocation"}, L"mailto:ops@example.org");
  // One entry for every menu: the engine keeps a limited number.
  ASSERT_EQ(menu_environment->made.size(), 1u);
  menu_environment->made[0]->choose();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "mailto:ops@example.org");
  EXPECT_EQ(requests[0].source, NewWindowRequest::Source::context_menu);
  EXPECT_TRUE(requests[0].user_gesture);

  host->close();
  EXPECT_FALSE(menu_environment->made[0]->selected);
  EXPECT_TRUE(webview->subscribed().empty());
}

}  // namespace
}  // namespace kestor::win32
