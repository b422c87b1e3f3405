// Running short of memory while the dump worker reads a file: the load is
// refused as a bad file is (the caller keeps its lists), and the worker goes
// on with the next job instead of taking the program down.

#include "dump/dump_worker.h"
#include "dump/save_dump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>

#include <unistd.h>

using namespace vell;

namespace {
// Requests above this many bytes fail while set (0: none fail).
std::atomic<size_t> fail_above{0};
} // namespace

void* operator new(size_t n)
{
    const size_t limit = fail_above.load();
    if (limit && n > limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

entry_ptr text_item(size_t units)
{
    entry e;
    e.txt_ok = true;
    e.txt_mem.assign(units * 2 + 2, 0);
    for (size_t i = 0; i < units; ++i)
        e.txt_mem[i * 2] = 'a';
    e.set_txt(block_wide_text(e.txt_mem));
    e.set_caption("a");
    return vell::make_item(std::move(e));
}

std::optional<DumpLists> load_on(DumpWorker& worker, const std::string& path)
{
    std::promise<std::optional<DumpLists>> got;
    worker.load(path, [&](std::optional<DumpLists> lists) { got.set_value(std::move(lists)); });
    return got.get_future().get();
}

TEST(DumpWorkerMemory, ALoadShortOfMemoryIsRefusedAndTheWorkerGoesOn)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vell-oom-" + std::to_string(::getpid()) + ".Vellichorandium"))
            .string();
    std::string reason;
    ASSERT_TRUE(save_dump(path, {text_item(10), text_item(1 << 20)}, {text_item(3)}, {}, &reason)) << reason;

    DumpWorker worker;
    fail_above = 1 << 20; // the 2 MiB text block cannot be had
    EXPECT_FALSE(load_on(worker, path));
    fail_above = 0;

    const auto lists = load_on(worker, path);
    ASSERT_TRUE(lists) << "the worker reads the next file as usual";
    ASSERT_EQ(lists->history.size(), 2u);
    EXPECT_EQ(lists->history[1]->txt().size(), size_t(1 << 20));
    EXPECT_EQ(lists->paste_list.size(), 1u);
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".old");
}

} // namespace
