// Where the memory of a long history goes, without the window: N items of
// about 800 bytes of text (every fifth with HTML when "html" is given) built
// as bench_million builds them, then put in shared chunks, indexed, and read
// back from a dump. Heap bytes in use (mallinfo2) and resident memory after
// each step, per item beyond the blocks' own bytes.
// Run: build/bench/bench_item_memory [items] [html]   (default 1,000,000)
#include "bench_items.h"
#include "core/clipboard_io.h"
#include "core/html_format.h"
#include "core/repeat_index.h"
#include "core/shared_items.h"
#include "dump/dump_format.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <string_view>

using namespace vell;

namespace {

double heap_bytes()
{
    return double(mallinfo2().uordblks) + double(mallinfo2().hblkhd);
}

double rss_bytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
    return -1;
}

struct Mark {
    double heap = heap_bytes();
    double rss = rss_bytes();
};

void report(const char* step, const Mark& from, double items, double block_bytes)
{
    const Mark now;
    std::printf("%-44s heap +%7.1f MiB (%6.1f B an item), resident +%7.1f MiB; heap / blocks %.2f\n", step,
                (now.heap - from.heap) / 1048576.0, (now.heap - from.heap) / items, (now.rss - from.rss) / 1048576.0,
                block_bytes > 0 ? (now.heap - from.heap) / block_bytes : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool html = argc > 2 && std::string_view(argv[2]) == "html";
    std::printf("sizeof(entry) %zu, with its owners' count %zu\n", sizeof(entry), sizeof(entry) + 8);

    const Mark start;
    entry_list history;
    history.reserve(size_t(items));
    std::u16string text(400, u'x');
    double block_bytes = 0;
    for (int i = 0; i < items; ++i) {
        const std::u16string label = QString::number(i).toStdU16String() + u" ";
        std::copy(label.begin(), label.end(), text.begin());
        entry e = bench::make_text_item(text);
        if (html && i % 5 == 0) {
            const std::string utf8 = to_8bit(e.txt());
            e.htm_ok = true;
            copy_ansi_limited(make_html_format("<b>" + utf8 + "</b>"), e.htm_mem, true, 1);
            e.set_htm(html_markup(block_ansi_text(e.htm_mem)));
        }
        describe_entry(e);
        block_bytes += double(e.txt_mem.size() + e.htm_mem.size() + e.rtf_mem.size());
        history.push_back(make_item(std::move(e)));
    }
    const double n = items;
    std::printf("%d items, blocks %.1f MiB (%.0f B an item)\n", items, block_bytes / 1048576.0, block_bytes / n);
    report("items built (a list of item pointers)", start, n, block_bytes);

    const Mark before_chunks;
    SharedItems chunks(std::move(history));
    report("  the list put in shared chunks (change)", before_chunks, n, 0);
    const Mark before_index;
    RepeatIndex index;
    index.rebuild(chunks);
    report("  the repeat index (change)", before_index, n, 0);
    report("items in chunks and indexed", start, n, block_bytes);

    // What a row's caption costs now that it is made when drawn.
    auto clock_start = std::chrono::steady_clock::now();
    size_t caption_bytes = 0;
    for (const entry_ptr& e : chunks)
        caption_bytes += caption_of(*e).size();
    const double caption_ns =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - clock_start)
                   .count()) /
        n;
    std::printf("every caption made once: %.0f ns a row (%.0f bytes on average)\n", caption_ns,
                double(caption_bytes) / n);

    StringSink sink;
    const entry_list plain = chunks.to_list();
    if (!write_dump(sink, plain, {}))
        return 1;
    // What is left of the chunks' copy is the plain list, so the items stay.
    chunks = SharedItems();
    index.clear();
    std::printf("dump of %.1f MiB\n", double(sink.bytes().size()) / 1048576.0);
    const Mark before_read;
    MemorySource source(sink.bytes());
    clock_start = std::chrono::steady_clock::now();
    std::optional<DumpLists> read = read_dump(source);
    if (!read)
        return 1;
    std::printf("dump read in %.0f ms\n", double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - clock_start)
                                                     .count()));
    report("the dump read back (a second copy)", before_read, n, block_bytes);
    malloc_trim(0);
    report("  after malloc_trim", before_read, n, block_bytes);
    return 0;
}
