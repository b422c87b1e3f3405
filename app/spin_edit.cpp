#include "app/spin_edit.h"

#include "settings/settings.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace vell {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    lineEdit()->setText("0");
}

int32_t SpinEdit::value() const
{
    return spin_text_value(lineEdit()->text().toStdString());
}

void SpinEdit::set_value(int32_t v)
{
    lineEdit()->setText(QString::number(v));
}

QString SpinEdit::text_shown() const
{
    return lineEdit()->text();
}

void SpinEdit::stepBy(int steps)
{
    int64_t v = int64_t(value()) + steps;
    v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
    set_value(int32_t(v));
    selectAll();
}

QValidator::State SpinEdit::validate(QString& input, int&) const
{
    // Digits, signs and the decimal separator may be typed; anything else is refused.
    for (QChar c : input)
        if (!c.isDigit() && c != '-' && c != '+' && c != '.' && c != ',')
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

void SpinEdit::focusOutEvent(QFocusEvent* e)
{
    // The base class would "correct" the text; the typed text stays as it is.
    QString keep = lineEdit()->text();
    QAbstractSpinBox::focusOutEvent(e);
    if (lineEdit()->text() != keep)
        lineEdit()->setText(keep);
    emit focus_left();
}

void SpinEdit::keyPressEvent(QKeyEvent* e)
{
    emit key_down(e->key());
    QAbstractSpinBox::keyPressEvent(e);
}

} // namespace vell
