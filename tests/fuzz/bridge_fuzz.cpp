// SPDX-License-Identifier: MIT
// Fuzzes what a page can send: the envelope, the argument body, argument
// reading, the dispatcher's routing and the built-in command families and
// link opening, over a fake engine. Every call that carries the run's key
// must be answered exactly once; every other call not at all.
//
// An input is one or more calls separated by "\n\x1e". A call is a mode
// byte and, for modes 1 to 3, "<command>\n<body>" (mode 3: the body is
// bytes); mode 0 sends the rest as the raw message. Every input starts from
// fresh families, so handles made by one call of an input can be used by the
// next ones and nothing carries over to the next input.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task_pool.hpp"
#include "commands/command_table.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/engine/menu_backend.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/channel_family.hpp"
#include "shell/families/opener_family.hpp"
#include "tests/support/dispatcher.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/fake_window.hpp"

namespace {

constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel = "https://panel.kestor.test/panel";
constexpr std::string_view call_separator = "\n\x1e";

// Menus are shown nowhere, but every request for it succeeds.
class AcceptingMenus final : public kestor::MenuBackend {
 public:
  void set_activation_handler(ActivationHandler) override {}
  kestor::Result<void> set_window_menu(kestor::Window&,
                                       std::shared_ptr<kestor::MenuNode>) override {
    return {};
  }
  kestor::Result<void> popup(kestor::Window&, std::shared_ptr<kestor::MenuNode>,
                             std::optional<kestor::PhysicalPosition>) override {
    return {};
  }
};

class MenuBackendFake final : public kestor::testing_support::FakeBackend {
 public:
  using FakeBackend::FakeBackend;
  kestor::MenuBackend* menus() override { return &m_menus; }

 private:
  AcceptingMenus m_menus;
};

// What lives as long as the process: the immutable tables.
struct Tables {
  std::unique_ptr<kestor::access::PermissionTable> permissions = kestor::make_permission_table();
  kestor::manifest::AppManifest manifest = kestor::manifest::make_manifest(panel);
  kestor::commands::CommandTable commands;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

// One input's application: a window "main" and one "other" on a fake
// engine, every family registered and initialised as the program does.
// Destroying it drains the worker pool first, so every call answered from a
// worker has answered by then, while what the tasks use still exists.
struct Session {
  std::optional<kestor::TaskPool> tasks{std::in_place, 1};
  kestor::testing_support::FakeSystem system;
  MenuBackendFake backend{system};
  kestor::testing_support::FakeWindow main{"main"};
  kestor::testing_support::FakeWindow other{"other"};
  kestor::FacilityList facilities;
  std::optional<kestor::Dispatcher> dispatcher;
  kestor::FacilityHost host{tables().manifest, *tables().permissions, *tasks, system, backend};

  Session() {
    backend.set_windows({&main, &other});
    for (auto& family : kestor::make_builtin_families()) facilities.add(std::move(family));
    facilities.add(std::make_unique<kestor::ChannelFacility>());
    facilities.add(kestor::make_opener_family());
    for (const auto& facility : facilities.items()) {
      if (!facility->initialize(nullptr, host)) std::abort();
    }
    dispatcher.emplace(
        kestor::testing_support::make_dispatcher(key, *tables().permissions, facilities, panel));
    dispatcher->set_command_handler(&tables().commands);
  }
  ~Session() { tasks.reset(); }
};

struct Counts {
  std::atomic<int> replies{0};
  std::atomic<bool> bad_id{false};
  bool keyed = false;
};

void send(Session& session, std::string_view call, Counts& counts) {
  if (call.empty()) return;
  const std::string_view input = call.substr(1);
  const auto mode = static_cast<unsigned char>(call[0]) % 4;

  kestor::InboundMessage message;
  message.window_label = message.webview_label = (call[0] & 0x10) ? "main" : "other";
  message.page_url = (call[0] & 0x20) ? "https://panel.kestor.test/x" : "https://evil.test/";
  if (mode == 0) {
    // The whole message as raw text.
    message.text = input;
  } else {
    // A well-formed envelope around a fuzzed command name and body.
    const auto split = input.find('\n');
    std::string command(input.substr(0, split));
    std::string escaped;
    for (unsigned char c : command) {
      if (c == '"' || c == '\\') escaped.push_back('\\');
      if (c < 0x20) continue;
      escaped.push_back(static_cast<char>(c));
    }
    const auto body =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    message.text = R"({"k":")" + std::string(key) + R"(","s":1,"e":2,"c":")" + escaped +
                   R"(","h":{})" + (mode == 3 ? R"(,"b":1})" : "}") + "\n" + std::string(body);
    counts.keyed = true;
  }
  const bool keyed = counts.keyed;
  session.dispatcher->dispatch(std::move(message), [&counts, keyed](std::string text) {
    ++counts.replies;
    // The reply names one of the call's own callback ids.
    if (keyed && !text.starts_with("1 ") && !text.starts_with("2 ")) counts.bad_id = true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Counts> counts;
  {
    Session session;
    std::vector<std::string_view> calls;
    for (std::size_t start = 0;;) {
      const auto end = input.find(call_separator, start);
      calls.push_back(input.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + call_separator.size();
    }
    counts = std::vector<Counts>(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) send(session, calls[i], counts[i]);
  }
  // A keyed call is answered exactly once, even when its command name makes
  // the envelope unreadable; a raw message at most once.
  for (const auto& call : counts) {
    if (call.bad_id || call.replies > 1 || (call.keyed && call.replies != 1)) std::abort();
  }
  return 0;
}
