/*
 * Feeds RTF strings and sample files to read_rtf and compares the resulting QTextDocument with the
 * expected text and character formats. Small helpers turn a document into comparable text and look
 * up the format at a given piece of it, so most tests are tables of input and expected output.
 * Later tests use broken, deeply nested, very large and random input to check that reading still
 * ends with sensible text. The last group covers the choice of the rich text font and the filling
 * of a document with plain text.
 */
#include "viewer/rich_text.h"
#include "viewer/rtf_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>
#include <string>

using namespace vell;

namespace {

// The document's text with paragraph ends as "\n"; line separators (U+2028),
// no-break spaces and the like stay as they are.
QString text_of(const QTextDocument& doc)
{
    // toPlainText() would turn no-break spaces into spaces and line separators into newlines,
    // hiding differences the tests look for.
    QString t = doc.toRawText();
    t.replace(QChar::ParagraphSeparator, u'\n');
    return t;
}

QString read(std::string_view rtf)
{
    // A new document for each call, so no text or format carries over between table rows.
    QTextDocument doc;
    read_rtf(rtf, doc);
    return text_of(doc);
}

// The format of the first character of the first occurrence of needle.
QTextCharFormat format_of(QTextDocument& doc, const QString& needle)
{
    // A string index works as a document position because a paragraph end takes one place in both.
    const qsizetype at = text_of(doc).indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    QTextCursor c(&doc);
    // charFormat() describes the character before the cursor, hence the + 1: for a match at 6 the
    // cursor goes to 7, just past its first character.
    c.setPosition(int(at) + 1);
    return c.charFormat();
}

std::string fixture(const char* name)
{
    // The path is built from a directory fixed at compile time, so the working directory of the
    // test run doesn't matter.
    QFile f(QStringLiteral(VELL_SOURCE_DIR "/tests/viewer/data/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

bool is_red(const QTextCharFormat& f)
{
    // The property must be set explicitly; a run without a colour of its own doesn't count as red.
    return f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() == QColor(255, 0, 0);
}

} // namespace

// Samples written by two word processors (tests/viewer/data/sample.html
// converted to RTF: LibreOffice 7.4 with --convert-to rtf, AbiWord 3.0 with
// --to=rtf).
TEST(RtfReader, RealSamples)
{
    // Both samples hold the same content, but the AbiWord text has an additional empty paragraph
    // between the table and the last line.
    struct Sample {
        const char* file;
        const char* family;
        const char16_t* text;
    } samples[] = {
        {"libreoffice.rtf", "DejaVu Serif",
         u"Plain bold and italic and red and under and struck.\n"
         u"Caf\u00E9 costs 5 \u20AC \u2013 big\u2028next line \u0416.\n"
         u"A1\tB1\nA2\tB2\nEnd."},
        {"abiword.rtf", "Nimbus Roman",
         u"Plain bold and italic and red and under and struck.\n"
         u"Caf\u00E9 costs 5 \u20AC \u2013 big\u2028next line \u0416.\n"
         u"A1\tB1\nA2\tB2\n\nEnd."},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        QTextDocument doc;
        read_rtf(fixture(s.file), doc);
        EXPECT_EQ(text_of(doc), QString::fromUtf16(s.text));

        const QTextCharFormat plain = format_of(doc, "Plain");
        EXPECT_EQ(plain.fontWeight(), QFont::Normal);
        EXPECT_FALSE(plain.fontItalic());
        EXPECT_FALSE(plain.fontUnderline());
        EXPECT_FALSE(is_red(plain));
        EXPECT_EQ(plain.fontFamilies().toStringList(), QStringList{s.family});
        EXPECT_EQ(plain.fontPointSize(), 12.0);

        EXPECT_EQ(format_of(doc, "bold").fontWeight(), QFont::Bold);
        EXPECT_FALSE(format_of(doc, "bold").fontItalic());
        EXPECT_TRUE(format_of(doc, "italic").fontItalic());
        EXPECT_EQ(format_of(doc, "italic").fontWeight(), QFont::Normal);
        EXPECT_TRUE(is_red(format_of(doc, "red")));
        // The needle starts with the space right after "red", so this checks that the colour stops
        // where its run stops.
        EXPECT_FALSE(is_red(format_of(doc, " and under")));
        EXPECT_TRUE(format_of(doc, "under").fontUnderline());
        EXPECT_TRUE(format_of(doc, "struck").fontStrikeOut());
        // The first full stop before a newline directly follows "struck", so strike-out must have
        // ended there.
        EXPECT_FALSE(format_of(doc, ".\n").fontStrikeOut());
        EXPECT_EQ(format_of(doc, "big").fontPointSize(), 20.0);
        EXPECT_EQ(format_of(doc, "B2").fontWeight(), QFont::Normal);
        // Paragraph ends separate blocks, so there is one block more than there are newlines.
        EXPECT_EQ(doc.blockCount(), text_of(doc).count(u'\n') + 1);
    }
}

TEST(RtfReader, CharactersAndCodePages)
{
    struct Case {
        const char* what;
        // In the double-byte row, \'83 takes the plain letter A as its second byte and gives one
        // katakana letter. Switching to \f1 returns to the document's code page, where \'e9 is an
        // accented e again.
        std::string rtf;
        const char16_t* text;
    } cases[] = {
        {"\\' in Windows-1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80\\'93}", u"caf\u00E9 \u20AC\u201C"},
        {"\\' in the document's code page", "{\\rtf1\\ansi\\ansicpg1251 \\'e9\\'f6}", u"\u0439\u0446"},
        {"unknown code page reads as Windows-1252", "{\\rtf1\\ansi\\ansicpg99999 caf\\'e9 \\'80}", u"caf\u00E9 \u20AC"},
        {"raw 8-bit bytes", "{\\rtf1\\ansi caf\xe9}", u"caf\u00E9"},
        {"\\u with one fallback", "{\\rtf1 5 \\u8364? end}", u"5 \u20AC end"},
        {"\\u with a \\' fallback", "{\\rtf1 \\u233\\'e9!}", u"\u00E9!"},
        {"\\uc0", "{\\rtf1\\uc0\\u8364 x}", u"\u20ACx"},
        {"\\uc2", "{\\rtf1\\uc2\\u8364\\'80\\'80x}", u"\u20ACx"},
        {"\\uc is scoped to its group", "{\\rtf1{\\uc2 \\u8364??}\\u8364?x}", u"\u20AC\u20ACx"},
        {"a group end stops skipping", "{\\rtf1\\uc3{\\u8364?}x}", u"\u20ACx"},
        {"negative \\u", "{\\rtf1\\u-3913?}", u"\uF0B7"},
        {"surrogate pair", "{\\rtf1\\u-10179?\\u-8704?}", u"\U0001F600"},
        {"lone high surrogate", "{\\rtf1 a\\u-10179?b}", u"a\uFFFDb"},
        {"lone low surrogate", "{\\rtf1 a\\u-8704?b}", u"a\uFFFDb"},
        {"\\u without digits", "{\\rtf1 a\\u b\\u-c}", u"ab-c"},
        {"escapes and control symbols", "{\\rtf1 \\{a\\}\\\\b\\~c\\_d\\-e}", u"{a}\\b\u00A0c\u2011d\u00ADe"},
        {"named characters", "{\\rtf1\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
         u"\u2014\u2013\u2022\u2018\u2019\u201C\u201D"},
        {"font charset picks the code page, DBCS with an ASCII trail byte",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset128 MS Gothic;}{\\f1 Arial;}}"
         "\\f0 \\'82\\'a0\\'83A\\f1 \\'e9}",
         u"\u3042\u30A2\u00E9"},
        {"Symbol font bullet", "{\\rtf1{\\fonttbl{\\f1\\fcharset2 Symbol;}}{\\f1\\'b7}\\tab x}", u"\u2022\tx"},
        {"text without any RTF", "just text", u"just text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.rtf), QString::fromUtf16(c.text)) << c.what;
}

// A tab goes between cells and a newline ends the row, so the last cell adds no tab: "c" followed
// by an empty cell gives "c", a tab and a newline. Bare line breaks in the source are ignored,
// while a backslash before one ends a paragraph.
TEST(RtfReader, StructureAndSkippedDestinations)
{
    // In the skipped destinations row, \bin5 covers the five bytes after its space, four braces
    // and an x. They must not be counted as groups; the brace after them is the one that closes
    // \pict.
    struct Case {
        const char* what;
        std::string rtf;
        // Hidden text disappears, but a \par inside it still ends the paragraph, hence the newline
        // between a and b.
        const char16_t* text;
    } cases[] = {
        {"paragraphs, lines, tabs; trailing breaks dropped", "{\\rtf1 a\\par\\par b\\line c\\tab d\\par\\par}",
         u"a\n\nb\u2028c\td"},
        {"backslash-newline is a paragraph", "{\\rtf1 a\\\nb\r\n\\\r\nc}", u"a\nb\nc"},
        {"table rows as tab-separated lines",
         "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl c\\cell\\cell\\row\\pard end\\par}",
         u"a\tb\nc\t\nend"},
        {"tables, fonts, colours and styles are not text",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1{\\*\\panose 0}Courier{\\*\\falt Cour};}}"
         "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}text}",
         u"text"},
        {"skipped destinations",
         "{\\rtf1{\\info{\\title T}{\\author A}}{\\*\\unknown hidden{x}}"
         "{\\header H}{\\footer F}{\\*\\generator G;}{\\pict\\bin5 }{{}x}visible"
         "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt  link}}}",
         u"visible link"},
        {"\\* before a known word still skips", "{\\rtf1{\\*\\b x}y}", u"y"},
        {"hidden text", "{\\rtf1 a{\\v hidden\\par}b}", u"a\nb"},
        {"\\upr shows its Unicode half", "{\\rtf1 {\\upr{\\f0 ansi}{\\*\\ud{\\uc0 uni\\u233 }}}}", u"uni\u00E9"},
        {"semicolons in text", "{\\rtf1 a;b}", u"a;b"},
        {"unknown words are ignored", "{\\rtf1\\foo\\bar123 a\\baz-4 b}", u"ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.rtf), QString::fromUtf16(c.text)) << c.what;
}

TEST(RtfReader, CharacterFormats)
{
    // Each letter stands for one formatting state and occurs once in the text, so a single letter
    // is enough to look up its format.
    QTextDocument doc;
    read_rtf("{\\rtf1\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset0 Courier New;}}"
             "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
             "\\f0\\fs20 a{\\b b{\\i c}}d\\f1\\cf2\\ul e\\ulnone f\\plain g{\\strike h}"
             "\\super i\\nosupersub\\highlight1 j\\b\\b0 k\\cf0 l}",
             doc);
    // Fatal on failure, because the lookups below rely on these exact letters.
    ASSERT_EQ(text_of(doc), "abcdefghijkl");
    const auto fmt = [&](const char* c) { return format_of(doc, QString::fromLatin1(c)); };

    EXPECT_EQ(fmt("a").fontFamilies().toStringList(), QStringList{"Arial"});
    // \fs counts half points, so \fs20 is 10 pt.
    EXPECT_EQ(fmt("a").fontPointSize(), 10.0);
    EXPECT_EQ(fmt("a").fontWeight(), QFont::Normal);
    EXPECT_EQ(fmt("b").fontWeight(), QFont::Bold);
    EXPECT_FALSE(fmt("b").fontItalic());
    // An inner group starts with the formats of the outer one, so c is bold as well as italic.
    EXPECT_EQ(fmt("c").fontWeight(), QFont::Bold);
    EXPECT_TRUE(fmt("c").fontItalic());
    // The closing brace brings back the state from before the group, without any \b0.
    EXPECT_EQ(fmt("d").fontWeight(), QFont::Normal);
    EXPECT_EQ(fmt("e").fontFamilies().toStringList(), QStringList{"Courier New"});
    // The colour table opens with an empty entry that takes index 0, so red is 1 and blue is 2.
    EXPECT_EQ(fmt("e").foreground().color(), QColor(0, 0, 255));
    EXPECT_TRUE(fmt("e").fontUnderline());
    EXPECT_FALSE(fmt("f").fontUnderline());
    // \plain: default font (\deff0) at 12 pt, no colour.
    EXPECT_EQ(fmt("g").fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_EQ(fmt("g").fontPointSize(), 12.0);
    EXPECT_FALSE(fmt("g").hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(fmt("h").fontStrikeOut());
    // The strike-out was set inside a group and ends with it.
    EXPECT_FALSE(fmt("i").fontStrikeOut());
    EXPECT_EQ(fmt("i").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(fmt("j").verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(fmt("j").background().color(), QColor(255, 0, 0));
    // \b0 cancels the \b just before it, so the zero parameter must be told apart from a missing
    // one.
    EXPECT_EQ(fmt("k").fontWeight(), QFont::Normal);
    // Index 0 of this table is "auto": the view's own colour.
    EXPECT_FALSE(fmt("l").hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RtfReader, FontPreludeGivesTheRichTextFont)
{
    QTextDocument doc;
    read_rtf(font_prelude, doc);
    // The prelude reads as a single question mark, which gives the format checks below a character
    // to look at.
    EXPECT_EQ(text_of(doc), "?");
    EXPECT_EQ(format_of(doc, "?").fontFamilies().toStringList(), QStringList{"Arial Unicode MS"});
    EXPECT_EQ(format_of(doc, "?").fontPointSize(), 12.0);
}

// Broken input gives what can still be read instead of an error. Surplus closing braces are
// ignored and text after them still counts, open groups simply end with the data, and an
// incomplete \' escape is dropped. In the row with a bad second digit, the e is lost with the
// escape but the g stays as text.
TEST(RtfReader, MalformedInput)
{
    struct Case {
        const char* what;
        // A std::string with an explicit length, 11 in the zero byte row, lets a zero sit in the
        // middle of the input; the reader drops it and goes on to the b.
        std::string rtf;
        const char16_t* text;
    } cases[] = {
        {"extra closing braces", "{\\rtf1 a}}}} b{{{ c", u"a b c"},
        {"unclosed groups", "{\\rtf1 {\\b bold{{", u"bold"},
        {"truncated \\' at the end", "{\\rtf1 a\\'", u"a"},
        {"\\' with one digit at the end", "{\\rtf1 a\\'e", u"a"},
        {"\\' with a bad second digit", "{\\rtf1 a\\'eg}", u"ag"},
        {"\\' before a brace", "{\\rtf1 a\\'}b", u"ab"},
        {"backslash at the end", "{\\rtf1 a\\", u"a"},
        {"\\u at the end", "{\\rtf1 a\\u", u"a"},
        {"\\u with digits at the end", "{\\rtf1 a\\u8364", u"a\u20AC"},
        {"\\u with a huge value", "{\\rtf1 a\\u99999999999999999999?b}", u"a\uFFFDb"},
        {"\\bin longer than the data", "{\\rtf1 a{\\pict\\bin999999 xyz}", u"a"},
        {"\\bin negative", "{\\rtf1 a\\bin-5 b}", u"ab"},
        {"a very long control word", "{\\rtf1 a\\" + std::string(100000, 'x') + " b}", u"ab"},
        {"zero bytes", std::string("{\\rtf1 a\0b}", 11), u"ab"},
        {"font table never closed", "{\\rtf1{\\fonttbl{\\f0 Arial;}", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.rtf), QString::fromUtf16(c.text)) << c.what;
}

TEST(RtfReader, DeepNesting)
{
    // Handling groups by recursion would take a stack frame for each level, so depths like these
    // could exhaust the stack.
    constexpr size_t depth = 100000;
    const std::string deep = "{\\rtf1 " + std::string(depth, '{') + "\\b deep" + std::string(depth, '}') + " out}";
    QTextDocument doc;
    read_rtf(deep, doc);
    EXPECT_EQ(text_of(doc), "deep out");
    EXPECT_EQ(format_of(doc, "deep").fontWeight(), QFont::Bold);
    // The bold was set in the innermost group, so it must be gone once the closing braces have
    // been read.
    EXPECT_EQ(format_of(doc, " out").fontWeight(), QFont::Normal);

    // Far deeper than any document, and never closed.
    const std::string deeper = "{\\rtf1 " + std::string(4 << 20, '{') + "x";
    // The text arrives although over four million groups are still open at the end of the data.
    EXPECT_EQ(read(deeper), "x");
}

TEST(RtfReader, BigDocument)
{
    const std::string para = "{\\b bold} plain caf\\'e9 \\u8364? {\\cf1 c}\\par\n";
    const std::string head = "{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}";
    std::string rtf = head;
    // Rounded up so that the paragraphs alone reach 16 MiB: one is 45 bytes long, 16777216 / 45
    // gives 372827, and the + 1 makes 372828 paragraphs, or 16777260 bytes.
    const size_t count = (16u << 20) / para.size() + 1;
    rtf.reserve(head.size() + count * para.size() + 1);
    for (size_t i = 0; i < count; ++i)
        rtf += para;
    rtf += '}';
    ASSERT_GE(rtf.size(), 16u << 20);

    QTextDocument doc;
    read_rtf(rtf, doc);
    const QString line = QStringLiteral(u"bold plain caf\u00E9 \u20AC c");
    // The last \par must not leave an empty block behind, or there would be count + 1.
    EXPECT_EQ(doc.blockCount(), int(count));
    // The visible line has 19 characters and its paragraph end adds one, so each paragraph counts
    // for 20.
    EXPECT_EQ(doc.characterCount(), int(count * (line.size() + 1)));
    EXPECT_EQ(doc.lastBlock().text(), line);
    QTextCursor c(&doc);
    // The last valid cursor position; the character before it is the red c of the last paragraph.
    c.setPosition(doc.characterCount() - 1);
    EXPECT_TRUE(is_red(c.charFormat()));
    // One past the start of the last block, so the format is that of its first letter, b.
    c.setPosition(doc.lastBlock().position() + 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
}

// Random RTF-like noise: no crash, no hang, and never more text than input.
TEST(RtfReader, Noise)
{
    // Mostly braces, backslashes and letters of known control words, so that random picks often
    // form real RTF syntax.
    static constexpr char alphabet[] = "{}\\\\\\'*uucbfsparlinetx0123456789-; \r\n\t\xe9\x80";
    // A fixed start value gives the same noise on each run, so a failing round can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int round = 0; round < 8; ++round) {
        std::string noise(size_t(1) << 17, ' ');
        for (char& ch : noise) {
            // The product wraps modulo 2^64, which is well defined for unsigned types.
            state = state * 6364136223846793005u + 1442695040888963407u;
            // The higher bits are used because the low bits of such a generator repeat after short
            // periods. The - 1 leaves out the literal's terminating zero.
            ch = alphabet[(state >> 33) % (sizeof alphabet - 1)];
        }
        // Odd rounds declare a double-byte code page, so lead bytes meet random second bytes.
        const std::string rtf = (round % 2 ? "{\\rtf1\\ansi\\ansicpg932 " : "{\\rtf1 ") + noise;
        QTextDocument doc;
        read_rtf(rtf, doc);
        // characterCount() includes the final paragraph end, which isn't text from the input.
        EXPECT_LE(size_t(doc.characterCount() - 1), rtf.size()) << "round " << round;
    }
}

TEST(RichText, PickFamily)
{
    EXPECT_EQ(pick_rich_family({"DejaVu Sans", "Arial Unicode MS"}, "Sans"), "Arial Unicode MS");
    // Case is ignored in the search, but the result keeps the spelling of the installed family.
    EXPECT_EQ(pick_rich_family({"arial unicode ms"}, "Sans"), "arial unicode ms");
    // The whole name must match; a family that merely begins the same way leads to the fallback.
    EXPECT_EQ(pick_rich_family({"Arial", "Arial Unicode"}, "DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(pick_rich_family({}, "DejaVu Sans"), "DejaVu Sans");
}

TEST(RichText, FontIsInstalledAndTwelvePoint)
{
    const QFont font = rich_text_font();
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_FALSE(font.family().isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(font.family(), Qt::CaseInsensitive)) << font.family().toStdString();
}

TEST(RichText, PlainTextKeepsEveryCharacterInOneFont)
{
    QFont font("DejaVu Sans");
    font.setPointSize(12);
    QTextDocument doc;
    // Bold text is put in first, to show that filling replaces the old text and leaves none of its
    // format behind.
    read_rtf("{\\rtf1 {\\b old} content}", doc);
    // CR LF, a lone CR and a lone LF each end one paragraph, which gives four blocks. RTF and HTML
    // syntax stays as literal text.
    fill_plain_text(u"a\r\nb\rc\nd \u0416\U0001F600 {\\b x}\t<html>", doc, font);
    EXPECT_EQ(text_of(doc), QString::fromUtf16(u"a\nb\nc\nd \u0416\U0001F600 {\\b x}\t<html>"));
    EXPECT_EQ(doc.blockCount(), 4);
    for (const char* probe : {"a", "d", "{", "<"}) {
        const QTextCharFormat f = format_of(doc, QString::fromLatin1(probe));
        EXPECT_EQ(f.fontFamilies().toStringList(), QStringList{"DejaVu Sans"}) << probe;
        EXPECT_EQ(f.fontPointSize(), 12.0) << probe;
        EXPECT_EQ(f.fontWeight(), QFont::Normal) << probe;
    }

    const std::u16string big(16u << 20, u'x');
    fill_plain_text(big, doc, font);
    // The same document is filled again, so the count also shows that the earlier text is gone;
    // the + 1 is the final paragraph end.
    EXPECT_EQ(doc.characterCount(), int(big.size() + 1));
}
