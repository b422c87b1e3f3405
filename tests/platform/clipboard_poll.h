#pragma once
// What the clipboard back ends' tests share: the blocks as the engine expects
// them, and one poll tick as the engine runs it.

#include "platform/snapshot_clipboard.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace vell::test {

// TXT as the clipboard hands it out: UTF-16LE and one zero unit.
inline std::string wide_block(const QString& text)
{
    std::string out;
    for (QChar c : text) {
        out.push_back(char(c.unicode() & 0xFF));
        out.push_back(char(c.unicode() >> 8));
    }
    out.append(2, '\0');
    return out;
}

inline std::string with_zero(std::string s)
{
    s.push_back('\0');
    return s;
}

inline std::string bytes_of(const QByteArray& b)
{
    return std::string(b.constData(), size_t(b.size()));
}

struct poll_result {
    bool opened = false;
    bool changed = false;
    std::optional<std::string> txt, htm, rtf;
};

inline std::optional<std::string> block_of(const std::optional<block>& b)
{
    return b ? std::optional<std::string>(std::string(b->begin(), b->end())) : std::nullopt;
}

// One poll tick as the engine runs it: the contents shown, a change when their
// change number is not the one `seen` recorded, the three blocks copied.
inline poll_result poll_once(SnapshotClipboard& cb, uint64_t& seen)
{
    poll_result r;
    const std::shared_ptr<ClipboardSnapshot> contents = cb.contents();
    if (!contents || contents->result == ClipboardSnapshot::outcome::timed_out)
        return r;
    r.opened = true;
    r.changed = contents->generation != seen;
    if (r.changed) {
        seen = contents->generation;
        r.htm = block_of(contents->htm);
        r.rtf = block_of(contents->rtf);
        r.txt = block_of(contents->txt);
    }
    return r;
}

} // namespace vell::test
