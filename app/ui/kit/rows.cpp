/*
 * Builds the list pieces declared in rows.h from plain labels and custom painting. Each row is a
 * QAbstractButton whose child labels let mouse events pass through, so the whole row takes clicks,
 * hover and focus, while paintRowBackground draws the hover, pressed and focus look behind them.
 * ListRow and SwitchRow share that painter and the Enter handling. ExpandableCard reuses a ListRow
 * as its header and swaps the chevron for an arrow. BusySpinner and BusyBar animate from a 16 ms
 * QTimer: the spinner's runs while it is shown, the bar's while it is busy.
 */
#include "ui/kit/rows.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavo {

namespace {

/// Paints the hover, pressed and focus look of a row button.
void paintRowBackground(QAbstractButton* row) {
    QPainter p(row);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by one pixel so the antialiased edge of the rounded shape stays inside the widget
    // instead of being clipped.
    path.addRoundedRect(QRectF(row->rect()).adjusted(1, 1, -1, -1), 12, 12);
    // Pressed wins over hover. A disabled row gets no hover tint, and a row that is neither down
    // nor hovered paints no fill, leaving the parent's background.
    if (row->isDown()) {
        p.fillPath(path, QColor(0xE6, 0xE5, 0xFD));
    } else if (row->underMouse() && row->isEnabled()) {
        p.fillPath(path, QColor(0xF3, 0xF3, 0xFE));
    }
    // The focus ring is drawn after any fill and on top of it, so a focused row that is also
    // hovered or pressed shows both.
    if (row->hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(row->rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
        p.setPen(theme::focusPen());
        p.drawPath(ring);
    }
}

QLabel* passiveLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so a title with angle brackets is shown as typed and not read as rich text.
    label->setTextFormat(Qt::PlainText);
    // The labels let clicks and hover through to the row button under them, so the whole row
    // reacts as one.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

bool isEnterKey(const QKeyEvent* event) {
    // Key_Enter is the keypad key, and the keypad modifier is masked out so it counts like Return.
    // Any other modifier, or an auto-repeated press from a held key, is not taken as a click.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

// --- ListRow ------------------------------------------------------------------

ListRow::ListRow(char16_t icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent),
      _row(new QHBoxLayout(this)),
      _icon(passiveLabel(this)),
      _title(passiveLabel(this)),
      _subtitle(passiveLabel(this)),
      _trailing(passiveLabel(this)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Hover is turned on so the row repaints as the pointer enters and leaves, which is what makes
    // underMouse() show in paintRowBackground.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->setContentsMargins(16, 10, 12, 10);
    _row->setSpacing(14);
    _icon->setFont(theme::iconFont(24));
    _icon->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kPrimary).name()));
    _icon->setFixedWidth(28);
    _icon->setAlignment(Qt::AlignCenter);
    setIcon(icon);
    _title->setFont(theme::font(16, 600));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kDarkText).name()));
    _title->setWordWrap(true);
    _subtitle->setFont(theme::font(14, 400));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    _subtitle->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    // _trailing still holds the label made by passiveLabel here, so the cast holds until
    // setTrailing replaces it.
    auto* chevron = static_cast<QLabel*>(_trailing);
    chevron->setFont(theme::iconFont(24));
    chevron->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    chevron->setText(icons::glyph(icons::kChevronRight));
    _row->addWidget(_icon, 0, Qt::AlignVCenter);
    _row->addLayout(texts, 1);
    _row->addWidget(_trailing, 0, Qt::AlignVCenter);
    // setTitle and setSubtitle run last, after the labels are in the layout, so an empty subtitle
    // is hidden from the start.
    setTitle(title);
    setSubtitle(subtitle);
}

void ListRow::setTitle(const QString& title) {
    // The button's own text is set too, although only the labels are painted, so
    // QAbstractButton::text() and the accessible name match the title.
    setText(title);
    _title->setText(title);
    setAccessibleName(title);
}

QString ListRow::title() const { return _title->text(); }

void ListRow::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    // An empty subtitle is hidden rather than left blank, so the row keeps no empty second line.
    _subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

QString ListRow::subtitle() const { return _subtitle->text(); }

void ListRow::setIcon(char16_t icon) {
    _icon->setText(icon ? icons::glyph(icon) : QString());
    // Hidden for 0, so the layout reserves neither the 28 px nor the spacing for it.
    _icon->setVisible(icon != 0);
}

void ListRow::setTrailing(QWidget* widget) {
    // The old trailing widget, the chevron included, is deleted and not just removed. A widget
    // passed in by an earlier call is deleted by the next one too.
    if (_trailing) {
        _row->removeWidget(_trailing);
        delete _trailing;
    }
    _trailing = widget;
    // Passing nullptr leaves the row with nothing at its end.
    if (widget) _row->addWidget(widget, 0, Qt::AlignVCenter);
}

// At least 200 by 56, even when the texts are short.
QSize ListRow::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(200, 56)); }

void ListRow::paintEvent(QPaintEvent*) { paintRowBackground(this); }

void ListRow::keyPressEvent(QKeyEvent* event) {
    // Enter and Return click the row here; Space is already handled by QAbstractButton.
    if (isEnterKey(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- SwitchRow ----------------------------------------------------------------

namespace {
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
}  // namespace

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), _title(passiveLabel(this)), _subtitle(passiveLabel(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* texts = new QVBoxLayout(this);
    // The right margin keeps the texts clear of the switch: 16 + 44 + 16 = 76 px, the track plus
    // 16 px on each side, matching where paintEvent places it.
    texts->setContentsMargins(16, 10, 16 + kTrackWidth + 16, 10);
    texts->setSpacing(2);
    _title->setFont(theme::font(16, 600));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kDarkText).name()));
    _title->setWordWrap(true);
    _subtitle->setFont(theme::font(14, 400));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    _subtitle->setWordWrap(true);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    setTitle(title);
    setSubtitle(subtitle);
}

