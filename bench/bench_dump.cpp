// Dump file throughput: writing and reading 2,048 items of 64 KiB (TXT, RTF
// and HTM) through write_dump/read_dump, beside a plain sequential write and
// read of the same number of bytes to files in the same temporary folder.

#include "core/entry.h"
#include "dump/dump_format.h"
#include "dump/save_dump.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vell;

// Compares the dump code with bare system calls moving as many bytes. The benchmarks share one
// Setup, made by the first call of setup(): it builds the items, saves them once and takes the
// size of that file as the byte count behind each reported rate. The write benchmarks go to files
// of their own, so the dump that the read benchmarks open stays as Setup left it. Nothing drops
// the system's file cache between iterations.
constexpr int item_count = 2048;

// 64 KiB of stored data per item: 12 KiB TXT block and 12 KiB TXT text,
// 20 KiB RTF, 12 KiB HTML Format block and 8 KiB of markup.
entry make_bench_item(int i)
{
    entry e;
    // The product wraps modulo 2^32, and as the factor is odd, different i give different hashes:
    // 1 gives 2654435761, 2 gives 1013904226.
    e.hash = uint32_t(i) * 2654435761u;
    // The divisor is a double: integer division would give 0 for every item here, and all would
    // carry the same time.
    e.time = 45000.0 + i / 86400.0;

    std::u16string txt;
    while (txt.size() < 6 * 1024 - 1)
        txt += u"Clip text with \u00e9 and \u4e2d, line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\n";
    // The loop overshoots by part of a line; the cut leaves 6143 units, 12286 bytes, one unit
    // short of 12 KiB.
    txt.resize(6 * 1024 - 1);
    e.txt_ok = true;
    copy_wide_limited(txt, e.txt_mem, true, 0);
    e.set_txt(txt);

    std::string rtf = "{\\rtf1\\ansi ";
    while (rtf.size() < 20 * 1024 - 2)
        rtf += "\\b bold\\b0  plain \\'e9\\par ";
    // Cut before the brace is added, so that the group still ends in one: 20478 bytes and the
    // brace make 20479.
    rtf.resize(20 * 1024 - 2);
    rtf += "}";
    e.rtf_ok = true;
    copy_ansi_limited(rtf, e.rtf_mem, true, 0);

    std::string markup;
    while (markup.size() < 8 * 1024 - 1)
        markup += "<p>caf\xC3\xA9 <b>bold</b></p>";
    markup.resize(8 * 1024 - 1);
    std::string block = "Version:0.9\r\nStartHTML:0000000105\r\n";
    while (block.size() + markup.size() < 12 * 1024 - 1)
        block += "<!-- padding -->";
    // Header and padding are cut to 12287 - 8191 = 4096 bytes, so the markup that follows stays
    // whole and the block ends at 12287.
    block.resize(12 * 1024 - 1 - markup.size());
    block += markup;
    e.htm_ok = true;
    copy_ansi_limited(block, e.htm_mem, true, 0);
    e.set_htm(markup);
    e.set_caption("item " + std::to_string(i));
    return e;
}

// The lists, a temporary folder and the size of one dump of them, made once.
struct Setup {
    entry_list history;
    // Stays empty: the dumps written here hold history items only.
    entry_list paste_list;
    std::filesystem::path dir;
    std::string dump_path, plain_path;
    size_t file_bytes = 0;

    Setup()
    {
        for (int i = 0; i < item_count; ++i)
            history.push_back(make_item(make_bench_item(i)));
        std::string tmpl = (std::filesystem::temp_directory_path() / "vell-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so the folder's name is known only after
        // this call.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("no temporary folder");
        dir = tmpl;
        dump_path = (dir / "bench.Vellichorandium").string();
        plain_path = (dir / "plain.bin").string();
        if (!save_dump(dump_path, history, paste_list))
            throw std::runtime_error("cannot write the dump");
        file_bytes = size_t(std::filesystem::file_size(dump_path));
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

Setup& setup()
{
    // Built once, though the library may call a benchmark function several times to settle its
    // iteration count. Callers fetch it before their timed loop, which keeps the building out of
    // the figures.
    static Setup s;
    return s;
}

// A new file each time, as a save makes: emptying the last one would be timed too.
int open_for_writing(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
    // O_EXCL makes a file that survived the unlink an error instead of a silently reused one. The
    // caller closes the descriptor.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    return fd;
}

void BM_write_dump(benchmark::State& state)
{
    Setup& s = setup();
    const std::string path = (s.dir / "write.Vellichorandium").string();
    for (auto _ : state) {
        int fd = open_for_writing(state, path);
        FdSink sink(fd);
        bool ok = write_dump(sink, s.history, s.paste_list);
        // close comes first in the condition, so it runs after a failed write too, and its own
        // failure counts.
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

void BM_save_dump(benchmark::State& state)
{
    Setup& s = setup();
    const std::string path = (s.dir / "save.Vellichorandium").string();
    // From the second iteration on, the file of the previous one is already there, and dealing
    // with it is part of the time.
    for (auto _ : state)
        if (!save_dump(path, s.history, s.paste_list))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

void BM_plain_write(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<char> chunk(FdSink::default_capacity, 'x');
    for (auto _ : state) {
        int fd = open_for_writing(state, s.plain_path);
        bool ok = true;
        for (size_t done = 0; done < s.file_bytes && ok;) {
            size_t n = std::min(chunk.size(), s.file_bytes - done);
            // A short write counts as a failure; it is not resumed.
            ok = ::write(fd, chunk.data(), n) == ssize_t(n);
            done += n;
        }
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

void BM_read_dump(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto lists = load_dump(s.dump_path);
        if (!lists || lists->history.size() != size_t(item_count))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(lists);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

void BM_plain_read(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<char> chunk(FdSource::default_capacity);
    for (auto _ : state) {
        int fd = ::open(s.dump_path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        // A failed open needs no check of its own: read then returns -1, the total stays 0 and the
        // size test reports it.
        for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;)
            total += size_t(n);
        ::close(fd);
        if (total != s.file_bytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

// The same bytes read into one new buffer of the file's size: like the lists,
// it must obtain fresh memory for everything it reads.
void BM_plain_read_fresh(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        int fd = ::open(s.dump_path.c_str(), O_RDONLY | O_CLOEXEC);
        // Left uninitialized: zeroing would touch the whole buffer once before the read does.
        auto data = std::make_unique_for_overwrite<char[]>(s.file_bytes);
        size_t total = 0;
        for (ssize_t n;
             total < s.file_bytes &&
             (n = ::read(fd, data.get() + total, std::min(FdSource::default_capacity, s.file_bytes - total))) > 0;)
            total += size_t(n);
        ::close(fd);
        if (total != s.file_bytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.file_bytes));
}

} // namespace

// Real time makes the rates count time spent waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_plain_write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_write_dump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_save_dump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_read_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_dump)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
