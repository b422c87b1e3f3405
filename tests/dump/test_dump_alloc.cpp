// The reader never allocates more than the bytes left in the file can justify,
// whatever sizes and counts the file claims.

#include "dump/dump_format.h"
#include "dump/save_dump.h"
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

using namespace std::string_literals;
using namespace vell;
using namespace vell::test;

namespace {
// Largest single request made while watching is on.
bool watching = false;
size_t largest = 0;
} // namespace

// Replaces the global allocator for the whole test program, so requests made inside the reader and
// its standard containers are seen too. The matching deletes must be replaced with it, since
// memory from malloc has to go back through free.
void* operator new(size_t n)
{
    if (watching && n > largest)
        largest = n;
    // malloc(0) may return null, which would be mistaken for running out of memory.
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

size_t largest_allocation_reading(const std::string& file)
{
    MemorySource source(file);
    largest = 0;
    // Only the read itself is watched: the source is built before, and the flag is off again
    // before the expectation can allocate for its message.
    watching = true;
    auto result = read_dump(source);
    watching = false;
    EXPECT_FALSE(result) << "these files all claim more than they hold";
    return largest;
}

} // namespace

TEST(DumpAlloc, ClaimedSizesBeyondTheFileAllocateNothingLarge)
{
    const std::string hash_time = le32(1) + le64(2.0);
    const std::string caption = le32(2) + "c\0"s;
    // Size -1 marks a block as absent, which lets a claim reach a later field without filling the
    // earlier ones.
    const std::string absent = le32(-1);
    const std::string claims[] = {
        header + le32(0x7fffffff) + caption + hash_time,
        header + le32(0) + le32(0x7fffffff) + caption,
        header + le32(1) + le32(0x7fffffff) + "c\0"s,
        header + le32(1) + caption + hash_time + le32(0x7ffffffe) + "a\0\0\0"s,
        header + le32(1) + caption + hash_time + le32(2) + "\0\0"s + le32(0x7ffffffe) + "a\0"s,
        header + le32(1) + caption + hash_time + absent + le32(0x7fffffff) + "{\\rtf"s,
        header + le32(1) + caption + hash_time + absent + absent + le32(0x7fffffff) + "<b>"s,
        header + le32(1) + caption + hash_time + absent + absent + le32(1) + "\0"s + le32(0x7fffffff),
    };
    for (auto& f : claims) {
        size_t n = largest_allocation_reading(f);
        // The first file has 39 bytes, so the limit is 8 * 39 + 4096 = 4408 bytes against a
        // claimed count of 2147483647.
        EXPECT_LE(n, 8 * f.size() + 4096) << "file of " << f.size() << " bytes";
    }
}

TEST(DumpAlloc, LoadingAShortFileUsesAShortBuffer)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vell-alloc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string path = tmpl + "/claims.Vellichorandium";
    const std::string f = header + le32(1) + le32(0x7fffffff) + "c\0"s;
    {
        // The temporary stream is destroyed at the end of the statement, so the bytes are on disk
        // before load_dump opens the path.
        std::ofstream(path, std::ios::binary) << f;
    }

    largest = 0;
    watching = true;
    auto result = load_dump(path);
    watching = false;
    std::filesystem::remove_all(tmpl);
    EXPECT_FALSE(result);
    EXPECT_LE(largest, 8 * f.size() + 4096);
}
