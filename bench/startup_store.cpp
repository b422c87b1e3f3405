// Fills a --dir folder's history store with N text items, as a history kept
// between runs holds them, for bench/startup.sh --items N.
// Usage: startup_store DIR N
#include "stored_items.h"
#include "core/entry.h"
#include "store/history_db.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vell;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_store DIR N\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + std::string(store_file_name);
    HistoryDb db;
    db.open(path, {}, false);
    StoreChange all{StoreChange::Kind::replace};
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
        all.history.push_back(bench::stored_text_item(i));
    std::string why;
    if (!db.apply({all}, &why)) {
        std::fprintf(stderr, "startup_store: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
