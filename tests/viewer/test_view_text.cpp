// The views convert only the part of a text they show: what they show must be
// what converting the whole text and then cutting it gave.
#include "core/entry.h"
#include "viewer/html_page.h"
#include "viewer/view_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vell;

namespace {

// The views before: the whole text converted, then cut.
bool whole_has_long_line(QStringView text, qsizetype wrap)
{
    // Splits at LF only, so a CR left before it counts towards the line's length. A line of
    // exactly wrap units isn't long.
    for (const QStringView line : text.tokenize(u'\n'))
        if (line.size() > wrap)
            return true;
    return false;
}

plain_view_text whole_text_view(std::u16string_view txt, view_limits l)
{
    // The detour through UTF-8 matters for the result: fromUtf8 drops a leading BOM, which then no
    // longer counts towards line length or cut.
    const std::string bytes = to_8bit(txt);
    plain_view_text v;
    v.text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Done before measuring, so that a line of exactly wrap units plus CR LF isn't taken for a
    // long one.
    v.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    v.long_line = whole_has_long_line(v.text, l.wrap);
    // Size alone isn't enough: text made of short lines is shown whole, however much there is.
    if (v.long_line && v.text.size() > l.shown) {
        // Counts UTF-16 units, so a surrogate pair may be split here and its first half kept; the
        // view under test has to match that too.
        v.text.resize(l.shown);
        v.text += QChar(0x2026);
    }
    return v;
}

std::u16string whole_rich_view(std::u16string_view txt, view_limits l)
{
    // No conversion takes place for this view, so a BOM and the CRs stay and count.
    std::u16string text(txt);
    if (whole_has_long_line(QStringView(text.data(), qsizetype(text.size())), l.wrap) &&
        qsizetype(text.size()) > l.shown) {
        text.resize(size_t(l.shown));
        text += u'\u2026';
    }
    return text;
}

std::string whole_page_view(std::u16string_view txt, view_limits l)
{
    // Escaping comes first, so the limits below apply to escaped bytes: one ampersand uses up five
    // of them.
    std::string bytes = escape_html(to_8bit(txt));
    if (bytes.size() <= size_t(l.shown))
        return bytes;
    size_t line = 0, longest = 0;
    for (char ch : bytes) {
        line = ch == '\n' ? 0 : line + 1;
        longest = std::max(longest, line);
    }
    if (longest <= size_t(l.wrap))
        return bytes;
    size_t n = size_t(l.shown);
    // bytes[n] is the first byte to be dropped. If it continues a UTF-8 sequence, the cut moves
    // back to the sequence's lead byte, so a two-byte letter goes as a whole.
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    size_t amp = bytes.rfind('&', n);
    // An entity whose semicolon lies at or after the cut is dropped whole. With an escaped
    // ampersand at 2 to 6 and n at 5, the semicolon at 6 isn't kept, so n becomes 2; with n at 7
    // the entity is complete and stays.
    if (amp != std::string::npos && n - amp < 8 && bytes.find(';', amp) >= n)
        n = amp;
    bytes.resize(n);
    bytes += "\xE2\x80\xA6";
    return bytes;
}

std::string shown(std::u16string_view s)
{
    std::string out;
    for (char16_t u : s)
        out += u >= 0x20 && u < 0x7F ? std::string(1, char(u)) : "\\u" + std::to_string(unsigned(u));
    return out;
}

void expect_as_whole(std::u16string_view txt, view_limits l, const std::string& what)
{
    const plain_view_text got = text_view_text(txt, l), want = whole_text_view(txt, l);
    EXPECT_EQ(got.long_line, want.long_line) << what;
    // Compared with EXPECT_TRUE so that a failure reports the sizes and not texts of millions of
    // units.
    EXPECT_TRUE(got.text == want.text) << what << ": text view, " << got.text.size() << " against " << want.text.size()
                                       << " units";
    // Storage for a shortened text; the view returned by rich_view_text may point into it, so it
    // has to live through the comparison.
    std::u16string cut;
    EXPECT_EQ(shown(rich_view_text(txt, cut, l)), shown(whole_rich_view(txt, l))) << what << ": rich text view";
    EXPECT_EQ(page_view_text(txt, l), whole_page_view(txt, l)) << what << ": page";
}

} // namespace

