/*
 * Builds clipboard-like items from text, HTML and RTF and checks which of them each of the three
 * views shows. One table covers the choice of the source, with formats absent or switched off; a
 * second checks the form in which the chosen data is handed on, as a reference to the item's text,
 * as bytes or as converted text. Further tests join that choice with make_page and check the
 * window title.
 */
#include "viewer/html_page.h"
#include "viewer/title.h"
#include "viewer/view_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vell;

namespace {

constexpr const char* rtf_text = "{\\rtf1\\ansi r\\'e9 <b>}";
// Holds characters that HTML would escape, one outside ASCII and a CR LF, so any conversion on the
// way shows up.
const std::u16string txt_text = u"a<b & \u20AC\r\nz";
// Starts with the attributes of the html tag, not with the tag itself, so a view has to put the
// opening in front.
const std::string htm_text = " lang=\"fr\"><body><!--StartFragment--><i>x</i> &amp; \xC3\xA9<!--EndFragment--></body>";

// An item holding the formats asked for. The RTF block carries bytes after its
// terminating zero, which no view may show.
entry make_item(bool txt, bool htm, bool rtf)
{
    entry e;
    if (txt) {
        e.txt_ok = true;
        copy_wide_limited(txt_text, e.txt_mem, true, 0);
        e.set_txt(txt_text);
    }
    if (htm) {
        e.htm_ok = true;
        e.htm_mem.assign(htm_text.begin(), htm_text.end());
        // The stored block ends in a zero, while the text passed to set_htm has none.
        e.htm_mem.push_back('\0');
        e.set_htm(htm_text);
    }
    if (rtf) {
        e.rtf_ok = true;
        // The explicit length 6 keeps both zeros: the first ends the RTF, and the five bytes after
        // it must not be shown.
        const std::string block = std::string(rtf_text) + std::string("\0junk\0", 6);
        e.rtf_mem.assign(block.begin(), block.end());
    }
    return e;
}

// Gives names for the failure messages, which would otherwise show bare values.
const char* name(source s)
{
    switch (s) {
    case source::none: return "none";
    case source::txt: return "txt";
    case source::htm: return "htm";
    case source::rtf: return "rtf";
    }
    return "?";
}

} // namespace

// The order of preference is TXT, HTM, RTF for the text view, RTF, TXT, HTM for the rich text view
// and HTM, TXT, RTF for the HTML view. An ignored format counts as absent, so HTM+RTF with HTM
// ignored gives RTF in all three views. If nothing is left, the answer is none.
TEST(ViewChoice, FallbackTable)
{
    // The switches are in the order TXT, RTF, HTM, unlike the table's item columns, which run TXT,
    // HTM, RTF.
    constexpr ignore_switches none{}, i_txt{true, false, false}, i_rtf{false, true, false}, i_htm{false, false, true},
        i_all{true, true, true};
    constexpr source T = source::txt, H = source::htm, R = source::rtf, N = source::none;
    struct Case {
        const char* item;
        bool txt, htm, rtf;
        ignore_switches ignore;
        source text, rich, html;
    } cases[] = {
        {"TXT only", true, false, false, none, T, T, T},
        {"HTM only", false, true, false, none, H, H, H},
        {"RTF only", false, false, true, none, R, R, R},
        {"all three", true, true, true, none, T, R, H},
        {"all three, ignore TXT", true, true, true, i_txt, H, R, H},
        {"all three, ignore RTF", true, true, true, i_rtf, T, T, H},
        {"all three, ignore HTM", true, true, true, i_htm, T, R, T},
        {"all three, all ignored", true, true, true, i_all, N, N, N},
        {"TXT only, ignore TXT", true, false, false, i_txt, N, N, N},
        {"TXT only, ignore the others", true, false, false, {false, true, true}, T, T, T},
        {"HTM+RTF", false, true, true, none, H, R, H},
        {"HTM+RTF, ignore HTM", false, true, true, i_htm, R, R, R},
        {"TXT+RTF, ignore RTF", true, false, true, i_rtf, T, T, T},
        {"TXT+HTM, ignore TXT", true, true, false, i_txt, H, H, H},
        {"nothing", false, false, false, none, N, N, N},
    };
    for (const Case& c : cases) {
        const entry e = make_item(c.txt, c.htm, c.rtf);
        const source got[] = {choose_content(view_kind::text, e, c.ignore).from,
                              choose_content(view_kind::rich, e, c.ignore).from,
                              choose_content(view_kind::html, e, c.ignore).from};
        EXPECT_STREQ(name(got[0]), name(c.text)) << c.item << ", text view";
        EXPECT_STREQ(name(got[1]), name(c.rich)) << c.item << ", rich text view";
        EXPECT_STREQ(name(got[2]), name(c.html)) << c.item << ", HTML view";
        // pick_source gets bare flags instead of an item and must come to the same answer as
        // choose_content.
        EXPECT_EQ(pick_source(view_kind::text, c.txt, c.htm, c.rtf, c.ignore), got[0]) << c.item;
        EXPECT_EQ(pick_source(view_kind::rich, c.txt, c.htm, c.rtf, c.ignore), got[1]) << c.item;
        EXPECT_EQ(pick_source(view_kind::html, c.txt, c.htm, c.rtf, c.ignore), got[2]) << c.item;
    }
}

