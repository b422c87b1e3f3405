// Runs the dump reader's fuzz entry point without libFuzzer: on the files or
// folders named on the command line, or else on a fixed number of inputs
// mutated from valid dump files with a fixed seed, so every run is the same.
//   fuzz_dump_reader [-runs=N] [-seed=S] [file-or-folder ...]

#include "dump/dump_format.h"
#include "dump_fixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Feeds byte strings to the entry point declared here and defined with the fuzz target, which
// aborts the process on a broken rule, so a failing input ends the run and is never counted. main
// collects the inputs, either files from disk or seeds altered by mutate, and hands each one to
// run. One Rng is passed by reference through all mutations, so each input depends on the draws
// made before it, and adding or removing a draw changes every later input for the same seed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vell;
using namespace vell::test;

// Runs one input; true when it was a dump file the reader accepted.
bool run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    // The entry point returns 0 for refused and accepted input alike, so the bytes are read a
    // second time to learn which it was.
    MemorySource source(input);
    return read_dump(source).has_value();
}

// splitmix64: small, fast and the same everywhere.
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        // Only the state carries over between calls; it steps by an odd constant, so it passes
        // through all 64-bit values before repeating. The shifts and multiplications below
        // scramble a copy.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

std::vector<std::string> seeds()
{
    // Goes through the real writer, so these seeds follow the layout by themselves when it
    // changes.
    auto file = [](entry_list h, entry_list p) {
        StringSink sink;
        write_dump(sink, h, p);
        return sink.bytes();
    };
    std::vector<std::string> s;
    s.push_back(file({}, {}));
    s.push_back(file({make_item({.caption = "abcd", .hash = 0x11223344, .time = 45000.5, .txt = u"xyz"})}, {}));
    s.push_back(file({make_item({.caption = "all",
                                 .hash = 5,
                                 .time = 1.25,
                                 .txt = u"t\u00e9xt",
                                 .rtf = "{\\rtf1 r}",
                                 .htm_block = "Version:0.9\r\n<b>h</b>",
                                 .htm = "<b>h</b>"}),
                      make_item({.caption = ""})},
                     {make_item({.caption = "\xE2\x80\xA2 p", .rtf = "{}", .htm_block = "v", .htm = ""})}));
    // Blocks with inner zeros and without terminators, as another writer might leave them.
    s.push_back(header + le32(1) + le32(2) + std::string("c\0", 2) + le32(3) + le64(2.0) + le32(4) +
                std::string("a\0b\0", 4) + le32(4) + std::string("a\0\0\0", 4) + le32(3) + "r\0r" + le32(2) + "hh" +
                le32(2) + std::string("m\0", 2) + le32(0));
    return s;
}

void mutate(std::string& f, Rng& rng, const std::vector<std::string>& pool)
{
    // Values at the edges of the size and count fields: -1 marks an absent block, while 0x7fffffff
    // claims far more than these inputs hold.
    static const int32_t interesting[] = {-3, -2, -1, 0, 1, 2, 3, 4, 29, 0x7fffffff, INT32_MIN, 0x10000};
    int edits = 1 + int(rng.below(6));
    for (int k = 0; k < edits; ++k) {
        // The end of the file is a possible position too, so inserts can append and an empty file
        // still gives 0. The two edits that index a byte must therefore check the position first.
        size_t at = rng.below(f.size() + 1);
        switch (rng.below(7)) {
        case 0:
            if (at < f.size())
                f[at] = char(f[at] ^ (1 << rng.below(8)));
            break;
        case 1:
            if (at < f.size())
                f[at] = char(rng.next());
            break;
        // Near the end fewer than four bytes are replaced but four are still written, so the file
        // can grow: at size - 1 it gains three bytes.
        case 2: f.replace(std::min(at, f.size()), 4, le32(interesting[rng.below(std::size(interesting))])); break;
        case 3: f.resize(at); break;
        case 4: f.erase(std::min(at, f.size()), 1 + rng.below(16)); break;
        case 5: f.insert(at, std::string(1 + rng.below(8), char(rng.next()))); break;
        case 6: { // splice in a piece of another seed
            const std::string& other = pool[rng.below(pool.size())];
            // Below the seed's size, as substr throws for a start past the end; the length may
            // overrun and is clipped.
            size_t from = rng.below(other.size());
            f.insert(at, other.substr(from, 1 + rng.below(32)));
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 100000;
    uint64_t seed = 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0)
            runs = std::strtol(argv[i] + 6, nullptr, 10);
        else if (std::strncmp(argv[i], "-seed=", 6) == 0)
            seed = std::strtoull(argv[i] + 6, nullptr, 10);
        else if (argv[i][0] != '-')
            paths.emplace_back(argv[i]);
    }

    // Given paths are run as they are, without mutation, so the run count and the seed have no
    // effect here.
    if (!paths.empty()) {
        long n = 0;
        for (auto& p : paths) {
            std::vector<std::filesystem::path> files;
            if (std::filesystem::is_directory(p)) {
                for (auto& e : std::filesystem::recursive_directory_iterator(p))
                    if (e.is_regular_file())
                        files.push_back(e.path());
            } else {
                files.emplace_back(p);
            }
            for (auto& f : files) {
                std::ifstream in(f, std::ios::binary);
                run(std::string(std::istreambuf_iterator<char>(in), {}));
                ++n;
            }
        }
        std::printf("ran %ld files\n", n);
        return 0;
    }

    const std::vector<std::string> pool = seeds();
    // The seeds run unchanged first, so a rule they break themselves shows up before any mutation.
    // These runs are left out of the accepted count.
    for (auto& s : pool)
        run(s);
    Rng rng{seed};
    long accepted = 0;
    for (long i = 0; i < runs; ++i) {
        std::string f = pool[rng.below(pool.size())];
        mutate(f, rng, pool);
        accepted += run(f);
    }
    std::printf("ran %ld mutated inputs from %zu seeds, %ld of them accepted\n", runs, pool.size(), accepted);
    return 0;
}
