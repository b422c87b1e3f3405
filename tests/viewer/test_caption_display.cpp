// List captions: UTF-8, and Windows-1252 bytes from old files shown as such.
#include "viewer/code_page.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(CaptionDisplay, Windows1252BytesReadByTheTable)
{
    struct Case {
        std::string bytes;
        std::u16string shown;
    };
    const Case cases[] = {
        {"\x95 item", u"\u2022 item"},         // the paste-list bullet
        {"long text\x85", u"long text\u2026"}, // the ellipsis
        {"\xE2\x80\xA2 utf8\xE2\x80\xA6", u"\u2022 utf8\u2026"},
        {"caf\xE9 \x80 \x81", u"caf\u00E9 \u20AC \u0081"}, // an unassigned byte stays a C1 control
        {"mixed \xE2\x80\xA2 and \x95", u"mixed \u2022 and \u2022"},
        {"cut \xE2\x80", u"cut \u00E2\u20AC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caption_to_display(c.bytes).toStdU16String(), c.shown) << c.bytes;
    for (int b = 0x80; b < 0xA0; ++b)
        EXPECT_EQ(caption_to_display(std::string(1, char(b))).at(0).unicode(),
                  cp1252_char(static_cast<unsigned char>(b)));
}
