// Store speed with 2,000 keys.  Runs in the device sandbox:
//   sim/sandbox -- build/platform/tests/store_bench --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "nvram.h"

namespace {

constexpr int kKeys = 2000;

const std::vector<std::string> &keys()
{
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kKeys; ++i) {
            char key[32], value[48];
            snprintf(key, sizeof key, "bench_key_%04d", i);
            snprintf(value, sizeof value, "value-%04d-abcdefghijklmnop", i);
            nvram_set(key, value);
            v.emplace_back(key);
        }
        return v;
    }();
    return k;
}

// A get when nothing changed since this process last read the store.
void BM_GetUnchanged(benchmark::State &state)
{
    const auto &k = keys();
    nvram_get(k[0].c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nvram_get(k[i].c_str()));
        i = (i + 7919) % k.size();
    }
}
BENCHMARK(BM_GetUnchanged);

// A set of one of the 2,000 keys, visible to every process when it returns.
void BM_Set(benchmark::State &state)
{
    const auto &k = keys();
    size_t i = 0;
    int n = 0;
    for (auto _ : state) {
        char value[48];
        snprintf(value, sizeof value, "changed-%08d-abcdefghijklmn", n++);
        nvram_set(k[i].c_str(), value);
        i = (i + 7919) % k.size();
    }
}
BENCHMARK(BM_Set);

}  // namespace

BENCHMARK_MAIN();
