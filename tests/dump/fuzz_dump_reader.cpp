// libFuzzer entry point for the dump reader. Whatever the reader accepts must
// be well formed and read back the same after being written again; anything
// else it must refuse without touching memory it does not own.

#include "dump/dump_format.h"
#include "dump_fixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "dump reader fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vell;
    MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
    auto lists = read_dump(source);
    if (!lists)
        return 0;
    for (const auto* list : {&lists->history, &lists->paste_list})
        for (const entry_ptr& e : *list)
            if (auto fault = test::block_fault(*e); !fault.empty())
                fail("malformed item:", fault);

    StringSink sink;
    if (!write_dump(sink, lists->history, lists->paste_list))
        fail("cannot write back what was read", "");
    MemorySource again_source(sink.bytes());
    auto again = read_dump(again_source);
    if (!again)
        fail("cannot read back what was written", "");
    if (auto d = test::first_difference(*again, *lists); !d.empty())
        fail("round trip differs:", d);
    return 0;
}
