// SPDX-License-Identifier: MIT
// One greet call through the dispatcher to its reply, as the channel hands it
// in: envelope parse, key check, body parse, origin and permission check,
// command table, argument reading, greeting, JSON encoding, reply text.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/task_pool.hpp"
#include "commands/command_table.hpp"
#include "manifest/manifest.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "tests/support/dispatcher.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/fake_system.hpp"

namespace {

constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel_page = "https://panel.kestor.test/panel";

struct World {
  std::unique_ptr<kestor::access::PermissionTable> permissions = kestor::make_permission_table();
  kestor::FacilityList facilities;
  kestor::commands::CommandTable commands;
  kestor::Dispatcher dispatcher =
      kestor::testing_support::make_dispatcher(key, *permissions, facilities, panel_page);
  World() { dispatcher.set_command_handler(&commands); }
};

// A call from `page` in window "main", as the channel hands it in.
kestor::InboundMessage main_window_call(const std::string& text, std::string_view page) {
  kestor::InboundMessage message;
  message.text = text;
  message.page_url = page;
  message.window_label = "main";
  message.webview_label = "main";
  return message;
}

void greet_round_trip(benchmark::State& state, std::string_view page) {
  World world;
  const std::string text = std::string(R"({"k":")") + std::string(key) +
                           R"(","c":"greet","s":3141592653,"e":2718281828,"h":{}})" + "\n" +
                           R"({"name":"bench"})";
  std::size_t bytes = 0;
  for (auto _ : state) {
    world.dispatcher.dispatch(main_window_call(text, page),
                              [&](std::string reply) { bytes += reply.size(); });
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_GreetThroughDispatcher(benchmark::State& state) {
  greet_round_trip(state, panel_page);
}
BENCHMARK(BM_GreetThroughDispatcher);

// A remote page: the call is checked against the table and refused.
void BM_GreetRefusedForRemotePage(benchmark::State& state) {
  greet_round_trip(state, "https://other.kestor.test/panel");
}
BENCHMARK(BM_GreetRefusedForRemotePage);

// greet with a name of state.range(0) bytes: the UI thread's share of a call
// with a large body, from reading it to the reply text: the dispatcher's
// share only. The engine's copies and the backend's conversions of the
// message and of the reply cost far more (bench/run_bodies.sh shows the
// whole call); over max_body_bytes this measures the refusal.
void BM_GreetWithLargeName(benchmark::State& state) {
  World world;
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = std::string(R"({"k":")") + std::string(key) +
                           R"(","c":"greet","s":1,"e":2,"h":{}})" + "\n" + R"({"name":")" +
                           std::string(size - 11, 'x') + R"("})";
  std::string last;
  for (auto _ : state) {
    world.dispatcher.dispatch(main_window_call(text, panel_page),
                              [&](std::string reply) { last = std::move(reply); });
  }
  if (!last.starts_with("1 ") && !last.starts_with("2 ")) state.SkipWithError("no reply");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_GreetWithLargeName)
    ->RangeMultiplier(2)
    ->Range(256 << 10, 64 << 20)
    ->Unit(benchmark::kMillisecond);

// A built-in family's command answered on the UI thread: the dispatcher's
// routing to the family and the family's lookup of the command, on top of
// what a greet call costs.
void BM_FamilyCallThroughDispatcher(benchmark::State& state, std::string_view command,
                                    std::string_view body) {
  World world;
  const auto manifest = kestor::manifest::make_manifest(panel_page);
  kestor::TaskPool tasks(1);
  kestor::testing_support::FakeSystem system;
  kestor::testing_support::FakeBackend backend(system);
  kestor::FacilityHost host{manifest, *world.permissions, tasks, system, backend};
  for (auto& family : kestor::make_builtin_families()) world.facilities.add(std::move(family));
  for (const auto& facility : world.facilities.items())
    if (!facility->initialize(nullptr, host)) state.SkipWithError("a family did not start");
  const std::string text = std::string(R"({"k":")") + std::string(key) + R"(","c":")" +
                           std::string(command) + R"(","s":1,"e":2,"h":{}})" + "\n" +
                           std::string(body);
  std::string last;
  for (auto _ : state) {
    world.dispatcher.dispatch(main_window_call(text, panel_page),
                              [&](std::string reply) { last = std::move(reply); });
  }
  if (!last.starts_with("1 ")) state.SkipWithError(("failed: " + last).c_str());
}
BENCHMARK_CAPTURE(BM_FamilyCallThroughDispatcher, path_basename, "plugin:path|basename",
                  R"({"path":"/a/b.txt"})");
BENCHMARK_CAPTURE(BM_FamilyCallThroughDispatcher, app_version, "plugin:app|version", "{}");
BENCHMARK_CAPTURE(BM_FamilyCallThroughDispatcher, window_get_all_windows,
                  "plugin:window|get_all_windows", "{}");

}  // namespace

BENCHMARK_MAIN();
