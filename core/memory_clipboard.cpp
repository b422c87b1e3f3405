/*
 * Keeps one ordered list of formats with their bytes, and a count that rises with each change of
 * that list. An accepted offer replaces the list, the other_ calls that set, add or drop formats
 * edit it, and contents() copies it into a fresh snapshot stamped with the count. While
 * other_open_ is set, offers fail and snapshots come back timed out, without formats.
 */
#include "core/memory_clipboard.h"

#include <algorithm>

namespace vell {

namespace {

std::string name_of(format_id id)
{
    if (id == CF_UNICODETEXT)
        return "text/plain;charset=utf-8";
    if (id == MemoryClipboard::ids.html)
        return "HTML Format";
    if (id == MemoryClipboard::ids.rtf)
        return "Rich Text Format";
    return "format-" + std::to_string(id);
}

} // namespace

bool MemoryClipboard::offer(const std::vector<OfferedBlock>& blocks)
{
    // Counted before the refusal, so a refused offer is a use as well, and leaves formats and
    // change count as they were.
    ++uses_;
    if (other_open_)
        return false;
    formats_.clear();
    for (const OfferedBlock& b : blocks) {
        const format_id id = b.kind == BlockKind::txt ? CF_UNICODETEXT : b.kind == BlockKind::htm ? ids.html : ids.rtf;
        formats_.push_back({id, true, std::string(b.bytes)});
    }
    ++changes_;
    owner_gone_ = false;
    return true;
}

std::shared_ptr<ClipboardSnapshot> MemoryClipboard::contents()
{
    ++uses_;
    using outcome = ClipboardSnapshot::outcome;
    const outcome result = other_open_ ? outcome::timed_out : outcome::ok;
    // Each look reads anew: several engines may share the model.
    auto s = std::make_shared<ClipboardSnapshot>();
    s->generation = changes_;
    s->result = result;
    s->owner_gone = owner_gone_;
    if (result == outcome::ok) {
        for (const format_entry& f : formats_) {
            s->formats.push_back(name_of(f.id));
            // A format without data is still listed by name, but fills no block.
            if (!f.has_data)
                continue;
            block bytes(f.bytes.begin(), f.bytes.end());
            if (f.id == CF_UNICODETEXT)
                s->txt = std::move(bytes);
            else if (f.id == ids.html)
                s->htm = std::move(bytes);
            else if (f.id == ids.rtf)
                s->rtf = std::move(bytes);
        }
    }
    return s;
}

bool MemoryClipboard::lists_only_text(const ClipboardSnapshot& contents) const
{
    const std::string text = name_of(CF_UNICODETEXT);
    // An empty list passes too, so a snapshot that timed out counts as text only.
    return std::all_of(contents.formats.begin(), contents.formats.end(),
                       [&text](const std::string& name) { return name == text; });
}

void MemoryClipboard::other_sets(std::vector<format_entry> formats)
{
    formats_ = std::move(formats);
    ++changes_;
    owner_gone_ = false;
}

void MemoryClipboard::other_sets_text(std::u16string_view text)
{
    other_sets({{CF_UNICODETEXT, true, wide_bytes(text)}});
}

void MemoryClipboard::other_adds(format_entry f)
{
    formats_.push_back(std::move(f));
    ++changes_;
    owner_gone_ = false;
}

void MemoryClipboard::other_exits()
{
    // The exit is a change in itself: readers see a new generation with no formats and owner_gone
    // set.
    formats_.clear();
    ++changes_;
    owner_gone_ = true;
}

std::string MemoryClipboard::wide_bytes(std::u16string_view text)
{
    // Two bytes for each UTF-16 unit, copied as they lie in memory: "ab" gives four bytes, six
    // with the terminator.
    std::string s(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    s.append(2, '\0');
    return s;
}

} // namespace vell