TEST(ViewChoice, WhatEachRowLoads)
{
    using payload = view_content::payload;
    // Each row leaves out the formats its view would prefer, so the view falls back to the source
    // under test.
    struct Case {
        const char* row;
        view_kind view;
        bool txt, htm, rtf;
        payload kind;
        std::string bytes;
        std::u16string text;
        // True selects the template with the pre element, false the one that continues an open
        // html tag.
        bool preformatted;
        bool item_text = false; // the item's text itself, not a copy
    } cases[] = {
        {"text 1: TXT, the item's own", view_kind::text, true, true, true, payload::text_8bit, "", u"", false, true},
        {"text 2: HTM fragment, bytes as they are", view_kind::text, false, true, true, payload::text_8bit,
         "<i>x</i> &amp; \xC3\xA9", u"", false},
        {"text 3: RTF source up to its zero", view_kind::text, false, false, true, payload::text_8bit, rtf_text, u"",
         false},
        {"rich 1: RTF", view_kind::rich, true, true, true, payload::rtf, rtf_text, u"", false},
        {"rich 2: TXT, the item's own", view_kind::rich, true, true, false, payload::text_wide, "", u"", false, true},
        {"rich 3: \"<html \" + HTM decoded from UTF-8", view_kind::rich, false, true, false, payload::text_wide, "",
         u"<html  lang=\"fr\"><body><!--StartFragment--><i>x</i> &amp; \u00E9<!--EndFragment--></body>", false},
        {"html 1: HTM unchanged, template B", view_kind::html, true, true, true, payload::page, htm_text, u"", false},
        {"html 2: TXT (escaped by the view), template A", view_kind::html, true, false, true, payload::page, "", u"",
         true, true},
        {"html 3: RTF source unescaped, template A", view_kind::html, false, false, true, payload::page, rtf_text, u"",
         true},
    };
    for (const Case& c : cases) {
        const entry e = make_item(c.txt, c.htm, c.rtf);
        const view_content v = choose_content(c.view, e, {});
        EXPECT_EQ(int(v.kind), int(c.kind)) << c.row;
        // Comparing addresses proves that the text is referred to and not copied, so the item has
        // to outlive the content. Rows that don't use the item's text expect a null pointer.
        EXPECT_EQ(v.txt.data(), c.item_text ? e.txt().data() : nullptr) << c.row;
        EXPECT_TRUE(v.txt == (c.item_text ? txt_text : u"")) << c.row;
        EXPECT_EQ(v.bytes, c.bytes) << c.row;
        EXPECT_TRUE(v.text == c.text) << c.row;
        EXPECT_EQ(v.preformatted, c.preformatted) << c.row;
    }
}

TEST(ViewChoice, PlainTextPasteItemGoesUnescapedIntoTemplateB)
{
    // Only the flag and the text are set, not the stored block, so the view has to work from the
    // text.
    entry e;
    e.htm_ok = true;
    e.set_htm(">1 < 2 & <b>bold</b>");
    const view_content v = choose_content(view_kind::html, e, {});
    // The item's first character closes the template's open html tag; what follows goes in with
    // its special characters unescaped.
    EXPECT_EQ(make_page(v.bytes, v.preformatted),
              std::string(page_prefix_html) + ">1 < 2 & <b>bold</b></html></body></html>");
}

TEST(Title, TimeAndSuffix)
{
    // A time of zero means that no time is known, so the title starts directly with the separator.
    EXPECT_EQ(window_title(0), " \xE2\x80\xA2 Vellichorandium v1.2");
    // Hour and day have no leading zero; minutes, seconds and month are padded to two digits, and
    // the day comes before the month.
    EXPECT_EQ(window_title(make_time(2024, 4, 3, 9, 5, 7)), "9:05:07, 3/04/2024 \xE2\x80\xA2 Vellichorandium v1.2");
    // Times just off zero are real times.
    EXPECT_NE(window_title(make_time(1899, 12, 30, 0, 0, 1)), window_title(0));
}
