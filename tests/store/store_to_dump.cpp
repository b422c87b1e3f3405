// Writes the lists of a history store to a dump file: store_to_dump STORE DUMP.
// Exit 0 written, 1 the store could not be opened or the dump written.
#include "dump/save_dump.h"
#include "store/history_db.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_to_dump STORE DUMP\n");
        return 2;
    }
    vell::HistoryDb db;
    vell::StoreOpenResult r = db.open(argv[1], {}, true);
    if (r.outcome != vell::StoreOpen::opened) {
        std::fprintf(stderr, "store_to_dump: %s: not opened (%d) %s\n", argv[1], int(r.outcome), r.reason.c_str());
        return 1;
    }
    db.close();
    return vell::save_dump(argv[2], r.lists.history, r.lists.paste_list) ? 0 : 1;
}
