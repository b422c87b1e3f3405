/*
 * Checks the conversions between a markup fragment and the clipboard's "HTML Format" block, whose
 * text header gives byte offsets into the block itself. One function builds a block; two recover a
 * fragment, by the header's offsets or by the comment markers; a fourth cuts the markup from
 * between the html tags. The builder's output is also fed to the offset reader, so a change to the
 * layout has to keep both in step.
 */
#include "core/html_format.h"

#include <gtest/gtest.h>

#include <string>

using namespace vell;

namespace {

// The value of a header line "Name:digits", as written.
std::string header_value(const std::string& block, const std::string& name)
{
    // The colon keeps the search off the "<!--StartFragment-->" comment in the body, which has the
    // same name without one.
    size_t at = block.find(name + ":");
    if (at == std::string::npos)
        return {};
    // Digits come back with their zero padding. A missing header gives an empty string, on which
    // std::stoul throws, so the calling test fails.
    size_t begin = at + name.size() + 1;
    return block.substr(begin, block.find("\r\n", begin) - begin);
}

} // namespace

TEST(MakeHtmlFormat, FragmentAbc)
{
    std::string b = make_html_format("abc");
    EXPECT_EQ(b.size(), 182u);
    // The header is 105 bytes because each number is padded to ten digits, so its length doesn't
    // depend on the values. StartFragment is 105 + 8 + 8 + 20 = 141, and three bytes of "abc" end
    // it at 144.
    EXPECT_EQ(b.substr(0, 105), "Version:0.9\r\n"
                                "StartHTML:0000000105\r\n"
                                "EndHTML:0000000180\r\n"
                                "StartFragment:0000000141\r\n"
                                "EndFragment:0000000144\r\n");
    EXPECT_EQ(b.substr(105), "<html>\r\n<body>\r\n<!--StartFragment-->abc<!--EndFragment-->\r\n"
                             "</body>\r\n</html>\r\n");
}

TEST(MakeHtmlFormat, OffsetsPointWhereTheHeaderSays)
{
    // Offsets count bytes, not characters, hence the two-byte letters. The literal is split before
    // "e" because a hex escape would otherwise take it as another digit.
    for (std::string fragment : {std::string(), std::string("abc"),
                                 std::string("<b>Gr\xC3\xBC\xC3\x9F"
                                             "e</b>\r\nx"),
                                 std::string(5000, 'q')}) {
        std::string b = make_html_format(fragment);
        size_t n = fragment.size();
        // 179 is everything but the fragment: 105 of header, 36 up to the fragment and 38 after
        // it.
        ASSERT_EQ(b.size(), n + 179) << fragment;
        size_t start_html = std::stoul(header_value(b, "StartHTML"));
        size_t end_html = std::stoul(header_value(b, "EndHTML"));
        size_t start_fragment = std::stoul(header_value(b, "StartFragment"));
        size_t end_fragment = std::stoul(header_value(b, "EndFragment"));
        EXPECT_EQ(b.substr(start_html, 6), "<html>");
        // EndHTML is exclusive: it points just past "</html>" and leaves out the final line break.
        EXPECT_EQ(b.substr(end_html - 7, 7), "</html>");
        EXPECT_EQ(b.substr(end_html), "\r\n");
        EXPECT_EQ(b.substr(start_fragment - 20, 20), "<!--StartFragment-->");
        EXPECT_EQ(b.substr(start_fragment, end_fragment - start_fragment), fragment);
        EXPECT_EQ(b.substr(end_fragment, 18), "<!--EndFragment-->");
    }
    // With nothing between the markers both fragment offsets are 141.
    std::string empty = make_html_format("");
    EXPECT_EQ(header_value(empty, "EndHTML"), "0000000177");
    EXPECT_EQ(header_value(empty, "EndFragment"), "0000000141");
}

