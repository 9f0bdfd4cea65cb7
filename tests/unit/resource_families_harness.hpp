// SPDX-License-Identifier: MIT
// The resources, image and menu families over one handle table, with a fake
// image decoder, a fake window and a recording menu backend.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "access/permission_table.hpp"
#include "manifest/manifest.hpp"
#include "shell/event_sink.hpp"
#include "shell/families/image_family.hpp"
#include "shell/families/menu_family.hpp"
#include "shell/families/menu_model.hpp"
#include "shell/families/resources_family.hpp"
#include "shell/menu_backend.hpp"
#include "shell/system.hpp"
#include "shell/task_pool.hpp"
#include "tests/unit/fake_backend.hpp"

// Own namespace: other test fakes share names like FakeWindow.
namespace kestor::resource_testing {

// Decodes "IMG" followed by width, height and width * height * 4 bytes.
class FakeDecoder final : public SystemServices {
 public:
  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override {
    if (bytes.size() < 5 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'G')
      return make_error("invalid image data: unknown format");
    DecodedImage image{
        .rgba = {bytes.begin() + 5, bytes.end()}, .width = bytes[3], .height = bytes[4]};
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
      return make_error("invalid image data: truncated");
    return image;
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path& path) const override {
    return make_error("cannot read image " + path.string() + ": no such file");
  }
  Result<void> open_url(std::string_view) override { return {}; }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return {};
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return std::nullopt; }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<void> random_bytes(std::span<std::uint8_t>) const override { return {}; }
};

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}
  std::string_view label() const override { return m_label; }
  std::string url() const override { return {}; }
  void evaluate_script(std::string) override {}
  void load_url(std::string) override {}
  std::string title() const override { return {}; }
  WindowFlags flags() const override { return {}; }
  PhysicalRect inner_rect() const override { return {}; }
  PhysicalRect outer_rect() const override { return {}; }
  double scale_factor() const override { return 1.0; }
  ColorScheme theme() const override { return ColorScheme::light; }
  std::optional<MonitorInfo> current_monitor() const override { return std::nullopt; }
  void toggle_maximize() override {}
  PhysicalRect webview_rect() const override { return {}; }
  Result<void> toggle_devtools() override { return {}; }
  void destroy() override {}

 private:
  std::string m_label;
};

// Remembers what was shown where: menu bars by window label, popups.
class RecordingMenus final : public MenuBackend {
 public:
  void set_activation_handler(ActivationHandler handler) override { activate = std::move(handler); }
  Result<void> set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) override {
    bars.emplace_back(std::string(window.label()), std::move(menu));
    return {};
  }
  Result<void> popup(Window& window, std::shared_ptr<MenuNode> menu,
                     std::optional<PhysicalPosition> position) override {
    popups.push_back({std::string(window.label()), std::move(menu), position});
    return {};
  }

  struct Popup {
    std::string window;
    std::shared_ptr<MenuNode> menu;
    std::optional<PhysicalPosition> position;
  };
  ActivationHandler activate;
  std::vector<std::pair<std::string, std::shared_ptr<MenuNode>>> bars;
  std::vector<Popup> popups;
};

// Runs dispatched tasks at once, on the calling thread, unless told to hold
// them until run_held().
class MenuFakeBackend final : public testing_support::FakeBackend {
 public:
  using FakeBackend::FakeBackend;
  MenuBackend* menus() override { return &recorder; }
  void dispatch(std::function<void()> task) override {
    {
      std::lock_guard lock(m_mutex);
      if (m_holding) {
        m_held.push_back(std::move(task));
        m_changed.notify_all();
        return;
      }
    }
    task();
  }
  void hold_dispatches() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
  }
  // Waits until `count` tasks are held, then runs them here.
  void run_held(std::size_t count) {
    std::vector<std::function<void()>> tasks;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_held.size() >= count; });
      tasks = std::exchange(m_held, {});
      m_holding = false;
    }
    for (auto& task : tasks) task();
  }
  RecordingMenus recorder;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_holding = false;
  std::vector<std::function<void()>> m_held;
};

class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, const boost::json::value& payload,
            std::optional<std::string_view>) override {
    emitted.emplace_back(std::string(event), payload);
  }
  void window_event(Window&, std::string_view, const boost::json::value&) override {}
  bool close_requested(Window&) override { return true; }
  void window_destroyed(std::string_view) override {}
  std::vector<std::pair<std::string, boost::json::value>> emitted;
};

// A reply's text as written, or its JSON for any other value.
inline std::string text_of(const boost::json::value& value) {
  if (const auto* text = value.if_string()) return std::string(*text);
  return boost::json::serialize(value);
}

struct Reply {
  bool ok = false;
  boost::json::value value;
};

class ResourceFamilies {
 public:
  ResourceFamilies() {
    backend.m_windows.push_back(&m_main);
    for (auto* family : {m_resources.get(), m_images.get(), m_menus.get()})
      EXPECT_TRUE(family->initialize(nullptr, host).ok());
  }

  // Calls "plugin:<family>|<command>" from web view `webview` and waits for
  // the answer: the image family decodes on a worker and answers from there
  // (the fake backend runs dispatched tasks at once, on the calling thread).
  Reply call(std::string_view family, std::string_view command, InvokeBody body,
             std::string webview = "main") {
    return start(family, command, std::move(body), std::move(webview)).get();
  }
  // The same call, answered later.
  std::future<Reply> start(std::string_view family, std::string_view command, InvokeBody body,
                           std::string webview = "main") {
    auto answered = std::make_shared<std::promise<Reply>>();
    auto reply = answered->get_future();
    CommandRequest request;
    request.command = "plugin:" + std::string(family) + "|" + std::string(command);
    request.body = std::move(body);
    request.window_label = webview;
    request.webview_label = std::move(webview);
    request.reply = std::make_shared<ReplySlot>([answered](ReplyKind kind, std::string text) {
      answered->set_value(Reply{kind == ReplyKind::success, boost::json::parse(text)});
    });
    find(family).handle(command, std::move(request), {});
    return reply;
  }
  Reply call(std::string_view family, std::string_view command, std::string_view json,
             std::string webview = "main") {
    return call(family, command, InvokeBody(boost::json::parse(json)), std::move(webview));
  }
  // The value of a call that must succeed.
  boost::json::value value(std::string_view family, std::string_view command,
                           std::string_view json) {
    auto reply = call(family, command, json);
    EXPECT_TRUE(reply.ok) << family << "|" << command << " " << json << ": "
                          << boost::json::serialize(reply.value);
    return reply.value;
  }

  Facility& find(std::string_view family) {
    if (family == "resources") return *m_resources;
    if (family == "image") return *m_images;
    return *m_menus;
  }

  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();

 private:
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  access::PermissionTable m_permissions{access::PermissionTable::Contents{}};
  TaskPool m_tasks{1};
  FakeDecoder m_system;
  FakeWindow m_main{"main"};

 public:
  MenuFakeBackend backend{m_system};
  FacilityHost host{m_manifest, m_permissions, m_tasks, m_system, backend};

 private:
  std::unique_ptr<Facility> m_resources = make_resources_family(table);
  std::unique_ptr<Facility> m_images = make_image_family(table);
  std::unique_ptr<Facility> m_menus = make_menu_family(table);
};

}  // namespace kestor::resource_testing
