// The picker's matcher alone, on one thread: a filter over 2,000 texts of
// 4 KiB (the per-keystroke work), for filters that match often, rarely and
// never, and one with a first letter many characters fold to.
#include "core/text_search.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace vell;

namespace {

const std::vector<std::u16string>& texts()
{
    static const std::vector<std::u16string> all = [] {
        static const char16_t* words[] = {u"the ",   u"Clipboard ", u"history ", u"manager ", u"keeps ",
                                          u"every ", u"item ",      u"that ",    u"was ",     u"copied ",
                                          u"and ",   u"text ",      u"formats ", u"picker ",  u"search\n"};
        std::mt19937 rng(18);
        std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
        std::vector<std::u16string> out;
        for (int i = 0; i < 2000; ++i) {
            std::u16string s;
            while (s.size() < 4096)
                s += words[pick(rng)];
            s.resize(4096);
            out.push_back(std::move(s));
        }
        return out;
    }();
    return all;
}

void filter_all(benchmark::State& state, const char16_t* filter)
{
    const TextQuery q(filter);
    std::vector<TextHit> hits;
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& t : texts())
            found += q.match(t, hits);
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000 * 4096 * 2);
}

} // namespace

BENCHMARK_CAPTURE(filter_all, common_word, u"manager")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_all, two_words, u"picker CLIPBOARD")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_all, no_match, u"zebra")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_all, near_misses, u"thx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_all, kelvin_k, u"keeps kx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_all, outside_bmp, u"\U0001F600")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