TEST(HtmlFormatFragment, HeaderOffsetsOrWholeBlock)
{
    std::string made = make_html_format("<i>x</i>");
    std::string other_program = "Version:0.9\r\nStartHTML:97\r\nEndHTML:145\r\nStartFragment:131\r\n"
                                "EndFragment:135\r\nSourceURL:http://a/b\r\n<html><body><!--StartFragment-->"
                                "frag<!--EndFragment--></body></html>";
    // Three digits replace three, so the text being pointed at doesn't move. The lowercase search
    // skips "Fragment" in the header and markers and finds the body's "frag" at 130.
    other_program.replace(other_program.find("131"), 3, std::to_string(other_program.find("frag")));
    other_program.replace(other_program.find("135"), 3, std::to_string(other_program.find("frag") + 4));
    // Offsets are followed even into the header: 13 to 14 is the "S" after the 13-byte version
    // line, and spaces around a number are accepted.
    struct Case {
        std::string block, fragment;
    } cases[] = {
        {made, "<i>x</i>"},
        {made + std::string(1, '\0'), "<i>x</i>"},
        {make_html_format(""), ""},
        {other_program, "frag"},
        {"Version:0.9\r\nStartFragment: 13\r\nEndFragment:14 \r\n<p>", "S"},
        // Missing or broken headers: the block as it stands, up to its zero.
        {"<b>no header</b>", "<b>no header</b>"},
        {std::string("<b>z</b>\0tail", 13), "<b>z</b>"},
        {"Version:0.9\r\nStartFragment:0000000141\r\n<html>", "Version:0.9\r\nStartFragment:0000000141\r\n<html>"},
        {"Version:0.9\r\nStartFragment:20\r\nEndFragment:10\r\n<html>",
         "Version:0.9\r\nStartFragment:20\r\nEndFragment:10\r\n<html>"},
        {"Version:0.9\r\nStartFragment:0\r\nEndFragment:999\r\n<html>",
         "Version:0.9\r\nStartFragment:0\r\nEndFragment:999\r\n<html>"},
        {"Version:0.9\r\nStartFragment:-1\r\nEndFragment:5\r\n<html>",
         "Version:0.9\r\nStartFragment:-1\r\nEndFragment:5\r\n<html>"},
        {"Version:0.9\r\nStartFragment:1x\r\nEndFragment:5\r\n<html>",
         "Version:0.9\r\nStartFragment:1x\r\nEndFragment:5\r\n<html>"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(html_format_fragment(c.block), c.fragment) << c.block;
}

TEST(CutFragment, Table)
{
    // The row with a zero byte gives its length explicitly, since a string made from a bare
    // literal would stop at the zero.
    struct Case {
        std::string html, expected;
    } cases[] = {
        {"<b>x</b>", "<b>x</b>"},
        {"a<!--StartFragment-->frag<!--EndFragment-->z", "frag"},
        {"<!--StartFragment--><!--EndFragment-->", ""},
        // Only the first start marker counts, and the first end marker after it.
        {"<!--StartFragment-->1<!--StartFragment-->2<!--EndFragment-->3<!--EndFragment-->", "1<!--StartFragment-->2"},
        // A start marker without an end marker: the whole input, not the rest.
        {"head<!--StartFragment-->tail", "head<!--StartFragment-->tail"},
        // End marker only before the start marker.
        {"a<!--EndFragment-->b<!--StartFragment-->c", "a<!--EndFragment-->b<!--StartFragment-->c"},
        {"<!--EndFragment-->x<!--StartFragment-->y<!--EndFragment-->", "y"},
        // The match is exact and case-sensitive.
        {"<!--startfragment-->x<!--EndFragment-->", "<!--startfragment-->x<!--EndFragment-->"},
        {"<!-- StartFragment -->x<!--EndFragment-->", "<!-- StartFragment -->x<!--EndFragment-->"},
        // Bytes pass through untouched, zero bytes and invalid UTF-8 included.
        {"<!--StartFragment-->" + std::string("\xC3\xA9\0\xFF", 4) + "<!--EndFragment-->",
         std::string("\xC3\xA9\0\xFF", 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_fragment(c.html), c.expected) << c.html;
}

TEST(HtmlMarkup, Table)
{
    // The cut starts right after "<html", so attributes and the ">" stay in it: the first row
    // keeps bytes 5 to 14.
    struct Case {
        std::string block, expected;
    } cases[] = {
        {"<html><b>x</b></html>", "><b>x</b>"},
        {"Version:0.9\r\n<HTML lang=en>a</Html>b</html>", " lang=en>a"}, // any case; the first end after the start
        {"</html><html>a</html>", ">a"},
        {"<html>no end", ""},
        {"no start</html>", ""},
        {"<htm>a</html>", ""},
    };
    for (const auto& c : cases) {
        // The view doesn't own its bytes, so the block must be a named string that outlives it.
        const std::string_view cut = html_markup(c.block);
        EXPECT_EQ(cut, c.expected) << c.block;
        // Missing ends give no view at all, so no item takes it for its markup.
        EXPECT_EQ(cut.data() == nullptr, c.expected.empty()) << c.block;
    }
}
