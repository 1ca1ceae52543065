/*
 * Builds a wrapping row of checkable chip buttons in an exclusive QButtonGroup, where the row
 * widget takes focus instead of any chip. Clicks reach setCurrentIndex through the group's
 * idClicked, and keys reach it through keyPressEvent. setCurrentIndex checks the chip, stores
 * _current, restyles the focus ring and emits currentChanged only when the index really changes.
 * Focus changes only restyle.
 */
#include "ui/kit/choice_chips.h"

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

namespace tavo {

ChoiceChips::ChoiceChips(const QStringList& values, QWidget* parent) : QWidget(parent), _values(values) {
    setFocusPolicy(Qt::StrongFocus);
    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    _layout = new WrapLayout(this, 8);
    for (int i = 0; i < _values.size(); ++i) {
        QPushButton* chip = makeButton(_values[i], theme::kChip, this);
        chip->setObjectName(QStringLiteral("chip_") + _values[i]);
        chip->setCheckable(true);
        // Chips never take focus, so the row is one tab stop, and the ring is drawn through the
        // "ringed" property instead.
        chip->setFocusPolicy(Qt::NoFocus);
        _group->addButton(chip, i);
        _layout->addWidget(chip);
        _chips.push_back(chip);
    }
    // This matches _current's starting value of 0 without emitting currentChanged, because
    // setCurrentIndex is not called.
    if (!_chips.empty()) _chips[0]->setChecked(true);
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Focusing first means hasFocus is already true when setCurrentIndex restyles, so the
        // clicked chip gets the ring.
        setFocus(Qt::MouseFocusReason);
        setCurrentIndex(id);
    });
}

void ChoiceChips::setLabels(const QStringList& labels) {
    // Surplus labels are ignored and chips without a label keep their text. invalidate lets the
    // wrap be recomputed for the new text widths.
    for (int i = 0; i < labels.size() && i < static_cast<int>(_chips.size()); ++i) _chips[i]->setText(labels[i]);
    _layout->invalidate();
}

void ChoiceChips::setCurrentIndex(int index) {
    if (index < 0 || index >= static_cast<int>(_chips.size())) return;
    _chips[index]->setChecked(true);
    // The chip is checked before this early return, so it shows as chosen even when the index is
    // unchanged.
    if (index == _current) return;
    _current = index;
    restyleFocus();
    emit currentChanged(index);
}

QPushButton* ChoiceChips::chip(int index) const {
    return index >= 0 && index < static_cast<int>(_chips.size()) ? _chips[index] : nullptr;
}

void ChoiceChips::keyPressEvent(QKeyEvent* event) {
    // With no chips, last is -1. Right gives min(-1, 1) = -1 and Home gives 0, and
    // setCurrentIndex's range check refuses both.
    const int last = static_cast<int>(_chips.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: setCurrentIndex(std::max(0, _current - 1)); return;
    case Qt::Key_Right:
    case Qt::Key_Down: setCurrentIndex(std::min(last, _current + 1)); return;
    case Qt::Key_Home: setCurrentIndex(0); return;
    case Qt::Key_End: setCurrentIndex(last); return;
    default: QWidget::keyPressEvent(event);
    }
}

void ChoiceChips::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    restyleFocus();
}

void ChoiceChips::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    restyleFocus();
}

// The chosen chip carries the focus ring while the row has focus (the
// theme's "ringed" chip: the same size, so no chip moves).
void ChoiceChips::restyleFocus() {
    for (int i = 0; i < static_cast<int>(_chips.size()); ++i) {
        const bool ring = hasFocus() && i == _current;
        // Only chips whose ring actually changed are re-polished, which makes the style sheet read
        // the new property.
        if (_chips[i]->property("ringed").toBool() == ring) continue;
        _chips[i]->setProperty("ringed", ring);
        _chips[i]->style()->unpolish(_chips[i]);
        _chips[i]->style()->polish(_chips[i]);
    }
}

}  // namespace tavo
