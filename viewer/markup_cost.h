#pragma once
// What an item's markup would cost Qt's layout. Nested tables take time that
// grows about fourfold per level (a 300-byte item of 20 levels holds the
// window for half a minute), and floating images and tables about with the
// square of their number. Markup past these bounds is shown as source instead.

#include <cstddef>
#include <string>
#include <string_view>

namespace vell {

// Each bound lays out in well under 100 ms on a slow machine.
inline constexpr int max_table_depth = 10;
inline constexpr size_t max_floats = 256;

struct markup_cost {
    int table_depth = 0; // deepest nesting of <table> elements
    size_t floats = 0;   // elements that may float (an upper estimate)
};

// One pass over the markup; comments are skipped, unclosed tables count as open.
markup_cost measure_markup(std::string_view html);

// The one-line notice shown above the source of markup too costly to lay
// out; empty when the markup is within the bounds.
std::string costly_markup_notice(std::string_view html);

} // namespace vell
