// SPDX-License-Identifier: MIT
#include "shell/engine/window_registry.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/engine/window_observer.hpp"
#include "tests/support/fake_window.hpp"

namespace kestor {
namespace {

using testing_support::FakeWindow;

// Writes down what it hears as "<name>: <happening> <label>" in one log
// shared by all observers, and keeps or vetoes when told to.
class LogObserver final : public WindowObserver {
 public:
  // Only a reference to the log is kept, so the log has to outlive the observer. The tests
  // therefore declare it first.
  LogObserver(std::string name, std::vector<std::string>& log)
      : m_name(std::move(name)), m_log(log) {}

  void on_window_created(Window& window) override { note("created", window.label()); }
  void on_page_committed(Window& window, std::string_view address) override {
    note("committed", std::string(window.label()) + " " + std::string(address));
  }
  void on_window_event(Window& window, const WindowEvent& event) override {
    // The kind is logged as its number. Expected lines are built with the same cast, so reordering
    // the enumeration does not break them.
    note("event", std::string(window.label()) + " " + std::to_string(static_cast<int>(event.kind)));
  }
  bool on_close_requested(Window& window) override {
    note("close", window.label());
    // True lets the window close, so the switch is inverted here.
    return !keep;
  }
  void on_window_destroyed(std::string_view label) override { note("destroyed", label); }
  bool on_exit_requested(int code) override {
    note("exit", std::to_string(code));
    // True means veto, the opposite sense of the answer to a close request.
    return veto;
  }

  bool keep = false;
  bool veto = false;

 private:
  void note(std::string_view what, std::string_view detail) {
    m_log.push_back(m_name + ": " + std::string(what) + " " + std::string(detail));
  }
  std::string m_name;
  std::vector<std::string>& m_log;
};

// Copies the labels into strings, so that order and content can be compared in one expectation.
std::vector<std::string> labels(const WindowRegistry& registry) {
  std::vector<std::string> out;
  for (const auto* window : registry.windows()) out.emplace_back(window->label());
  return out;
}

TEST(WindowRegistry, KeepsTheWindowsInCreationOrderUntilDestroyed) {
  // The stranger shares the label "main" but is another object, which separates matching by
  // identity from matching by label.
  FakeWindow main{"main"}, second{"second"}, third{"third"}, stranger{"main"};
  WindowRegistry registry;
  EXPECT_TRUE(registry.empty());
  for (auto* window : {&main, &second, &third}) registry.add(*window);
  EXPECT_EQ(labels(registry), (std::vector<std::string>{"main", "second", "third"}));
  EXPECT_EQ(registry.find("second"), &second);
  EXPECT_EQ(registry.find("Second"), nullptr);

  // No exit code comes back because two windows remain.
  EXPECT_EQ(registry.remove(second), std::nullopt);
  EXPECT_EQ(labels(registry), (std::vector<std::string>{"main", "third"}));
  EXPECT_EQ(registry.find("second"), nullptr);
  // A window that is not there, even one with a known label, changes nothing.
  EXPECT_EQ(registry.remove(second), std::nullopt);
  // Removal goes by object: matching by label would take out the real "main" here, and the checks
  // below would fail.
  EXPECT_EQ(registry.remove(stranger), std::nullopt);
  EXPECT_EQ(labels(registry), (std::vector<std::string>{"main", "third"}));
  EXPECT_EQ(registry.find("main"), &main);
}

TEST(WindowRegistry, EveryObserverHearsEachHappeningOnceInOrder) {
  std::vector<std::string> log;
  // Both observers write to one log, so it shows not only what each one heard but also that "a"
  // hears every happening before "b".
  LogObserver first{"a", log}, second{"b", log};
  WindowRegistry registry;
  registry.observe(first);
  registry.observe(second);
  registry.observe(first);  // already there
  FakeWindow main{"main"}, other{"other"};

  registry.add(main);
  registry.add(other);
  registry.page_committed(main, "https://panel.kestor.test/panel");
  registry.window_event(other, WindowEvent::blur());
  // This only asks. "main" stays registered after a yes, and for that reason removing the other
  // window below yields no exit code and no "exit" lines.
  EXPECT_TRUE(registry.close_requested(main));
  // One observer keeping the window keeps it; all are still asked.
  first.keep = true;
  // The refusal comes from the first observer, and the second still logs its "close" line, so the
  // round must not stop at the first no.
  EXPECT_FALSE(registry.close_requested(other));
  EXPECT_EQ(registry.remove(other), std::nullopt);
  // Registering "a" a second time neither doubled its lines nor moved it behind "b".
  EXPECT_EQ(log, (std::vector<std::string>{
                     "a: created main",
                     "b: created main",
                     "a: created other",
                     "b: created other",
                     "a: committed main https://panel.kestor.test/panel",
                     "b: committed main https://panel.kestor.test/panel",
                     "a: event other " + std::to_string(static_cast<int>(WindowEventKind::blur)),
                     "b: event other " + std::to_string(static_cast<int>(WindowEventKind::blur)),
                     "a: close main",
                     "b: close main",
                     "a: close other",
                     "b: close other",
                     "a: destroyed other",
                     "b: destroyed other",
                 }));
}

TEST(WindowRegistry, TheLastWindowGoneEndsTheLoopUnlessVetoed) {
  // Each row gives the setting, the expected result of the removal and the expected log. All
  // observers hear of the destruction before the first is asked about the exit. A veto by "a" does
  // not spare "b" the question, so the three rows with a last window have the same log, and only
  // the result differs.
  const struct {
    bool last;  // the destroyed window is the only one
    bool veto_a, veto_b;
    std::optional<int> exit;
    std::vector<std::string> log;
  } cases[] = {
      {false, false, false, std::nullopt, {"a: destroyed main", "b: destroyed main"}},
      {true, false, false, 0, {"a: destroyed main", "b: destroyed main", "a: exit 0", "b: exit 0"}},
      {true,
       false,
       true,
       std::nullopt,
       {"a: destroyed main", "b: destroyed main", "a: exit 0", "b: exit 0"}},
      {true,
       true,
       false,
       std::nullopt,
       {"a: destroyed main", "b: destroyed main", "a: exit 0", "b: exit 0"}},
  };
  for (const auto& c : cases) {
    // Names the failing row by its three switches, since the loop itself does not show which one
    // was running.
    SCOPED_TRACE(::testing::Message() << c.last << c.veto_a << c.veto_b);
    std::vector<std::string> log;
    LogObserver a{"a", log}, b{"b", log};
    a.veto = c.veto_a;
    b.veto = c.veto_b;
    WindowRegistry registry;
    FakeWindow main{"main"}, other{"other"};
    registry.add(main);
    if (!c.last) registry.add(other);
    // Observing starts after the windows were added, which keeps "created" lines out of the log.
    registry.observe(a);
    registry.observe(b);
    // The result is the exit code 0 when the last window goes without a veto, and empty when the
    // loop is to go on.
    EXPECT_EQ(registry.remove(main), c.exit);
    EXPECT_EQ(log, c.log);
  }

  // Without observers nobody vetoes.
  WindowRegistry registry;
  FakeWindow main{"main"};
  registry.add(main);
  // Having nobody to ask counts as consent, so the exit code is 0.
  EXPECT_EQ(registry.remove(main), 0);
}

}  // namespace
}  // namespace kestor
