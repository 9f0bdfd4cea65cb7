// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "access/permission_table.hpp"
#include "manifest/manifest.hpp"
#include "shell/engine.hpp"
#include "shell/facility.hpp"
#include "shell/system.hpp"
#include "shell/task_pool.hpp"
#include "tests/unit/fake_backend.hpp"

// A window that answers what a test sets, and a harness that calls one
// window-related family against a FakeBackend holding such windows.
namespace kestor::testing_support {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : m_label(std::move(label)) {}

  std::string_view label() const override { return m_label; }
  std::string url() const override { return "https://panel.kestor.test/panel"; }
  void evaluate_script(std::string) override {}
  std::string title() const override { return m_title; }
  WindowFlags flags() const override { return m_flags; }
  PhysicalRect inner_rect() const override { return m_inner; }
  PhysicalRect outer_rect() const override { return m_outer; }
  double scale_factor() const override { return m_scale; }
  ColorScheme theme() const override { return m_theme; }
  std::optional<MonitorInfo> current_monitor() const override { return m_monitor; }
  void toggle_maximize() override { m_flags.maximized = !m_flags.maximized; }
  PhysicalRect webview_rect() const override { return m_webview; }
  Result<void> toggle_devtools() override {
    if (!m_devtools) return make_error("developer tools are not enabled for this window");
    m_devtools_open = !m_devtools_open;
    return {};
  }
  void destroy() override {}

  std::string m_label;
  std::string m_title = "Kestor";
  WindowFlags m_flags;
  PhysicalRect m_inner;
  PhysicalRect m_outer;
  double m_scale = 1.0;
  ColorScheme m_theme = ColorScheme::light;
  std::optional<MonitorInfo> m_monitor;
  PhysicalRect m_webview;
  bool m_devtools = true;
  bool m_devtools_open = false;
};

struct Reply {
  ReplyKind kind;
  boost::json::value value;
};

class FamilyHarness {
 public:
  explicit FamilyHarness(std::unique_ptr<Facility> family) : m_family(std::move(family)) {
    EXPECT_TRUE(m_family->initialize(nullptr, m_host).ok());
  }

  // Calls from the web view `caller` of the window `caller`. The families
  // answer on the calling thread.
  Reply call_with_body(std::string_view command, InvokeBody body, std::string caller = "main") {
    std::optional<Reply> reply;
    CommandRequest request;
    request.command = "plugin:" + std::string(m_family->name()) + "|" + std::string(command);
    request.body = std::move(body);
    request.window_label = caller;
    request.webview_label = caller;
    request.reply = std::make_shared<ReplySlot>([&reply](ReplyKind kind, std::string text) {
      reply = Reply{kind, boost::json::parse(text)};
    });
    m_family->handle(command, std::move(request), {});
    if (!reply) {
      ADD_FAILURE() << command << " did not answer at once";
      return {ReplyKind::failure, "no reply"};
    }
    return *reply;
  }
  Reply call(std::string_view command, std::string_view json, std::string caller = "main") {
    return call_with_body(command, InvokeBody(boost::json::parse(json)), std::move(caller));
  }

  FakeBackend& backend() { return m_backend; }

 private:
  manifest::AppManifest m_manifest = manifest::make_manifest("https://panel.kestor.test/panel");
  access::PermissionTable m_table{access::PermissionTable::Contents{}};
  TaskPool m_tasks{1};
  NoSystem m_system;
  FakeBackend m_backend{m_system};
  FacilityHost m_host{m_manifest, m_table, m_tasks, m_system, m_backend};
  std::unique_ptr<Facility> m_family;
};

}  // namespace kestor::testing_support
