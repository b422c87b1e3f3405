// The text sink: what it decodes from pieces cut anywhere, and that the digest
// it builds as the bytes arrive matches the one built from the decoded text.
#include "core/entry.h"
#include "core/html_format.h"
#include "core/text_digest.h"
#include "platform/clipboard_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

// Feeds the clipboard sinks byte pieces cut at awkward places and compares what comes out with
// results built in one go. Each row of the first table goes through a fresh sink: the pieces by
// add, the text by finish, and the digest gathered on the way is then held against one made from
// the decoded text. The tests between check a digest of a whole UTF-16 text and the search for a
// zero unit. The last one sends pages through the HTML and the plain byte sink, each cut at
// several places.
struct sink_case {
    const char* name;
    bool latin1;
    std::vector<std::string> pieces;
    std::u16string text;
};

// The block is UTF-16 units and one closing zero unit: "abc" takes 8 bytes, and 8 / 2 - 1 gives
// back its 3 units.
std::u16string text_of(const clip_bytes& block)
{
    EXPECT_GE(block.size(), 2u);
    EXPECT_EQ(block.size() % 2, 0u);
    std::u16string t(block.size() / 2 - 1, u'\0');
    std::memcpy(t.data(), block.data(), t.size() * 2);
    EXPECT_EQ(block[block.size() - 2], 0);
    EXPECT_EQ(block[block.size() - 1], 0);
    return t;
}

} // namespace

TEST(TextSink, DecodesPiecesCutAnywhereAndDigestsAsTheTextWould)
{
    const std::string long_ascii(300, 'q');
    // The euro fills bytes 199 to 201, so the cut at 200 below falls after its first byte.
    const std::string long_utf8 = std::string(199, 'a') + "\xE2\x82\xAC" + std::string(50, 'b');
    // Literals such as "a\xFF" "b" are split because b, c and d are hex digits and would otherwise
    // be read as part of the escape. The row with an inner zero gives its length, as a plain
    // literal would end there.
    const std::vector<sink_case> cases = {
        {"ascii", false, {"hello ", "wor", "ld"}, u"hello world"},
        {"two-byte cut", false, {"caf\xC3", "\xA9!"}, u"caf\u00E9!"},
        {"four-byte cut thrice", false, {"x\xF0", "\x9F", "\x98", "\x80y"}, u"x\U0001F600y"},
        {"U+FEFF starting a later piece is text",
         false,
         {"ab", "\xEF\xBB\xBF"
                "cd"},
         u"ab\uFEFFcd"},
        {"U+FEFF as a piece of its own", false, {"ab", "\xEF\xBB\xBF", "cd"}, u"ab\uFEFFcd"},
        {"leading byte order mark dropped, cut", false, {"\xEF", "\xBB\xBFx"}, u"x"},
        {"only the first of two marks dropped", false, {"\xEF\xBB\xBF\xEF\xBB\xBFx"}, u"\uFEFFx"},
        {"invalid byte",
         false,
         {"a\xFF"
          "b"},
         u"a\uFFFDb"},
        {"unfinished last character", false, {"ab\xE2\x82"}, u"ab\uFFFD"},
        {"encoded surrogate", false, {"a\xED\xA0\x80z"}, u"a\uFFFDz"},
        {"zero byte ends the text", false, {"ab", std::string("c\0d", 3), "ef"}, u"abc"},
        {"latin-1", true, {"caf\xE9", " \xFF"}, u"caf\u00E9 \u00FF"},
        {"long ascii", false, {long_ascii.substr(0, 150), long_ascii.substr(150)}, std::u16string(300, u'q')},
        {"long, euro across the caption's edge",
         false,
         {long_utf8.substr(0, 200), long_utf8.substr(200)},
         std::u16string(199, u'a') + u"\u20AC" + std::u16string(50, u'b')},
    };
    for (const sink_case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSink sink(c.latin1 ? QStringConverter::Latin1 : QStringConverter::Utf8);
        for (const std::string& p : c.pieces)
            ASSERT_TRUE(sink.add(p));
        // Finish must come before the digest is read: after "ab\xE2\x82" another byte could still
        // complete the character, so its U+FFFD is due only once the input is over.
        const std::u16string text = text_of(sink.finish());
        // However many replacement characters the decoder makes of bad bytes.
        std::u16string collapsed = text;
        // The predicate joins neighbours only when both are U+FFFD, so the 300 equal letters of
        // the long row stay 300.
        collapsed.erase(std::unique(collapsed.begin(), collapsed.end(),
                                    [](char16_t a, char16_t b) { return a == 0xFFFD && b == 0xFFFD; }),
                        collapsed.end());
        EXPECT_EQ(collapsed, c.text);
        // Taken from the text before collapsing, since the digest covers each replacement
        // character the sink really wrote.
        const std::string utf8 = to_8bit(text);
        EXPECT_EQ(sink.digest().crc, crc_feed(0, utf8));
        EXPECT_EQ(sink.digest().head, utf8.substr(0, caption_source_bytes));
        // The head alone must give the same caption as the whole text, or captions would change
        // with the way the text was read.
        EXPECT_EQ(make_caption_text(sink.digest().head), make_caption_text(utf8));
        // The running checksum stands in for the text as first part: hashing the later parts on
        // from it must equal hashing them all from the start.
        EXPECT_EQ(text_hash_parts(sink.digest().crc, {"<b>x</b>"}), text_hash_parts({utf8, "<b>x</b>"}));
    }
}

