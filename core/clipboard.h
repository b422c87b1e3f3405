#pragma once
// The clipboard operations the logic relies on, in the shape of a clipboard
// that lists formats in the order they were put and is open for one program
// at a time.

#include "core/text_digest.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vell {

using format_id = uint32_t;
inline constexpr format_id CF_UNICODETEXT = 13;

// The three blocks an item holds, in the order they are offered.
enum class BlockKind { htm, rtf, txt };

// One block of an item as the item holds it: an HTML Format block or RTF,
// each with one zero byte; text as UTF-16LE with one zero unit.
struct OfferedBlock {
    BlockKind kind;
    std::string_view bytes;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The same id for the same name, for the whole session.
    virtual format_id register_format(std::string_view name) = 0;

    // Makes this program the owner of these blocks (HTML, RTF, text: that
    // order), replacing the contents; false when the clipboard could not be
    // taken. The change comes back as any other does.
    virtual bool offer(const std::vector<OfferedBlock>& blocks) = 0;

    // True when this program now has the clipboard open.
    virtual bool open() = 0;
    // Opening only to replace the contents; a back end that can always take
    // ownership need not ask the current owner anything.
    virtual bool open_for_write() { return open(); }
    virtual void close() = 0;
    // Removes every format, markers included. Clipboard must be open.
    virtual void empty() = 0;
    // The format after `after` in the clipboard's list (0: the first); 0 when none follows.
    virtual format_id next_format(format_id after) = 0;
    // The bytes of a format, valid until the next get_data or close; nullopt when
    // the clipboard does not hold the format. CF_UNICODETEXT is UTF-16LE bytes.
    virtual std::optional<std::string_view> get_data(format_id id) = 0;
    // Moves the bytes of a format into out (as get_data gives them) where the
    // back end can hand them over without a copy; false when it does not
    // hold the format. The clipboard must be open.
    virtual bool take_data(format_id id, std::vector<char>& out)
    {
        auto d = get_data(id);
        if (!d)
            return false;
        out.assign(d->begin(), d->end());
        return true;
    }
    // The digest of the CF_UNICODETEXT text (up to its first zero unit) where
    // the back end built it as the text arrived; null otherwise, and after
    // close. The clipboard must be open.
    virtual const text_digest* txt_digest() { return nullptr; }
    // Appends a format with a copy of the bytes (or, for markers, no data).
    virtual void set_data(format_id id, std::string_view bytes) = 0;
    virtual void set_marker(format_id id) = 0;
    // The open clipboard holds contents a password manager marked secret; its
    // formats then read as absent.
    virtual bool holds_secret() { return false; }

    // True while the back end is still reading new contents: open() would
    // fail now, and the back end reports when the read is done.
    virtual bool reading() const { return false; }
    // False when a failed open() fails again however often it is retried
    // without the event loop running: the back end already knows the answer.
    virtual bool retry_helps() const { return true; }
    // Changes of the contents seen so far: every copy, clear and owner exit
    // counts one. 0 where changes are not counted.
    virtual uint64_t change_count() const { return 0; }
    // True when the last change was the owner of the contents going away, so
    // the board is empty without anyone having cleared it.
    virtual bool owner_gone() const { return false; }
};

} // namespace vell
