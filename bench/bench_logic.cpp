// Google Benchmark: the content hash against zlib's crc32, and ALL's join over
// paste-lists of growing length (it must stay linear).
#include "core/clip_engine.h"
#include "core/entry.h"
#include "core/html_format.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

using namespace vell;

// Both hash benchmarks build their input here, so their rates compare over the same bytes. Every
// seventh byte becomes a letter (index 0 gives 'a', 7 gives 'h', 14 gives 'o'), the rest stay 'x'.
static std::string big_text()
{
    std::string s(16 * 1024 * 1024, 'x');
    for (size_t i = 0; i < s.size(); i += 7)
        s[i] = char('a' + i % 26);
    return s;
}

static void BM_text_hash_16MiB(benchmark::State& st)
{
    std::string s = big_text();
    for (auto _ : st)
        benchmark::DoNotOptimize(text_hash(s));
    // The total over all iterations, from which the library reports bytes per second.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_text_hash_16MiB)->Unit(benchmark::kMillisecond);

static void BM_zlib_crc32_16MiB(benchmark::State& st)
{
    std::string s = big_text();
    for (auto _ : st)
        benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_zlib_crc32_16MiB)->Unit(benchmark::kMillisecond);

static void BM_all_join(benchmark::State& st)
{
    entry_list items;
    std::u16string kib(512, u'k'); // 1 KiB of UTF-16 per item
    // Filled before the timed loop, so making the items is not measured.
    for (int64_t i = 0; i < st.range(0); ++i) {
        entry e;
        e.txt_ok = e.htm_ok = true;
        copy_wide_limited(kib, e.txt_mem, true, 0);
        e.set_txt(kib);
        e.set_htm(">" + std::string(1024, 'h'));
        e.time = 45000.5;
        items.push_back(make_item(std::move(e)));
    }
    // Each pass joins the whole list afresh and wraps the HTML; freeing both results is timed too.
    for (auto _ : st) {
        JoinedClip j = join_paste_list(items, 3);
        std::string block = make_html_format(j.html);
        benchmark::DoNotOptimize(block.data());
    }
    st.SetComplexityN(st.range(0));
}
// oN fixes the fit to a straight line: growth that is not linear shows as a larger RMS, not as a
// failed run.
BENCHMARK(BM_all_join)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