// Short limits let every way a cut can fall be tried: inside a surrogate pair,
// between CR and LF, after a leading BOM, inside a multi-byte sequence or an
// entity of the page, at a lone surrogate.
TEST(ViewText, CutFirstShowsWhatTheWholeTextShowed)
{
    const char16_t units[] = {u'a', u'\r', u'\n', 0xFEFF, 0xD83D, 0xDE00, 0xE9, 0x20AC, u'&', u'<', u'>', u';'};
    // A fixed seed, so a failing string turns up again on the next run.
    std::mt19937 random(12);
    for (const view_limits l : {view_limits{4, 8}, view_limits{3, 5}, view_limits{0, 1}}) {
        for (int i = 0; i < 20000; ++i) {
            std::u16string s(random() % 25, u'a');
            for (char16_t& u : s)
                u = units[random() % std::size(units)];
            // Puts a BOM in front of every fourth string, since chance alone would do so for about
            // one in twelve.
            if (i % 4 == 0 && !s.empty())
                s[0] = 0xFEFF;
            expect_as_whole(s, l, shown(s) + " wrap " + std::to_string(l.wrap) + " shown " + std::to_string(l.shown));
            // Stops at the first mismatch instead of reporting thousands of similar ones.
            if (HasFailure())
                return;
        }
    }
}

TEST(ViewText, CutFirstAtTheRealLimits)
{
    const size_t shown = size_t(view_limits{}.shown);
    // As long as the cut, so x.substr(1) leaves one place before it: the first half of a following
    // pair is the last unit kept and the second half the first one dropped. With x.substr(2) the
    // pair just fits.
    const std::u16string x(shown, u'x');
    const std::u16string smiley = u"\U0001F600";
    std::u16string crlf_lines;
    for (int i = 0; i < 20000; ++i)
        crlf_lines += u"line\r\n";
    // In the entity row the first escaped ampersand starts two bytes before the page's cut, so the
    // cut falls inside it and has to move back to its start.
    struct Case {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"one line, 16 Mi characters", std::u16string(16 * shown, u'q')},
        {"one line just over the cut", x + u"yz"},
        {"one line exactly at the cut", x},
        {"a surrogate pair across the cut", x.substr(1) + smiley + u"tail"},
        {"a pair just before the cut", x.substr(2) + smiley + u"tail"},
        {"a lone high surrogate at the cut", x.substr(1) + u"\xD83D" + u"tail"},
        {"CR LF across the cut", x.substr(1) + u"\r\n" + x},
        {"CR LF lines before a long line", crlf_lines + x + u"end"},
        {"a BOM, then a long line", u"\uFEFF" + x + u"more"},
        {"a BOM and a first line one over the wrap: not long once the BOM is gone",
         u"\uFEFF" + std::u16string(size_t(view_limits{}.wrap) + 1, u'b') + crlf_lines + crlf_lines + x.substr(0, 100)},
        {"a line one over the wrap with CR LF: not long",
         std::u16string(size_t(view_limits{}.wrap), u'c') + u"\r\n" + std::u16string(2 * shown, u'\n')},
        {"a long line under the cut", std::u16string(shown / 2, u'd') + u"\r\nend"},
        {"short lines only, over the cut", std::u16string(shown / 8, u'e') + u"\n" + std::u16string(shown / 8, u'\n')},
        {"two-byte letters across the page's cut", std::u16string(shown / 2, u'\u00E9') + u"abc"},
        {"an entity across the page's cut", std::u16string(shown - 2, u'f') + u"&&&<>" + x},
        {"three-byte letters with CR LF", std::u16string(shown, u'\u20AC') + u"\r\n\u20AC"},
    };
    for (const Case& c : cases)
        expect_as_whole(c.text, {}, c.what);
}

TEST(ViewText, UncutRichTextIsTheItemsOwn)
{
    const std::u16string text(100, u'a');
    std::u16string cut;
    // Equal addresses show that text within the limits is passed through without a copy.
    EXPECT_EQ(rich_view_text(text, cut, {}).data(), text.data());
}
