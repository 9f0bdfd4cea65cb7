// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "access/permission_table.hpp"
#include "base/task_pool.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/facility.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/fake_window.hpp"

// A harness that calls one window-related family against a FakeBackend
// holding FakeWindows.
namespace kestor::testing_support {

// Runs one facility on its own, with a real permission table, task pool and host around it but a
// fake backend and system below. The constructor initialises the facility, and each call then
// builds a request as a page would send it, hands it over and returns the parsed answer. That
// answer must come before the facility's `handle` returns.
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
    // The full name as a page sends it, such as `plugin:event|listen`, while `handle` below gets
    // the bare `listen`.
    request.command = "plugin:" + std::string(m_family->name()) + "|" + std::string(command);
    request.body = std::move(body);
    request.window_label = caller;
    request.webview_label = caller;
    // The callback writes to a local of this call, hence the rule that families answer on the
    // calling thread.
    request.reply = std::make_shared<ReplySlot>([&reply](ReplyKind kind, std::string text) {
      reply = Reply{kind, boost::json::parse(text)};
    });
    m_family->handle(command, std::move(request), {});
    // A missing answer fails the test and yields a failure reply, so the caller has a value to
    // compare instead of an empty optional.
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
  FakeSystem m_system;
  FakeBackend m_backend{m_system};
  FacilityHost m_host{m_manifest, m_table, m_tasks, m_system, m_backend};
  // Declared last, so it is destroyed first, while the host and all that the host refers to still
  // exist.
  std::unique_ptr<Facility> m_family;
};

}  // namespace kestor::testing_support
