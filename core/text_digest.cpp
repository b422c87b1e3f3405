#include "core/text_digest.h"

#include "core/entry.h"

#include <QByteArray>
#include <QStringView>

#include <algorithm>

namespace vell {

void text_digest::add_utf8(std::string_view bytes)
{
    if (head.size() < caption_source_bytes)
        head.append(bytes.substr(0, caption_source_bytes - head.size()));
    crc = crc_feed(crc, bytes);
}

std::string utf8_prefix(std::u16string_view text, size_t bytes)
{
    // Each unit gives at least one byte; a surrogate pair is kept whole, as
    // half of one would become '?'.
    size_t n = std::min(text.size(), bytes);
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        ++n;
    const QByteArray utf8 = QStringView(text.data(), qsizetype(n)).toUtf8();
    return std::string(utf8.constData(), std::min(size_t(utf8.size()), bytes));
}

text_digest digest_text(std::u16string_view text)
{
    // Steps small enough to stay in the cache; a surrogate pair is never cut,
    // so each step encodes as the whole text would.
    constexpr size_t step = 32768;
    text_digest d;
    while (!text.empty()) {
        size_t n = std::min(step, text.size());
        if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            --n;
        const QByteArray utf8 = QStringView(text.data(), qsizetype(n)).toUtf8();
        d.add_utf8(std::string_view(utf8.constData(), size_t(utf8.size())));
        text.remove_prefix(n);
    }
    return d;
}

} // namespace vell
