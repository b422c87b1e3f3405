#pragma once
// What the clipboard back ends' tests share: the blocks as the engine expects
// them, and one poll tick as the engine runs it.

#include "platform/snapshot_clipboard.h"

#include <QByteArray>
#include <QString>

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

// The formats a poll registers: the two rich ones and the two markers.
struct poll_formats {
    format_id html = 0, rtf = 0, mark1 = 0, mark2 = 0;

    explicit poll_formats(SnapshotClipboard& cb)
        : html(cb.register_format("HTML Format")), rtf(cb.register_format("Rich Text Format")),
          mark1(cb.register_format("VellichorandiumDummy1")), mark2(cb.register_format("VellichorandiumDummy2"))
    {
    }
};

inline std::optional<std::string> data_of(SnapshotClipboard& cb, format_id id)
{
    auto d = cb.get_data(id);
    return d ? std::optional<std::string>(std::string(*d)) : std::nullopt;
}

// One poll tick: open, change test through the markers, markers put back,
// the three formats read.
inline poll_result poll_once(SnapshotClipboard& cb, const poll_formats& f)
{
    poll_result r;
    if (!cb.open())
        return r;
    r.opened = true;
    r.changed = !(cb.next_format(f.mark1) == f.mark2 && cb.next_format(f.mark2) == 0);
    if (r.changed) {
        cb.set_marker(f.mark1);
        cb.set_marker(f.mark2);
        r.htm = data_of(cb, f.html);
        r.rtf = data_of(cb, f.rtf);
        r.txt = data_of(cb, CF_UNICODETEXT);
    }
    cb.close();
    return r;
}

} // namespace vell::test
