// A wrapping row of choice chips of which exactly one is chosen. The row takes
// focus as one control: Left/Right (and Home/End) move the choice; a click on a
// chip chooses it. Chip buttons are named "chip_" + their value.
#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QPushButton;

namespace tavo {

class WrapLayout;

class ChoiceChips : public QWidget {
    Q_OBJECT
public:
    /// One chip per value, the first chosen.
    explicit ChoiceChips(const QStringList& values, QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    const QStringList& values() const { return _values; }
    QString currentValue() const { return _values.value(_current); }
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    QPushButton* chip(int index) const;

signals:
    void currentChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyleFocus();
    QStringList _values;
    std::vector<QPushButton*> _chips;
    QButtonGroup* _group;
    WrapLayout* _layout;
    int _current = 0;
};

}  // namespace tavo
