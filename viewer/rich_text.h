#pragma once
// Plain text in the rich text view: one font for the whole text.

#include <QFont>
#include <QString>
#include <QStringList>
#include <string_view>

class QTextDocument;

namespace vell {

// The RTF document whose font and size plain text takes: Arial Unicode MS at
// 24 half-points, with one placeholder character.
inline constexpr std::string_view font_prelude = "{\\rtf\\deff0{\\fonttbl{\\f0 Arial Unicode MS;}}\\fs24 ?}";

inline constexpr const char* rich_font_family = "Arial Unicode MS";
inline constexpr int rich_font_points = 12;

// rich_font_family when installed holds it (names compared without case),
// else sans_serif.
QString pick_rich_family(const QStringList& installed, const QString& sans_serif);

// The font for plain text in the rich text view, from the installed fonts.
// Asks the font database, so it needs a QGuiApplication.
QFont rich_text_font();

// Qt drops a block's shaped glyphs once it is laid out, and shapes the line
// again for the cursor and for every paint: for a line of a million
// characters that was half the time it took to show. Long blocks (those shown
// unwrapped) keep them. Call inside an edit block, before the layout.
void keep_long_blocks_shaped(QTextDocument& doc);

// Replaces the document's content with text in font. CR LF and lone CR end
// paragraphs like LF; the text is inserted in one piece.
void fill_plain_text(std::u16string_view text, QTextDocument& doc, const QFont& font);

} // namespace vell
