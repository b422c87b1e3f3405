/*
 * Turns 8-bit text into UTF-16 for a given code page, and list captions of mixed encoding into
 * something readable. code_page_decoder::append tries the cheap and special cases first (ASCII,
 * UTF-8), then a Qt decoder looked up by name, and falls back to the Windows-1252 table when Qt
 * has none. Decoders are kept in cache_, so the search through names runs once per code page.
 * caption_to_display works apart from that class, and shares the Windows-1252 table through
 * cp1252_char.
 */
#include "viewer/code_page.h"

#include <array>
#include <string>

namespace vell {

namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1
// controls of the same value, as Windows does.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// 0x80 gives entry 0, U+20AC, and 0x9F gives entry 31, U+0178. Bytes outside that range already
// equal their Unicode value, so the table needs no more rows.
char16_t cp1252_char(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : char16_t(b);
}

namespace {

// Each byte gives exactly one UTF-16 unit, so out can grow once and be filled in place.
void append_1252(QString& out, std::string_view bytes, bool symbol)
{
    const qsizetype old = out.size();
    out.resize(old + qsizetype(bytes.size()));
    // Taken after the resize, which may move the buffer.
    QChar* d = out.data() + old;
    for (unsigned char b : bytes) {
        // The one Symbol font character that documents use in practice: the
        // list bullet.
        *d++ = QChar(symbol && b == 0xB7 ? char16_t(0x2022) : cp1252_char(b));
    }
}

bool is_ascii(std::string_view bytes)
{
    for (unsigned char b : bytes)
        if (b >= 0x80)
            return false;
    return true;
}

} // namespace

// A result of 0 makes the callers in the RTF reader fall back to the document's code page.
int charset_code_page(int charset)
{
    switch (charset) {
    case 2: return cp_symbol;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

// Returns null when Qt knows none of the names. The decoder lives on the heap behind its
// unique_ptr, so the pointer stays good when cache_ grows.
QStringDecoder* code_page_decoder::decoder(int code_page)
{
    for (cached& c : cache_)
        if (c.code_page == code_page)
            return c.decoder.get();

    std::unique_ptr<QStringDecoder> found;
    const std::string number = std::to_string(code_page);
    std::vector<std::string> names;
    if (code_page == 10000)
        names.push_back("macintosh");
    names.push_back("windows-" + number);
    names.push_back("cp" + number);
    names.push_back("IBM" + number);
    for (const std::string& name : names) {
        // The decoders are reused for unrelated pieces of text, so no half-read character may
        // carry over from one call to the next.
        auto d = std::make_unique<QStringDecoder>(name.c_str(), QStringDecoder::Flag::Stateless);
        if (d->isValid()) {
            found = std::move(d);
            break;
        }
    }
    // A failed search is stored too, as null, so the names are not tried again for every piece of
    // text.
    cache_.push_back({code_page, std::move(found)});
    return cache_.back().decoder.get();
}

void code_page_decoder::append(QString& out, std::string_view bytes, int code_page)
{
    if (bytes.empty())
        return;
    if (is_ascii(bytes) && code_page != cp_symbol) {
        out.append(QLatin1StringView(bytes.data(), qsizetype(bytes.size())));
        return;
    }
    if (code_page == 65001) {
        out.append(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        return;
    }
    // Zero and negative code pages skip the lookup and are read as Windows-1252 below.
    if (code_page != cp_windows_1252 && code_page != cp_symbol && code_page > 0) {
        if (QStringDecoder* d = decoder(code_page)) {
            out.append(QString((*d)(QByteArrayView(bytes.data(), qsizetype(bytes.size())))));
            return;
        }
    }
    append_1252(out, bytes, code_page == cp_symbol);
}

// Bytes that are not valid UTF-8 are read one at a time as Windows-1252.
QString caption_to_display(std::string_view caption)
{
    // Most of the work is avoided for a wholly valid caption. Stateless makes a sequence cut off
    // at the end an error instead of input held back for later.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(caption.data(), qsizetype(caption.size())));
    if (!utf8.hasError())
        return s;
    QString out;
    // An upper bound: even a four-byte sequence gives just two UTF-16 units, and a stray byte
    // gives one.
    out.reserve(qsizetype(caption.size()));
    size_t i = 0;
    while (i < caption.size()) {
        const unsigned char c = static_cast<unsigned char>(caption[i]);
        // The length comes from the lead byte's top bits; 0 marks a continuation byte or 0xF8 and
        // above, which cannot start a sequence.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + size_t(len) <= caption.size();
        for (int k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(caption[i + size_t(k)]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // The bit tests above let through overlong forms such as C0 80 and encoded surrogates,
            // so the decoder has the last word.
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString part = one.decode(QByteArrayView(caption.data() + i, len));
            ok = !one.hasError();
            if (ok)
                out += part;
        } else if (ok) {
            out += QChar(char16_t(c));
        }
        if (!ok) {
            // Step over this one byte, so that the next may still start a valid sequence. In C3 A9
            // E9 the first two bytes decode to U+00E9; the last asks for three bytes, finds one,
            // and becomes U+00E9 through the table.
            len = 1;
            out += QChar(cp1252_char(c));
        }
        i += size_t(len);
    }
    return out;
}

} // namespace vell
