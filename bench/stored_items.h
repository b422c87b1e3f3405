#pragma once
// The text items the store benches keep: lengths as copies have them, a word
// to a few lines, each text told apart by its number.

#include "core/entry.h"

#include <memory>
#include <string>

namespace vell::bench {

inline entry_ptr stored_text_item(int i)
{
    const int len = 8 + (i * 37) % 300;
    std::u16string text;
    while (int(text.size()) < len)
        text += u"copied text " + std::u16string(1, char16_t(u'a' + i % 26)) + u" ";
    text.resize(size_t(len));
    const std::string n = std::to_string(i);
    text += u" #" + std::u16string(n.begin(), n.end());
    entry e;
    clear_entry(e);
    e.txt_ok = true;
    copy_wide_limited(text, e.txt_mem, true, 1);
    e.set_txt(block_wide_text(e.txt_mem));
    e.set_caption(to_8bit(text.substr(0, 100)));
    e.hash = uint32_t(i) * 2654435761u;
    return vell::make_item(std::move(e));
}

} // namespace vell::bench
