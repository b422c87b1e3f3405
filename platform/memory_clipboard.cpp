/*
 * Keeps the clipboard as one ordered list of formats, which both our side and the simulated other
 * program change. Our side calls open(), then empty(), set_data() or set_marker(), then close();
 * offer() replaces everything in one step and needs the clipboard closed. The other_ calls skip
 * the open check, so a test can change the contents at any moment.
 */
#include "platform/memory_clipboard.h"

#include "core/ascii.h"

#include <stdexcept>

namespace vell {

format_id MemoryClipboard::register_format(std::string_view name)
{
    std::string key = ascii_lower(name);
    // emplace() leaves a known name alone, so an id is used up only by a new one: "HTML Format"
    // first gets 0xC000, "html format" gets 0xC000 again, and the next new name 0xC001.
    auto [it, added] = names_.emplace(key, next_id_);
    if (added)
        ++next_id_;
    return it->second;
}

bool MemoryClipboard::offer(const std::vector<OfferedBlock>& blocks)
{
    if (open_ || other_open_)
        return false;
    formats_.clear();
    for (const OfferedBlock& b : blocks) {
        const format_id id = b.kind == BlockKind::txt   ? CF_UNICODETEXT
                             : b.kind == BlockKind::htm ? register_format("HTML Format")
                                                        : register_format("Rich Text Format");
        formats_.push_back({id, true, std::string(b.bytes)});
    }
    ++changes_;
    owner_gone_ = false;
    return true;
}

bool MemoryClipboard::open()
{
    if (open_ || other_open_)
        return false;
    open_ = true;
    ++opens_;
    return true;
}

void MemoryClipboard::close()
{
    open_ = false;
}

void MemoryClipboard::empty()
{
    if (!open_)
        throw std::logic_error("empty() on a clipboard that is not open");
    formats_.clear();
    ++changes_;
    owner_gone_ = false;
}

// Passing 0 starts the walk; 0 comes back at the end and also for an id that is not in the list.
format_id MemoryClipboard::next_format(format_id after)
{
    if (after == 0)
        return formats_.empty() ? 0 : formats_.front().id;
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i].id == after)
            return i + 1 < formats_.size() ? formats_[i + 1].id : 0;
    return 0;
}

// The view points into the stored entry and is good only until the formats change. A marker gives
// nullopt, while data of zero length gives an empty view.
std::optional<std::string_view> MemoryClipboard::get_data(format_id id)
{
    if (!open_)
        throw std::logic_error("get_data() on a clipboard that is not open");
    for (auto& f : formats_)
        if (f.id == id && f.has_data)
            return std::string_view(f.bytes);
    return std::nullopt;
}

// A format put again moves to the end, so markers put after a change are
// always the last two.
void MemoryClipboard::set_data(format_id id, std::string_view bytes)
{
    if (!open_)
        throw std::logic_error("set_data() on a clipboard that is not open");
    // The old entry goes before bytes is copied, so bytes must not be a view that get_data()
    // returned for this id.
    std::erase_if(formats_, [id](const format_entry& f) { return f.id == id; });
    formats_.push_back({id, true, std::string(bytes)});
}

void MemoryClipboard::set_marker(format_id id)
{
    if (!open_)
        throw std::logic_error("set_marker() on a clipboard that is not open");
    std::erase_if(formats_, [id](const format_entry& f) { return f.id == id; });
    formats_.push_back({id, false, {}});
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
    formats_.clear();
    ++changes_;
    owner_gone_ = true;
}

std::string MemoryClipboard::wide_bytes(std::u16string_view text)
{
    // Two bytes per unit in the machine's own order, then two zeros: "A" becomes 41 00 00 00 on a
    // little-endian machine.
    std::string s(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    s.append(2, '\0');
    return s;
}

} // namespace vell
