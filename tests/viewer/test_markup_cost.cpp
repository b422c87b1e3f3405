// Markup too costly for the layout is recognised in one pass.
#include "viewer/markup_cost.h"

#include <gtest/gtest.h>

using namespace vell;

namespace {

std::string nested_tables(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<TABLE border=1><tr><td>";
    s += "x";
    for (int i = 0; i < depth; ++i)
        s += "</td></tr></Table>";
    return s;
}

} // namespace

TEST(MarkupCost, TableNesting)
{
    struct Case {
        std::string html;
        int depth;
    };
    const Case cases[] = {
        {"<p>no tables</p>", 0},
        {nested_tables(1), 1},
        {nested_tables(20), 20},
        {"<table></table><table><tr><td><table></table></td></tr></table>", 2}, // siblings do not add up
        {"<!-- <table><table><table> --><table>", 1},                           // comments are no markup
        {"<table><table><table>", 3},                                           // never closed
        {"</table></table><table>", 1},
        {"<tablex><tables>", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(measure_markup(c.html).table_depth, c.depth) << c.html.substr(0, 60);
}

TEST(MarkupCost, NoticeOnlyPastTheBounds)
{
    EXPECT_EQ(costly_markup_notice(nested_tables(max_table_depth)), "");
    EXPECT_EQ(costly_markup_notice(nested_tables(max_table_depth + 1)),
              "Shown as source: its tables nest 11 deep, too deep to lay out quickly.");

    std::string floats;
    for (size_t i = 0; i < max_floats; ++i)
        floats += "<img align=left src=a>";
    EXPECT_EQ(costly_markup_notice(floats), "");
    floats += "<span style=\"FLOAT: right\">x</span>";
    EXPECT_NE(costly_markup_notice(floats), "");

    // A style sheet rule can make every element float.
    std::string rule = "<style>p { float: left }</style>";
    for (size_t i = 0; i < max_floats; ++i)
        rule += "<p>x</p>";
    EXPECT_EQ(measure_markup(rule).floats, max_floats + 1);
    EXPECT_EQ(measure_markup("<p>x</p><p>float in text</p>").floats, 2u); // an over-estimate, never less
}
