/*
 * Pins a rounded, primary-coloured button to the bottom right of the widget it floats over and
 * keeps it there: the constructor filters that widget's events, and each of its resizes or shows
 * calls place, which sizes the button to its size hint and sets it kMargin in from both edges.
 * setLabel places it again, since the width follows the text.
 */
#include "ui/kit/floating_button.h"

#include "ui/kit/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace tavo {

namespace {
constexpr int kMargin = 24;
constexpr int kHeight = 56;
}  // namespace

FloatingButton::FloatingButton(char16_t icon, const QString& label, QWidget* over, const QKeySequence& shortcut)
    : QPushButton(over), _icon(icon), _shortcut(shortcut) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(theme::font(16, 700));
    setLabel(label);
    if (!shortcut.isEmpty()) {
        auto* sc = new QShortcut(shortcut, over);
        // Fires while the focus is anywhere inside `over`, not only on the button.
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, [this] {
            if (isVisible() && isEnabled()) click();
        });
    }
    over->installEventFilter(this);
    place();
    raise();
}

void FloatingButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    setToolTip(_shortcut.isEmpty() ? label
                                   : label + QStringLiteral(" (") + _shortcut.toString(QKeySequence::NativeText) + ')');
    resize(sizeHint());
    place();
}

QSize FloatingButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The left pad of 20, the icon's 24, a gap of 10, the text and a right pad of 24; a 100-pixel
    // label gives 178 by 56. paintEvent draws to these same offsets.
    return {20 + 24 + 10 + fm.horizontalAdvance(text()) + 24, kHeight};
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        place();
        // Raised again so that siblings shown later do not cover it.
        raise();
    }
    return QPushButton::eventFilter(watched, event);
}

void FloatingButton::place() {
    auto* over = parentWidget();
    if (!over) return;
    const QSize size = sizeHint();
    resize(size);
    move(over->width() - size.width() - kMargin, over->height() - size.height() - kMargin);
}

void FloatingButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme::color(theme::kPrimary);
    // Disabled grey wins over the pressed and hover shades.
    if (!isEnabled()) fill = QColor(0xd9, 0xd9, 0xe3);
    else if (isDown()) fill = fill.darker(115);
    else if (underMouse()) fill = fill.lighter(108);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 16, 16);
    p.fillPath(path, fill);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
        p.setPen(theme::focusPen());
        p.drawPath(ring);
    }
    p.setPen(Qt::white);
    p.setFont(theme::iconFont(24));
    const QRect iconRect(20, 0, 24, height());
    p.drawText(iconRect, Qt::AlignCenter, QString(QChar(_icon)));
    p.setFont(font());
    p.drawText(QRect(20 + 24 + 10, 0, width() - 54, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tavo
