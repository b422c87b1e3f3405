// Saves a small dump to the path given, twice (the second save has a
// predecessor to keep): the program a test watches with strace.
#include "dump/save_dump.h"
#include "dump_fixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    vell::entry_list history{vell::test::make_item({.caption = "traced", .txt = u"traced"})};
    for (int i = 0; i < 2; ++i)
        if (!vell::save_dump(argv[1], history, {}))
            return 1;
    return 0;
}
