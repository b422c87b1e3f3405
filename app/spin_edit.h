#pragma once
// A spin box without limits that keeps whatever was typed (a lone "-" stays
// shown) while its value reads as 0; QSpinBox would rewrite the text.

#include <QAbstractSpinBox>

namespace vell {

class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    int32_t value() const;
    void set_value(int32_t v);
    QString text_shown() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString&) const override {}

signals:
    void focus_left();
    void key_down(int key);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace vell
