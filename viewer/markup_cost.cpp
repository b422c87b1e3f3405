/*
 * Estimates how slow an item's HTML would be to lay out, and words the notice that replaces the
 * rendered view when it is too slow. The scan jumps from one "<" to the next without building a
 * tree, tracking the current table depth and counting elements that may float.
 * costly_markup_notice compares the results with the bounds in the header.
 */
#include "viewer/markup_cost.h"

#include "core/ascii.h"

#include <algorithm>

namespace vell {

namespace {

// The hyphen counts, so a tag such as table-view is read as one longer name and not as a table.
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

markup_cost measure_markup(std::string_view html)
{
    markup_cost cost;
    int depth = 0;
    size_t tags = 0;
    bool float_rule = false; // "float" outside a tag: a style sheet may make any element float
    size_t pos = 0;
    while (pos < html.size()) {
        const size_t open = html.find('<', pos);
        const std::string_view text = html.substr(pos, open == std::string_view::npos ? html.npos : open - pos);
        // Text between tags includes the contents of style elements, which is where such a rule
        // would stand.
        if (!float_rule && ascii_ifind(text, "float") != std::string_view::npos)
            float_rule = true;
        if (open == std::string_view::npos)
            break;
        if (html.substr(open, 4) == "<!--") {
            const size_t end = html.find("-->", open + 4);
            pos = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const size_t close = html.find('>', open + 1);
        const size_t tag_end = close == std::string_view::npos ? html.size() : close;
        const std::string_view tag = html.substr(open + 1, tag_end - open - 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;

        const bool closing = tag.starts_with('/');
        size_t n = closing ? 1 : 0;
        while (n < tag.size() && is_name_char(tag[n]))
            ++n;
        const std::string_view name = tag.substr(closing ? 1 : 0, n - (closing ? 1 : 0));
        if (name.empty() || closing) {
            // A stray closing tag must not take depth below zero, or later tables would count as
            // shallower than they are. Opening, opening, closing, opening gives depths 1, 2, 1, 2
            // and a table_depth of 2.
            if (closing && ascii_iequal(name, "table") && depth > 0)
                --depth;
            continue;
        }
        ++tags;
        const bool table = ascii_iequal(name, "table");
        if (table && ++depth > cost.table_depth)
            cost.table_depth = depth;
        const std::string_view attrs = tag.substr(n);
        if (ascii_ifind(attrs, "float") != std::string_view::npos ||
            ((table || ascii_iequal(name, "img")) && ascii_ifind(attrs, "align") != std::string_view::npos))
            ++cost.floats;
    }
    // Which elements the rule matches is not worked out, so every opening tag is taken as a
    // possible float.
    if (float_rule)
        cost.floats = std::max(cost.floats, tags);
    return cost;
}

std::string costly_markup_notice(std::string_view html)
{
    const markup_cost cost = measure_markup(html);
    // The bound itself is still allowed: 10 levels pass and 11 give the notice. Depth is tested
    // first, so markup over both bounds reports its tables.
    if (cost.table_depth > max_table_depth)
        return "Shown as source: its tables nest " + std::to_string(cost.table_depth) +
               " deep, too deep to lay out quickly.";
    if (cost.floats > max_floats)
        return "Shown as source: it has " + std::to_string(cost.floats) +
               " floating elements, too many to lay out quickly.";
    return {};
}

} // namespace vell
