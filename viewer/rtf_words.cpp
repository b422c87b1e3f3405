/*
 * Maps control word names to ids, and some ids on to single characters. The name table is written
 * by topic but sorted during compilation, so a lookup is a binary search with no setup at run time
 * and no state that changes. Several names may share one id, which folds variants together before
 * the reader sees them. Named characters take two steps: the name "emdash" gives word::emdash from
 * lookup, and special_char turns that into U+2014.
 */
#include "viewer/rtf_words.h"

#include <algorithm>
#include <array>

namespace vell::rtf {

namespace {

// One row of the table. The name views a string literal, which lives as long as the program, so
// nothing here owns or frees memory.
struct word_entry {
    std::string_view name;
    word id;
};

// Built by a lambda that runs at compile time, because the rows must be sorted before the array
// becomes constant.
constexpr auto words = [] {
    // std::to_array takes the size from the rows, so a new row needs no count changed and may
    // stand anywhere in the list. Names match exactly, including case, as in "mmathPr". Rows that
    // share an id can't be told apart later: "sect" and "page" both act as a plain paragraph end,
    // and "uldb" as an ordinary underline.
    auto table = std::to_array<word_entry>({
        // Destinations skipped whole: document data that is not text to show.
        {"aftncn", word::skip_dest},
        {"aftnsep", word::skip_dest},
        {"aftnsepc", word::skip_dest},
        {"annotation", word::skip_dest},
        {"atnauthor", word::skip_dest},
        {"atndate", word::skip_dest},
        {"atnid", word::skip_dest},
        {"author", word::skip_dest},
        {"background", word::skip_dest},
        {"bkmkend", word::skip_dest},
        {"bkmkstart", word::skip_dest},
        {"buptim", word::skip_dest},
        {"category", word::skip_dest},
        {"colorschememapping", word::skip_dest},
        {"comment", word::skip_dest},
        {"company", word::skip_dest},
        {"creatim", word::skip_dest},
        {"datafield", word::skip_dest},
        {"datastore", word::skip_dest},
        {"defchp", word::skip_dest},
        {"defpap", word::skip_dest},
        {"do", word::skip_dest},
        {"doccomm", word::skip_dest},
        {"docvar", word::skip_dest},
        {"falt", word::skip_dest},
        {"fchars", word::skip_dest},
        {"filetbl", word::skip_dest},
        {"fldinst", word::skip_dest},
        {"fontemb", word::skip_dest},
        {"fontfile", word::skip_dest},
        {"footer", word::skip_dest},
        {"footerf", word::skip_dest},
        {"footerl", word::skip_dest},
        {"footerr", word::skip_dest},
        {"footnote", word::skip_dest},
        {"formfield", word::skip_dest},
        {"ftncn", word::skip_dest},
        {"ftnsep", word::skip_dest},
        {"ftnsepc", word::skip_dest},
        {"generator", word::skip_dest},
        {"header", word::skip_dest},
        {"headerf", word::skip_dest},
        {"headerl", word::skip_dest},
        {"headerr", word::skip_dest},
        {"hlinkbase", word::skip_dest},
        {"info", word::skip_dest},
        {"keywords", word::skip_dest},
        {"latentstyles", word::skip_dest},
        {"lchars", word::skip_dest},
        {"listoverridetable", word::skip_dest},
        {"listpicture", word::skip_dest},
        {"listtable", word::skip_dest},
        {"manager", word::skip_dest},
        {"mmathPr", word::skip_dest},
        {"nonshppict", word::skip_dest},
        {"objclass", word::skip_dest},
        {"objdata", word::skip_dest},
        {"objname", word::skip_dest},
        {"operator", word::skip_dest},
        {"panose", word::skip_dest},
        {"passwordhash", word::skip_dest},
        {"pgdsctbl", word::skip_dest},
        {"pict", word::skip_dest},
        {"pn", word::skip_dest},
        {"printim", word::skip_dest},
        {"private", word::skip_dest},
        {"protusertbl", word::skip_dest},
        {"revtbl", word::skip_dest},
        {"revtim", word::skip_dest},
        {"rsidtbl", word::skip_dest},
        {"shpinst", word::skip_dest},
        {"stylesheet", word::skip_dest},
        {"subject", word::skip_dest},
        {"tc", word::skip_dest},
        {"template", word::skip_dest},
        {"themedata", word::skip_dest},
        {"title", word::skip_dest},
        {"txe", word::skip_dest},
        {"userprops", word::skip_dest},
        {"wgrffmtfilter", word::skip_dest},
        {"xe", word::skip_dest},
        {"xmlnstbl", word::skip_dest},

        {"fonttbl", word::fonttbl},
        {"colortbl", word::colortbl},
        {"upr", word::upr},
        {"ud", word::ud},

        {"par", word::par},
        {"sect", word::par},
        {"page", word::par},
        {"line", word::line},
        {"tab", word::tab},
        {"cell", word::cell},
        {"nestcell", word::cell},
        {"row", word::row},
        {"nestrow", word::row},

        {"plain", word::plain},
        {"b", word::b},
        {"i", word::i},
        {"ul", word::ul},
        {"uld", word::ul},
        {"uldash", word::ul},
        {"uldashd", word::ul},
        {"uldashdd", word::ul},
        {"uldb", word::ul},
        {"ulhwave", word::ul},
        {"ulldash", word::ul},
        {"ulth", word::ul},
        {"ulthd", word::ul},
        {"ulthdash", word::ul},
        {"ulw", word::ul},
        {"ulwave", word::ul},
        {"ulnone", word::ulnone},
        {"strike", word::strike},
        {"striked", word::strike},
        {"v", word::v},
        {"super", word::super},
        {"up", word::super},
        {"sub", word::sub},
        {"dn", word::sub},
        {"nosupersub", word::nosupersub},
        {"f", word::f},
        {"fs", word::fs},
        {"cf", word::cf},
        {"cb", word::cb},
        {"chcbpat", word::cb},
        {"highlight", word::highlight},

        {"u", word::u},
        {"uc", word::uc},
        {"bin", word::bin},
        {"ansi", word::ansi},
        {"ansicpg", word::ansicpg},
        {"mac", word::mac},
        {"pc", word::pc},
        {"pca", word::pca},
        {"deff", word::deff},
        {"fcharset", word::fcharset},
        {"cpg", word::cpg},
        {"red", word::red},
        {"green", word::green},
        {"blue", word::blue},

        {"emdash", word::emdash},
        {"endash", word::endash},
        {"bullet", word::bullet},
        {"lquote", word::lquote},
        {"rquote", word::rquote},
        {"ldblquote", word::ldblquote},
        {"rdblquote", word::rdblquote},
        {"emspace", word::emspace},
        {"enspace", word::enspace},
        {"qmspace", word::qmspace},
        {"zwj", word::zwj},
        {"zwnj", word::zwnj},
        {"zwbo", word::zwbo},
        {"ltrmark", word::ltrmark},
        {"rtlmark", word::rtlmark},
    });
    // lookup's binary search relies on this order, so both must compare names the same way. The
    // comparison is by character code, which puts capitals before small letters.
    std::sort(table.begin(), table.end(), [](const word_entry& a, const word_entry& b) { return a.name < b.name; });
    return table;
}();

// Equal names are neighbours only because the table is sorted, so checking adjacent pairs finds
// every duplicate. Without this check, a name listed twice with different ids would compile, and
// which id won would depend on how the sort placed the two rows.
static_assert(std::adjacent_find(words.begin(), words.end(),
                                 [](const word_entry& a, const word_entry& b) { return a.name == b.name; }) ==
                  words.end(),
              "each control word once");

} // namespace

word lookup(std::string_view name)
{
    // Finds the first row whose name is not less than the one sought, which need not be a match:
    // "cel" lands on "cell", and an empty name on the first row.
    auto it = std::lower_bound(words.begin(), words.end(), name,
                               [](const word_entry& e, std::string_view n) { return e.name < n; });
    // The end test must come first, as a name past the last row, such as "zz", leaves nothing to
    // dereference. The equality test then turns a near miss like "cel" into unknown.
    return it != words.end() && it->name == name ? it->id : word::unknown;
}

// Each result is one UTF-16 unit, so no surrogate pairs arise. A new named character needs an
// enumerator, a table row and a case here; without the case it falls to the default and gives 0.
char16_t special_char(word w)
{
    switch (w) {
    case word::emdash: return 0x2014;
    case word::endash: return 0x2013;
    case word::bullet: return 0x2022;
    case word::lquote: return 0x2018;
    case word::rquote: return 0x2019;
    case word::ldblquote: return 0x201C;
    case word::rdblquote: return 0x201D;
    // These three spaces have fixed widths of one em, half an em and a quarter of an em, so they
    // are kept distinct from an ordinary space.
    case word::emspace: return 0x2003;
    case word::enspace: return 0x2002;
    case word::qmspace: return 0x2005;
    // From here on the characters have no width of their own, but they still affect how
    // neighbouring letters join, where a line may break and which way text runs.
    case word::zwj: return 0x200D;
    case word::zwnj: return 0x200C;
    case word::zwbo: return 0x200B;
    case word::ltrmark: return 0x200E;
    case word::rtlmark: return 0x200F;
    default: return 0;
    }
}

} // namespace vell::rtf
