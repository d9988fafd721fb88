// Reading a page call's arguments, for objects of 1,000 to 300,000 keys: the program's reader (which
// also marks repeated keys and keeps key order) beside the JSON library's plain parse into its sorted
// object, the bare baseline. Both should grow in step with the number of keys.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "presentation/repeated_keys.hpp"

namespace tarvel {
namespace {

std::string object_of(std::int64_t keys) {
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i)
        text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"key0\":0}";  // one repeated key, which the reader must find
    return text;
}

void BM_ReadCallArguments(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) {
        auto parsed = parse_call_arguments(text);
        if (!parsed || !repeated_key(*parsed)) state.SkipWithError("the repeated key was not found");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}

void BM_BareLibraryParse(benchmark::State& state) {
    const std::string text = object_of(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ReadCallArguments)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_BareLibraryParse)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace tarvel

BENCHMARK_MAIN();