TEST(TextDigest, WholeTextInStepsEqualsItsUtf8)
{
    // Past one step, with a surrogate pair and a lone surrogate at every
    // offset around the step's edge.
    for (size_t at = 32760; at < 32772; ++at) {
        std::u16string t(40000, u'z');
        // With at = 32767 the pair lies on both sides of index 32768; encoding its halves apart
        // would change the checksum. The unit at at + 5 follows a plain z, so it stays a lone low
        // surrogate.
        t[at] = 0xD83D;
        t[at + 1] = 0xDE00;
        t[at + 5] = 0xDC00;
        const std::string utf8 = to_8bit(t);
        const text_digest d = digest_text(t);
        EXPECT_EQ(d.crc, crc_feed(0, utf8)) << at;
        EXPECT_EQ(d.head, utf8.substr(0, caption_source_bytes));
    }
}

TEST(FirstZeroUnit, FoundAtEveryOffsetAndAlignment)
{
    // U+0100 has one zero byte but is no zero unit, so a search by single bytes would stop too
    // early.
    std::u16string t(67, u'\u0100');
    for (size_t start = 0; start < 4; ++start) {
        // The last z, equal to the size, puts in no zero; the search must then return the view's
        // length, for start 3 that is 67 - 3 = 64.
        for (size_t z = start; z <= t.size(); ++z) {
            std::u16string s = t;
            if (z < s.size())
                s[z] = 0;
            const std::u16string_view v(s.data() + start, s.size() - start);
            EXPECT_EQ(first_zero_unit(v.data(), v.size()), std::min(z, s.size()) - start);
            const std::string_view bytes(reinterpret_cast<const char*>(v.data()) + 0, v.size() * 2);
            // This overload takes bytes but still answers in units.
            EXPECT_EQ(first_zero_unit(bytes), std::min(z, s.size()) - start);
        }
    }
    // 0x8000 and 0x0001 units next to each other are not zero.
    const std::u16string tricky = {0x8000, 0x0001, 0x8001, 0x0100, 0x0080, 0xFFFF, 0x0001, 0x8000};
    EXPECT_EQ(first_zero_unit(tricky.data(), tricky.size()), tricky.size());
}

// A page ends at its first zero (a word processor ends its HTML with one),
// wherever the pieces are cut; UTF-16 pages end at a zero unit instead.
TEST(PageSinks, EndAtTheFirstZero)
{
    using namespace std::string_literals;
    // Every unit here has a zero high byte, so only two zero bytes on a unit's boundary may end
    // the page; the x after them must not show up.
    const std::string utf16_page = "\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0\0\0x\0"s;
    struct page_case {
        const char* name;
        bool html;
        std::string sent;
        std::string page;
    } cases[] = {
        {"html, zero at the end", true, "<p>caf\xC3\xA9</p>\n\0"s, "<p>caf\xC3\xA9</p>\n"},
        {"html, zero inside", true, "<p>a</p>\0<p>b</p>"s, "<p>a</p>"},
        {"html, no zero", true, "<p>a</p>", "<p>a</p>"},
        {"html, UTF-16 with a zero unit", true, utf16_page, "<p>\xC3\xA9</p>"},
        {"rtf, zero at the end", false, "{\\rtf1 a}\0"s, "{\\rtf1 a}"},
        {"rtf, zero inside", false, "{\\rtf1 a}\0{\\rtf1 b}"s, "{\\rtf1 a}"},
        {"rtf, no zero", false, "{\\rtf1 a}", "{\\rtf1 a}"},
    };
    for (const page_case& c : cases) {
        // A cut at 0 makes the first piece empty, at 1 it splits the UTF-16 byte order mark, and
        // at size - 1 the last byte comes alone.
        for (size_t cut : {size_t(0), size_t(1), size_t(4), c.sent.size() - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            const std::string_view first = std::string_view(c.sent).substr(0, cut);
            const std::string_view rest = std::string_view(c.sent).substr(cut);
            std::string got;
            if (c.html) {
                // Room for the page only: what follows the zero is not counted.
                HtmlSink sink(c.page.size() + 6);
                ASSERT_TRUE(sink.add(first));
                ASSERT_TRUE(sink.add(rest));
                const clip_bytes b = sink.finish();
                got.assign(b.begin(), b.end());
                // The HTML block closes with a zero of its own, while the RTF bytes below come
                // back without one.
                EXPECT_EQ(got, make_html_format(c.page) + '\0');
            } else {
                ByteSink sink(c.page.size(), true);
                ASSERT_TRUE(sink.add(first));
                ASSERT_TRUE(sink.add(rest));
                const clip_bytes b = sink.take();
                got.assign(b.begin(), b.end());
                EXPECT_EQ(got, c.page);
            }
        }
    }
}
