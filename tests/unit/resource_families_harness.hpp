// SPDX-License-Identifier: MIT
// The resources, image and menu families over one handle table, with the
// fake system (its image decoder), a fake window and a recording menu
// backend.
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
#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/event_sink.hpp"
#include "shell/engine/menu_backend.hpp"
#include "shell/engine/menu_model.hpp"
#include "shell/engine/system.hpp"
#include "shell/engine/window_observer.hpp"
#include "shell/families/image_family.hpp"
#include "shell/families/menu_family.hpp"
#include "shell/families/resources_family.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/fake_window.hpp"

namespace kestor::resource_testing {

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
    backend.registry().add(m_main);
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
  // The family as an observer of the windows, and the window `main`.
  WindowObserver& observer(std::string_view family) {
    return dynamic_cast<WindowObserver&>(find(family));
  }
  Window& main_window() { return m_main; }

  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();

 private:
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  access::PermissionTable m_permissions{access::PermissionTable::Contents{}};
  TaskPool m_tasks{1};
  testing_support::FakeSystem m_system;
  testing_support::FakeWindow m_main{"main"};

 public:
  MenuFakeBackend backend{m_system};
  FacilityHost host{m_manifest, m_permissions, m_tasks, m_system, backend};

 private:
  std::unique_ptr<Facility> m_resources = make_resources_family(table);
  std::unique_ptr<Facility> m_images = make_image_family(table);
  std::unique_ptr<Facility> m_menus = make_menu_family(table);
};

}  // namespace kestor::resource_testing
