/*
 * Cuts INI text into lines that hold offsets and views into the caller's content, then finds or
 * splices values by those offsets. Lookups and edits share one path, parse_lines, then
 * find_section, then find_key, so an edit lands on the line that a lookup would read. Each
 * assignment yields a new string, and the next one parses that string again. Names are not checked
 * on this path, so they have to pass the two ini_valid functions before ini_set_values gets them.
 */
#include "settings/ini_text.h"

#include "core/ascii.h"

#include <vector>

namespace vell {
namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

bool is_blank(char c)
{
    // A carriage return counts as blank because parse_line strips only the one right before the
    // line feed. A line feed needs no test, as it cannot occur inside a line.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b)
{
    return ascii_iequal(a, b);
}

enum class LineKind { other, header, key };

// One line of the file. Offsets are into the whole content.
struct Line {
    size_t begin = 0;    // first byte of the line
    size_t text_end = 0; // end of the text, before CR LF or LF
    size_t end = 0;      // after the line end (== text_end on a last line without one)
    LineKind kind = LineKind::other;
    // A view into the parsed content, so a Line must not outlive that text.
    std::string_view name;  // section or key name, trimmed
    size_t value_begin = 0; // key lines: first byte after '='
};

Line parse_line(std::string_view content, size_t begin)
{
    Line line;
    line.begin = begin;
    size_t nl = content.find('\n', begin);
    line.end = nl == std::string_view::npos ? content.size() : nl + 1;
    line.text_end = nl == std::string_view::npos ? content.size() : nl;
    if (line.text_end > begin && content[line.text_end - 1] == '\r')
        --line.text_end;

    // The byte order mark is skipped for parsing only; begin stays 0, so edits copy the mark
    // through. Without the skip, a header on the first line would not be seen to start with '['.
    size_t start = begin;
    if (begin == 0 && content.starts_with(utf8_bom))
        start = utf8_bom.size();
    std::string_view text = content.substr(start, line.text_end - start);
    std::string_view lead = text;
    while (!lead.empty() && is_blank(lead.front()))
        lead.remove_prefix(1);

    // A line that opens with '[' is never a key, even when it holds an '='; without a ']' it stays
    // other.
    if (lead.starts_with('[')) {
        size_t close = lead.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::header;
            line.name = trim(lead.substr(1, close - 1));
        }
        return line;
    }
    // The first '=' splits the line, so a=b=c has the name a and the value b=c.
    size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
        line.kind = LineKind::key;
        line.name = trim(text.substr(0, eq));
        line.value_begin = start + eq + 1;
    }
    return line;
}

std::vector<Line> parse_lines(std::string_view content)
{
    std::vector<Line> lines;
    size_t pos = 0;
    // Each line ends at least one byte past its start, so the loop moves on; empty content gives
    // no lines.
    while (pos < content.size()) {
        lines.push_back(parse_line(content, pos));
        pos = lines.back().end;
    }
    return lines;
}

bool is_blank_line(std::string_view content, const Line& line)
{
    return trim(content.substr(line.begin, line.text_end - line.begin)).empty();
}

// Where a section's lines are: the header's index and one past its last line.
struct SectionSpan {
    size_t header;
    size_t end;
};

std::optional<SectionSpan> find_section(const std::vector<Line>& lines, std::string_view section)
{
    // The first match ends the search, so keys in a later section of the same name are neither
    // found nor changed.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::header || !same_name(lines[i].name, section))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != LineKind::header)
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> find_key(const std::vector<Line>& lines, SectionSpan span, std::string_view key)
{
    for (size_t i = span.header + 1; i < span.end; ++i)
        if (lines[i].kind == LineKind::key && same_name(lines[i].name, key))
            return i;
    return std::nullopt;
}

std::string_view line_end_of(std::string_view content)
{
    // The first line end decides for the whole text, even when later lines differ.
    size_t nl = content.find('\n');
    if (nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r')
        return "\r\n";
    return "\n";
}

std::string set_one(std::string_view content, std::string_view section, const IniAssignment& a)
{
    const std::vector<Line> lines = parse_lines(content);
    const std::string_view eol = line_end_of(content);
    std::string out;
    out.reserve(content.size() + section.size() + a.key.size() + a.value.size() + 8);

    auto span = find_section(lines, section);
    if (!span) {
        out.append(content);
        if (!lines.empty()) {
            // A last line without a line end gets one, or the header would be glued to it. A blank
            // line then sets the section apart unless one is there already: a=1 is followed by an
            // empty line, [S] and k=v.
            if (lines.back().end == lines.back().text_end)
                out.append(eol);
            if (!is_blank_line(content, lines.back()))
                out.append(eol);
        }
        out.append("[").append(section).append("]").append(eol);
        out.append(a.key).append("=").append(a.value).append(eol);
        return out;
    }

    if (auto k = find_key(lines, *span, a.key)) {
        const Line& line = lines[*k];
        // Spaces and tabs after '=' stay, and the rest up to the line end is replaced, old quotes
        // and trailing blanks included: k = "x" set to 5 becomes k = 5.
        size_t keep = line.value_begin;
        while (keep < line.text_end && (content[keep] == ' ' || content[keep] == '\t'))
            ++keep;
        out.append(content.substr(0, keep));
        out.append(a.value);
        out.append(content.substr(line.text_end));
        return out;
    }

    // A new key goes after the section's last non-blank line, so that the
    // blank lines that part it from the next section stay where they are.
    size_t after = span->header;
    for (size_t i = span->header + 1; i < span->end; ++i)
        if (!is_blank_line(content, lines[i]))
            after = i;
    // In a section without any non-blank line below its header, this is the header itself.
    const Line& prev = lines[after];
    out.append(content.substr(0, prev.end));
    if (prev.end == prev.text_end)
        out.append(eol);
    out.append(a.key).append("=").append(a.value).append(eol);
    out.append(content.substr(prev.end));
    return out;
}

} // namespace

// The result points into content, which must stay alive and unchanged while the result is used.
std::optional<std::string_view> ini_find_value(std::string_view content, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = parse_lines(content);
    auto span = find_section(lines, section);
    if (!span)
        return std::nullopt;
    auto k = find_key(lines, *span, key);
    if (!k)
        return std::nullopt;
    const Line& line = lines[*k];
    std::string_view value = trim(content.substr(line.value_begin, line.text_end - line.value_begin));
    // Trimming came first, so blanks inside the quotes survive. The size check keeps a lone quote
    // from counting as a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string ini_set_values(std::string_view content, std::string_view section, std::span<const IniAssignment> values)
{
    std::string text(content);
    // Parsing afresh lets a later key find the section that an earlier one added. set_one
    // completes its new string before text is replaced, so its views stay valid while it runs.
    for (const IniAssignment& a : values)
        text = set_one(text, section, a);
    return text;
}

namespace {
bool plain_name(std::string_view name)
{
    // parse_line trims names, so one with outer blanks could be written but would never be matched
    // again.
    if (name.empty() || trim(name).size() != name.size())
        return false;
    for (char c : name)
        if (c == '\n' || c == '\r' || c == '\0')
            return false;
    return true;
}
} // namespace

bool ini_valid_section_name(std::string_view name)
{
    // A ']' would end the header early: [a]b] reads back as a.
    return plain_name(name) && name.find(']') == std::string_view::npos;
}

bool ini_valid_key_name(std::string_view name)
{
    // An '=' would cut the name short on reading, and a leading '[' would keep the line from being
    // read as a key.
    return plain_name(name) && name.find('=') == std::string_view::npos && !name.starts_with('[');
}

} // namespace vell
