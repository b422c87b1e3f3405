#include "viewer/view_text.h"

#include "core/entry.h"
#include "viewer/html_page.h"

#include <algorithm>

namespace vell {

namespace {

constexpr char16_t ellipsis = u'\u2026';

bool is_high(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Where a prefix of text may end so that it converts to a prefix of what the
// whole text converts to: not inside a surrogate pair.
size_t whole_pairs_end(std::u16string_view text, size_t end)
{
    if (end == 0 || end >= text.size())
        return std::min(end, text.size());
    return is_high(text[end - 1]) && is_low(text[end]) ? end + 1 : end;
}

QString converted(std::u16string_view text)
{
    const std::string utf8 = to_8bit(text);
    QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

void cut_with_ellipsis(QString& text, qsizetype n)
{
    text.resize(n);
    text += QChar(ellipsis);
}

// The bytes of the UTF-8 that to_8bit gives for the unit at i (a lone
// surrogate becomes '?'), escaped as escape_html escapes them; units is set
// to the units read.
size_t escaped_size(std::u16string_view text, size_t i, size_t& units)
{
    const char16_t u = text[i];
    units = 1;
    switch (u) {
    case u'&': return 5;
    case u'<':
    case u'>': return 4;
    default: break;
    }
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
        units = 2;
        return 4;
    }
    if (is_high(u) || is_low(u))
        return 1;
    return 3;
}

// The cut itself, for bytes known to be cut: they hold at least limit + 1
// bytes of the whole page text.
void cut_page_bytes(std::string& bytes, size_t limit)
{
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    size_t amp = bytes.rfind('&', n);
    if (amp != std::string::npos && n - amp < 8 && bytes.find(';', amp) >= n)
        n = amp;
    bytes.resize(n);
    bytes += "\xE2\x80\xA6";
}

} // namespace

bool has_long_line(QStringView text, view_limits limits)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > limits.wrap)
            return true;
        start = end + 1;
    }
    return false;
}

plain_view_text text_view_text(std::string_view utf8, view_limits limits)
{
    plain_view_text v;
    v.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    v.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    v.long_line = has_long_line(v.text, limits);
    if (v.long_line && v.text.size() > limits.shown)
        cut_with_ellipsis(v.text, limits.shown);
    return v;
}

plain_view_text text_view_text(std::u16string_view text, view_limits limits)
{
    // Lines and length as the converted text will have them: every unit stays
    // one unit (a lone surrogate becomes '?'), a leading BOM goes, CR LF
    // becomes LF. Both answers only grow, so the scan stops once both are yes.
    const QStringView all(text.data(), qsizetype(text.size()));
    const qsizetype bom = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    qsizetype start = 0, crlf = 0;
    bool long_line = false;
    auto converted_so_far = [&] { return std::min(start, all.size()) - bom - crlf; };
    while (start < all.size() && !(long_line && converted_so_far() > limits.shown)) {
        qsizetype end = all.indexOf(u'\n', start);
        bool cr = false;
        if (end < 0)
            end = all.size();
        else
            cr = end > start && all[end - 1] == u'\r';
        crlf += cr;
        long_line = long_line || end - start - cr - (start == 0 ? bom : 0) > limits.wrap;
        start = end + 1;
    }

    plain_view_text v;
    v.long_line = long_line;
    if (!long_line || converted_so_far() <= limits.shown) {
        v.text = converted(text);
        return v;
    }
    // Only a prefix that gives what is shown is converted. It never ends
    // between a CR and the LF it goes with: the CR adds nothing, so the LF is
    // taken too.
    size_t end = 0;
    qsizetype out = -bom;
    while (end < text.size() && out < limits.shown) {
        if (!(text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n'))
            ++out;
        ++end;
    }
    v.text = converted(text.substr(0, whole_pairs_end(text, end)));
    if (v.text.size() < limits.shown) // cannot happen; then the whole text decides
        v.text = converted(text);
    cut_with_ellipsis(v.text, limits.shown);
    return v;
}

std::u16string_view rich_view_text(std::u16string_view text, std::u16string& cut, view_limits limits)
{
    if (qsizetype(text.size()) <= limits.shown ||
        !has_long_line(QStringView(text.data(), qsizetype(text.size())), limits))
        return text;
    cut.assign(text.substr(0, size_t(limits.shown)));
    cut += ellipsis;
    return cut;
}

void cut_page_text(std::string& bytes, view_limits limits)
{
    const size_t limit = size_t(limits.shown);
    if (bytes.size() <= limit)
        return;
    size_t line = 0, longest = 0;
    for (char ch : bytes) {
        line = ch == '\n' ? 0 : line + 1;
        longest = std::max(longest, line);
    }
    if (longest <= size_t(limits.wrap))
        return;
    cut_page_bytes(bytes, limit);
}

std::string page_view_text(std::u16string_view text, view_limits limits)
{
    // The escaped UTF-8's length and longest line, counted from the units;
    // both only grow, so the count stops once the text is known to be cut.
    const size_t limit = size_t(limits.shown), wrap = size_t(limits.wrap);
    size_t size = 0, line = 0;
    bool long_line = false;
    for (size_t i = 0, units = 1; i < text.size() && !(long_line && size > limit); i += units) {
        const size_t n = escaped_size(text, i, units);
        size += n;
        line = text[i] == u'\n' ? 0 : line + n;
        long_line = long_line || line > wrap;
    }
    if (!long_line || size <= limit)
        return escape_html(to_8bit(text));
    // Each unit gives at least one byte: limit + 1 units give all the cut looks at.
    std::string bytes = escape_html(to_8bit(text.substr(0, whole_pairs_end(text, limit + 1))));
    if (bytes.size() <= limit) // cannot happen; then the whole text decides
        bytes = escape_html(to_8bit(text));
    cut_page_bytes(bytes, limit);
    return bytes;
}

} // namespace vell
