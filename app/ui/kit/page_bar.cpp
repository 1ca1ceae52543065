/*
 * Builds the bar on top of a full page as one horizontal row: the back arrow, then a title that
 * takes the spare width, then actions appended at the right end in the order they are added. The
 * arrow and icon actions come from makeIconButton, a 44 by 44 button that draws one glyph of the
 * icon font. A click on the arrow only emits backRequested, so the owner decides what back means.
 */
#include "ui/kit/page_bar.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tavo {

QPushButton* makeIconButton(char16_t icon, const QString& toolTip, QWidget* parent) {
    auto* button = new QPushButton(icons::glyph(icon), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The face is only a glyph, so the tooltip also serves as the accessible name.
    button->setAccessibleName(toolTip);
    theme::setVariant(button, theme::kText);
    button->setFixedSize(44, 44);
    button->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 24px; color: %1;"
                                         " padding: 0; min-width: 44px; }")
                              .arg(QColor(theme::kDarkText).name()));
    return button;
}

PageBar::PageBar(QWidget* parent)
    : QWidget(parent),
      _row(new QHBoxLayout(this)),
      _back(makeIconButton(icons::kArrowBack, {}, this)),
      _title(makeLabel(20, 800, theme::kDarkText, this)) {
    setObjectName(QStringLiteral("pageBar"));
    // A plain QWidget subclass paints no stylesheet background or border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names the class with its namespace, written as tavo--PageBar.
    setStyleSheet(QStringLiteral("tavo--PageBar { background: white; border-bottom: 1px solid %1; }")
                      .arg(QColor(theme::kLine).name()));
    setMinimumHeight(60);
    _row->setContentsMargins(8, 8, 12, 8);
    _row->setSpacing(4);
    _back->setObjectName(QStringLiteral("back"));
    // A click on the arrow leaves the keyboard where the cashier works, so
    // "Stay" on the page's leave question gives it back there; Tab still reaches it.
    _back->setFocusPolicy(Qt::TabFocus);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setWordWrap(false);
    // With an Ignored width the label asks for no room of its own, so it gets only what the arrow
    // and the actions leave.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long title is cut, never the actions
    _row->addWidget(_back);
    _row->addSpacing(4);
    // Stretch 1 gives the title all leftover width, which pushes every action added later to the
    // right end.
    _row->addWidget(_title, 1);
    connect(_back, &QPushButton::clicked, this, &PageBar::backRequested);
}

void PageBar::setTitle(const QString& title) { _title->setText(title); }

QString PageBar::title() const { return _title->text(); }

QAbstractButton* PageBar::addAction(char16_t icon, const QString& toolTip, const QString& objectName) {
    QPushButton* button = makeIconButton(icon, toolTip, this);
    button->setObjectName(objectName);
    _row->addWidget(button);
    return button;
}

QPushButton* PageBar::addTextAction(const QString& text, const QString& objectName) {
    QPushButton* button = makeButton(text, theme::kText, this);
    button->setObjectName(objectName);
    _row->addWidget(button);
    return button;
}

void PageBar::setBackVisible(bool visible) { _back->setVisible(visible); }

// Updates the accessible name together with the tooltip, as makeIconButton does.
void PageBar::setBackToolTip(const QString& toolTip) {
    _back->setToolTip(toolTip);
    _back->setAccessibleName(toolTip);
}

QAbstractButton* PageBar::backButton() const { return _back; }

}  // namespace tavo
