#pragma once
// The binary dump file that holds the history and the paste-list.
//
// Layout, all integers little-endian, no padding:
//   16 bytes ".Vellichorandium", 1 byte version 0,
//   int32 history count, the history items, int32 paste count, the paste items.
// One item: int32 size + caption + zero, uint32 hash, double time,
//   TXT  (int32 size + block units + zero unit, int32 size + txt + zero unit) or int32 -1,
//   RTF  (int32 size + block bytes + zero) or int32 -1,
//   HTM  (int32 size + block bytes + zero, int32 size + htm + zero) or int32 -1.

#include "core/entry.h"
#include "dump/dump_io.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

inline constexpr std::string_view dump_magic = ".Vellichorandium";
inline constexpr std::string_view dump_extension = ".Vellichorandium";
inline constexpr unsigned char dump_version = 0;

// Both lists of a dump file, item 0 first.
struct DumpLists {
    entry_list history;
    entry_list paste_list;
};

// Writes one item. False when the sink fails or a field is too large for the
// format's 32-bit sizes. The sink may borrow the item's bytes until its next
// flush, so the item must not change before then.
bool write_entry(DumpSink& out, const entry& item);

// Writes the whole file and flushes the sink. False on any failure; the sink
// then holds a partial file.
bool write_dump(DumpSink& out, const entry_list& history, const entry_list& paste_list);

// Reads one item. False on a short file or a size the format cannot hold;
// item is then unspecified.
bool read_entry(DumpSource& in, entry& item);
// Buffers for the stored text and markup, which are compared with the blocks
// and kept only when they differ: kept from one item to the next, a read of
// many items allocates no buffer of its own per item.
struct EntryScratch {
    std::u16string txt;
    std::string htm;
    std::string caption;
};
bool read_entry(DumpSource& in, entry& item, EntryScratch& scratch);

// Appends the bytes of one item, as they stand in the file, to out, for
// read_entry to decode later (on another thread). False where read_entry
// would be at a size the rest of the file cannot hold.
bool copy_entry(DumpSource& in, std::string& out);
// The count of the list that starts here, checked as read_dump checks it.
bool read_list_count(DumpSource& in, int32_t& count);
// The file's magic and version.
bool read_dump_header(DumpSource& in);

// Reads a whole file into new lists; nothing when the file is not a complete,
// well-formed dump. Bytes after the last item are not looked at.
std::optional<DumpLists> read_dump(DumpSource& in);

} // namespace vell