void SwitchRow::setTitle(const QString& title) {
    setText(title);
    _title->setText(title);
    setAccessibleName(title);
}

void SwitchRow::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QSize SwitchRow::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(200, 56)); }

void SwitchRow::paintEvent(QPaintEvent*) {
    paintRowBackground(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Example: a 300 by 56 row puts the 44 by 24 track at x 240, y 16, which is 16 px from the
    // right edge.
    const QRectF track(width() - 16 - kTrackWidth, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    QColor on = theme::color(theme::kPrimary);
    QColor off(0xC8, 0xC8, 0xD4);
    // When disabled, both colours are dimmed to the same alpha, so checked and unchecked still
    // look different.
    if (!isEnabled()) {
        on.setAlpha(110);
        off.setAlpha(110);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The knob is 18 px and sits 3 px inside the track. For the track above it is at x 243 when
    // off and at 284 - 3 - 18 = 263 when on.
    const qreal knob = kTrackHeight - 6;
    const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

void SwitchRow::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- ExpandableCard --------------------------------------------------------------

ExpandableCard::ExpandableCard(const QString& title, QWidget* parent)
    : QFrame(parent),
      _header(new ListRow(0, title, {}, this)),
      _arrow(passiveLabel(nullptr)),
      _layout(new QVBoxLayout(this)) {
    setProperty("card", true);
    _layout->setContentsMargins(4, 4, 4, 4);
    _layout->setSpacing(0);
    _header->setObjectName(QStringLiteral("cardHeader"));
    _arrow->setFont(theme::iconFont(24));
    _arrow->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    _arrow->setText(icons::glyph(icons::kExpandMore));
    // The arrow replaces the header's chevron: setTrailing deletes the chevron, and the layout
    // takes over the arrow, which was made without a parent.
    _header->setTrailing(_arrow);
    _layout->addWidget(_header);
    // A click on the header, whether by mouse or by Enter and Space through ListRow, flips the
    // state.
    connect(_header, &QAbstractButton::clicked, this, [this] { setExpanded(!_expanded); });
}

void ExpandableCard::setTitle(const QString& title) { _header->setTitle(title); }

void ExpandableCard::setBody(QWidget* body) {
    // The previous body is deleted even when the new one is nullptr, which leaves the card with
    // only its header.
    delete _body;
    _body = body;
    if (!body) return;
    _layout->addWidget(body);
    // A body set while the card is closed starts hidden.
    body->setVisible(_expanded);
}

void ExpandableCard::setExpanded(bool expanded) {
    // Setting the same state again does nothing and emits nothing.
    if (expanded == _expanded) return;
    _expanded = expanded;
    if (_body) _body->setVisible(expanded);
    _arrow->setText(icons::glyph(expanded ? icons::kExpandLess : icons::kExpandMore));
    emit expandedChanged(expanded);
}

QAbstractButton* ExpandableCard::header() const { return _header; }

// --- BusySpinner -----------------------------------------------------------------

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(size, size);
    // Each 16 ms tick turns the arc by 6 degrees: 60 ticks, about a second, per turn.
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 6) % 360;
        update();
    });
}

// The timer runs only while the spinner is shown, so a hidden spinner causes no repaints.
void BusySpinner::showEvent(QShowEvent*) { _timer.start(); }

void BusySpinner::hideEvent(QHideEvent*) { _timer.stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the size but at least 2 px: 4 px for the default 40.
    const qreal pen = std::max(2.0, width() / 10.0);
    p.setPen(QPen(theme::color(theme::kPrimary), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree and count anticlockwise, so the negated, growing
    // angle turns the 270-degree arc clockwise. The rect is inset by the pen width so the round
    // caps stay inside.
    p.drawArc(QRectF(rect()).adjusted(pen, pen, -pen, -pen), -_angle * 16, 270 * 16);
}

// --- BusyBar ---------------------------------------------------------------------

BusyBar::BusyBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyBar"));
    // The bar keeps its 3 px height whether busy or not.
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 120 phases of 16 ms each: one sweep about every two seconds.
        _phase = (_phase + 1) % 120;
        update();
    });
}

void BusyBar::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    // Each change restarts the sweep from the left edge.
    _phase = 0;
    if (busy) {
        _timer.start();
    } else {
        _timer.stop();
    }
    // Repaints either way, so going idle clears the last segment drawn.
    update();
}

void BusyBar::paintEvent(QPaintEvent*) {
    // When idle it paints nothing, leaving its area transparent.
    if (!_busy) return;
    QPainter p(this);
    QColor track = theme::color(theme::kPrimaryTint);
    p.fillRect(rect(), track);
    // A segment a third of the width running from left to right.
    const int segment = std::max(40, width() / 3);
    // The segment starts fully off the left edge at phase 0 and has almost left on the right by
    // phase 119. For a 300 px bar the segment is 100, and phase 60 gives x = 400 * 60 / 120 - 100
    // = 100.
    const int x = (width() + segment) * _phase / 120 - segment;
    p.fillRect(QRect(x, 0, segment, height()), theme::color(theme::kPrimary));
}

// --- EmptyState ------------------------------------------------------------------

EmptyState::EmptyState(const QString& text, QWidget* parent)
    : QWidget(parent), _text(makeLabel(16, 500, theme::kMutedText, this)) {
    setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    _text->setObjectName(QStringLiteral("emptyText"));
    _text->setAlignment(Qt::AlignCenter);
    layout->addWidget(_text);
    setText(text);
}

void EmptyState::setText(const QString& text) { _text->setText(text); }

QString EmptyState::text() const { return _text->text(); }

}  // namespace tavo
