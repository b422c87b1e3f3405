/*
 * Chooses the font for plain text and loads such text into a QTextDocument in one insert.
 * fill_plain_text does the loading and calls keep_long_blocks_shaped between the insert and the
 * end of the edit block, when the blocks exist but are not yet laid out.
 */
#include "viewer/rich_text.h"

#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "viewer/view_text.h"

namespace vell {

QString pick_rich_family(const QStringList& installed, const QString& sans_serif)
{
    const QString wanted = QString::fromLatin1(rich_font_family);
    // Returns the installed spelling, not the wanted one.
    for (const QString& family : installed)
        if (family.compare(wanted, Qt::CaseInsensitive) == 0)
            return family;
    return sans_serif;
}

QFont rich_text_font()
{
    QFont sans;
    // defaultFamily answers for the style hint, so the hint has to be set first.
    sans.setStyleHint(QFont::SansSerif);
    QFont font(pick_rich_family(QFontDatabase::families(), sans.defaultFamily()));
    font.setPointSize(rich_font_points);
    return font;
}

void keep_long_blocks_shaped(QTextDocument& doc)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.length() > view_limits{}.wrap)
            b.layout()->setCacheEnabled(true);
}

void fill_plain_text(std::u16string_view text, QTextDocument& doc, const QFont& font)
{
    const bool undo = doc.isUndoRedoEnabled();
    // Keeps the insert off the undo stack, which would otherwise hold on to the text; this also
    // drops any earlier history.
    doc.setUndoRedoEnabled(false);
    doc.clear();
    QTextCharFormat format;
    format.setFont(font);
    QTextCursor cursor(&doc);
    // Inside an edit block the cursor does not lay the text out after the insert.
    cursor.beginEditBlock();
    cursor.insertText(QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())), format);
    keep_long_blocks_shaped(doc);
    cursor.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}

} // namespace vell
