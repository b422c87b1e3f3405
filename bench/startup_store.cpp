// Fills a --dir folder's history store with N text items, as a history kept
// between runs holds them, for bench/startup.sh --items N.
// Usage: startup_store DIR N
#include "core/entry.h"
#include "store/history_db.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vell;

namespace {

// Lengths as copies have them: a word to a few lines.
entry_ptr text_item(int i)
{
    const int len = 8 + (i * 37) % 300;
    std::u16string text;
    while (int(text.size()) < len)
        text += u"copied text " + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    text.resize(size_t(len));
    const std::string n = std::to_string(i);
    text += u" #" + std::u16string(n.begin(), n.end());
    auto e = std::make_shared<entry>();
    clear_entry(*e);
    e->txt_ok = true;
    copy_wide_limited(text, e->txt_mem, true, 1);
    e->set_txt(block_wide_text(e->txt_mem));
    e->caption = to_8bit(text.substr(0, 100));
    e->hash = uint32_t(i) * 2654435761u;
    return e;
}

} // namespace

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
        all.history.push_back(text_item(i));
    std::string why;
    if (!db.apply({all}, &why)) {
        std::fprintf(stderr, "startup_store: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
