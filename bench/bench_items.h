#pragma once
// What the picker benches share: a text item as a capture would make it, and
// the median of a run's figures.

#include "core/clipboard_io.h"
#include "core/entry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vell::bench {

// Still open to more blocks: describe_entry once they are in.
inline entry make_text_item(const std::u16string& text)
{
    entry e;
    clear_entry(e);
    e.txt_ok = true;
    copy_wide_limited(text, e.txt_mem, true, 1);
    e.set_txt(block_wide_text(e.txt_mem));
    return e;
}

inline entry_ptr make_item(const std::u16string& text)
{
    entry e = make_text_item(text);
    describe_entry(e);
    return vell::make_item(std::move(e));
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace vell::bench
