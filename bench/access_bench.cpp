// SPDX-License-Identifier: MIT
// Cost of the permission check on every bridge call: one resolution and one
// origin classification.
#include <string>

#include <benchmark/benchmark.h>
#include <boost/url/parse.hpp>

#include "access/origin.hpp"
#include "access/permission_table.hpp"
#include "shell/families/builtin_families.hpp"

namespace {

using kestor::access::Origin;
using kestor::access::OriginTest;

// Times permission lookups and page classification separately. Each function builds its table or
// origin test before the loop, so set-up stays out of the measured time. Each result goes through
// DoNotOptimize, which keeps the compiler from dropping a call whose value is otherwise unused.
// The two lookups differ only in the command name.
void resolve_granted(benchmark::State& state) {
  const auto table = kestor::make_permission_table();
  const Origin local = Origin::local();
  for (auto _ : state) {
    auto grants = table->resolve("plugin:window|title", "main", "main", local);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(resolve_granted);

void resolve_refused(benchmark::State& state) {
  const auto table = kestor::make_permission_table();
  const Origin local = Origin::local();
  for (auto _ : state) {
    auto grants = table->resolve("plugin:window|close", "main", "main", local);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(resolve_refused);

// The page arrives from BENCHMARK_CAPTURE, so one body serves several addresses. A base address
// that fails to parse makes value() throw before timing starts.
void classify(benchmark::State& state, const char* page) {
  const OriginTest test(boost::urls::parse_uri("https://panel.kestor.test/panel").value(),
                        {"asset"});
  for (auto _ : state) {
    auto origin = test.classify(page);
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK_CAPTURE(classify, panel_page, "https://panel.kestor.test/panel/settings?tab=2#top");
BENCHMARK_CAPTURE(classify, remote_page, "https://elsewhere.example/panel/settings?tab=2");

}  // namespace

BENCHMARK_MAIN();
