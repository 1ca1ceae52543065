/*
 * Builds the shared widgets that pages put together: money labels and big tile buttons painted
 * from the theme, info banners with an optional action, line edits with a drawn prefix or suffix
 * and an error line, a centring, scrolling page body and a wrapping layout. A window gets at most
 * one toast bar, a direct child named "toast" that is created on first use and reused after that.
 * The bar places itself over no control and hides on a timer. confirm() turns ask() into a yes/no
 * future. The field readers turn typed text into a FieldValue, and they report keys that a refused
 * scan left behind as marked before any parsing.
 */
#include "ui/kit/widgets.h"

#include "domain/money.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/guarded.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/question.h"
#include "ui/kit/theme.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QAction>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tavo {

// --- MoneyText ----------------------------------------------------------------

MoneyText::MoneyText(std::int64_t kobo, int pixelSize, std::optional<QColor> color, int weight, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(theme::font(pixelSize, weight));
    // _color must be stored before setAmount runs, because setAmount reads it to choose the shown
    // colour.
    _color = color;
    setAmount(kobo);
}

void MoneyText::setAmount(std::int64_t kobo) {
    _kobo = kobo;
    setText(figureText(kobo, _fixText));
    // A figure that needs a fix is no good news, whatever the colour asked for.
    const bool held = !withinBound(Bound::total, kobo);
    const std::optional<QColor> shown = held ? std::optional<QColor>(QColor::fromRgba(theme::kError)) : _color;
    // With no colour to show, the style sheet is cleared so the label uses its inherited text
    // colour. HexArgb keeps any alpha of the caller's colour.
    setStyleSheet(shown ? QStringLiteral("color: %1;").arg(shown->name(QColor::HexArgb)) : QString());
}

void MoneyText::setFixText(const QString& text) {
    _fixText = text;
    // Re-runs setAmount with the stored amount, so the shown text picks up the new fix text
    // straight away.
    setAmount(_kobo);
}

// --- BigButton ----------------------------------------------------------------

BigButton::BigButton(char16_t icon, const QString& label, bool primary, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _primary(primary) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The minimum is smaller than the 200x150 size hint, so a grid of tiles can shrink before it
    // has to scroll.
    setMinimumSize(140, 120);
}

void BigButton::setLabel(const QString& label) {
    setText(label);
    // paintEvent draws the label itself, so a text change needs an explicit repaint.
    update();
}

void BigButton::setFixText(const QString& text) {
    _fixText = text;
    update();
}

QString BigButton::amountText() const { return _amount ? figureText(*_amount, _fixText) : QString(); }

void BigButton::setAmount(std::optional<std::int64_t> kobo) {
    _amount = kobo;
    update();
}

QSize BigButton::sizeHint() const { return {200, 150}; }

void BigButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px antialiased outline inside the widget's rect instead of
    // clipping it at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 20, 20);
    if (_primary) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, theme::color(theme::kPrimary));
        gradient.setColorAt(1, theme::color(theme::kGradientEnd));
        p.fillPath(path, gradient);
    } else {
        p.fillPath(path, theme::color(theme::kSurface));
        p.setPen(QPen(theme::color(theme::kLine), 1));
        p.drawPath(path);
    }
    // A pressed tile is darkened by a translucent black wash drawn over whichever fill was used,
    // so the primary gradient and the plain surface both show the press.
    if (isDown()) p.fillPath(path, QColor(0, 0, 0, 24));
    if (hasFocus()) {
        QPainterPath ring;
        // The ring is inset by half of the 3 px focus pen, so its whole stroke stays inside the
        // widget.
        ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 20, 20);
        p.setPen(theme::focusPen());
        p.drawPath(ring);
    }

    const QColor iconColor = _primary ? Qt::white : theme::color(theme::kPrimary);
    const QColor labelColor = _primary ? Qt::white : theme::color(theme::kDarkText);
    const QFont labelFont = theme::font(19, 800);
    const QFontMetrics labelMetrics(labelFont);
    // The 24 px leaves 12 px on each side, matching the x of 12 used when the label and the amount
    // are drawn.
    const int inner = width() - 24;
    const QRect labelBox =
        labelMetrics.boundingRect(QRect(0, 0, inner, 1000), Qt::AlignHCenter | Qt::TextWordWrap, text());
    QFont amountFont = theme::font(18, 700);
    int amountHeight = 0;
    QString amountText;
    if (_amount) {
        amountText = this->amountText();
        // Shrinks the amount font one pixel at a time until the text fits the inner width,
        // stopping at 8 px. For example, a 200 px tile has an inner width of 176, so a figure that
        // is 230 px wide at 18 px steps down until it fits or reaches 8 px.
        for (int size = 18; size > 8 && QFontMetrics(amountFont).horizontalAdvance(amountText) > inner; --size) {
            amountFont.setPixelSize(size - 1);
        }
        // The extra 4 px is the gap above the amount, which matches the y + 4 used when it is
        // drawn.
        amountHeight = QFontMetrics(amountFont).height() + 4;
    }
    const int iconSize = 44;
    const int total = iconSize + 8 + labelBox.height() + amountHeight;
    int y = (height() - total) / 2;

    p.setFont(theme::iconFont(iconSize));
    p.setPen(iconColor);
    p.drawText(QRect(0, y, width(), iconSize), Qt::AlignCenter, icons::glyph(_icon));
    y += iconSize + 8;
    p.setFont(labelFont);
    p.setPen(labelColor);
    p.drawText(QRect(12, y, inner, labelBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, text());
    y += labelBox.height();
    if (_amount) {
        p.setFont(amountFont);
        p.drawText(QRect(12, y + 4, inner, amountHeight), Qt::AlignHCenter | Qt::AlignTop, amountText);
    }
}

// --- InfoBanner ---------------------------------------------------------------

namespace {

struct BannerLook {
    QRgb background;
    QRgb foreground;
    char16_t icon;
};

// Each kind maps to its own background, foreground and icon. info, and any value not listed in the
// switch, fall through to the last return.
BannerLook lookOf(BannerKind kind) {
    switch (kind) {
    case BannerKind::ok: return {0xFFE7F5EC, 0xFF15803D, icons::kCheckCircle};
    case BannerKind::warning: return {0xFFFEF6E4, 0xFF8A5A00, icons::kInfo};
    case BannerKind::problem: return {0xFFFDEEEE, 0xFF9B1C1C, icons::kError};
    case BannerKind::info: break;
    }
    return {0xFFEEEDFE, 0xFF3D3BF3, icons::kInfoOutline};
}

}  // namespace

InfoBanner::InfoBanner(const QString& text, BannerKind kind, const QString& actionLabel, std::function<void()> action,
                       QWidget* parent)
    : QFrame(parent), _kind(kind), _icon(new QLabel(this)), _text(new QLabel(this)), _button(new QPushButton(this)) {
    setObjectName(QStringLiteral("infoBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(10);
    // The icon label only shows a glyph in the icon font. Its colour comes from the QLabel rule
    // set by restyle.
    _icon->setFont(theme::iconFont(22));
    _icon->setText(icons::glyph(lookOf(kind).icon));
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setFont(theme::font(15, 600));
    _text->setText(text);
    // The icon and the text share their first line: the text starts at the top
    // of its label, level with the icon, however tall the action makes the row.
    _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lowers the text by 2 px so that its first line sits level with the taller icon glyph.
    _text->setContentsMargins(0, 2, 0, 0);  // the icon's line (22 px) is taller than the text's
    auto* content = new QHBoxLayout;
    content->setSpacing(10);
    content->addWidget(_icon, 0, Qt::AlignTop);
    content->addWidget(_text, 1);
    layout->addLayout(content, 1);
    layout->addWidget(_button, 0, Qt::AlignVCenter);
    // The owner's action runs guarded for the page the banner is on; a copy, so
    // that the action may replace itself (setAction) while it runs.
    connect(_button, &QPushButton::clicked, this, [this] {
        if (const std::function<void()> action = _action) guarded(this, action);
    });
    // An empty actionLabel hides the button through setAction. restyle then applies the kind's
    // colours to the frame, the labels and the button.
    setAction(actionLabel, std::move(action));
    restyle();
}

void InfoBanner::setText(const QString& text) { _text->setText(text); }

QString InfoBanner::text() const { return _text->text(); }

void InfoBanner::setKind(BannerKind kind) {
    _kind = kind;
    _icon->setText(icons::glyph(lookOf(kind).icon));
    // Both the glyph and the style sheet depend on the kind, so both are refreshed together.
    restyle();
}

void InfoBanner::setAction(const QString& label, std::function<void()> action) {
    _action = std::move(action);
    _button->setText(label);
    // Whether the button shows depends only on the label. An action without a label is stored but
    // cannot be reached.
    _button->setVisible(!label.isEmpty());
}

void InfoBanner::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets the ring by half its pen width so the whole stroke is drawn inside the frame. The 12
    // px radius matches the banner's border-radius.
    const qreal inset = theme::kFocusRingWidth / 2.0;
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
    p.setPen(theme::focusPen());
    p.drawPath(ring);
}

// Callers get null while no label is set, which matches the button being hidden.
QPushButton* InfoBanner::actionButton() const { return _button->text().isEmpty() ? nullptr : _button; }

void InfoBanner::restyle() {
    const BannerLook look = lookOf(_kind);
    const QString fg = QColor(look.foreground).name();
    // Qt style sheets write a namespaced class with "--" in place of "::". %2 colours both the
    // labels and the button text. The focus rule adds a 3 px border and takes 3 px off each
    // padding (6/10 down to 3/7), so the button keeps its size when focused.
    setStyleSheet(QStringLiteral("tavo--InfoBanner { background: %1; border-radius: 12px; }"
                                 "QLabel { color: %2; }"
                                 "QPushButton { background: transparent; color: %2; border: none; font-size: 15px;"
                                 " font-weight: 700; padding: 6px 10px; border-radius: 10px; }"
                                 "QPushButton:hover { background: rgba(0, 0, 0, 0.06); }"
                                 "QPushButton:focus { border: 3px solid %3; padding: 3px 7px; }")
                      .arg(QColor(look.background).name(), fg, QColor(theme::kFocusRing).name()));
}

// --- Fields -------------------------------------------------------------------

QValidator::State CharFilter::validate(QString& input, int& pos) const {
    // Drops every character that is not in _allowed, and moves the cursor back once for each
    // dropped character before it. For example, with digits allowed, "1a2" with pos 3 becomes "12"
    // with pos 2. The result is always Acceptable, because the filtered text itself is the answer.
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        if (_allowed.contains(input.at(i))) {
            kept.append(input.at(i));
        } else if (i < pos) {
            --newPos;
        }
    }
    input = kept;
    pos = newPos;
    return Acceptable;
}

AffixLineEdit::AffixLineEdit(QWidget* parent) : QLineEdit(parent) {}

void AffixLineEdit::setPrefix(const QString& prefix) {
    _prefix = prefix;
    updateMargins();
}

void AffixLineEdit::setSuffix(const QString& suffix) {
    _suffix = suffix;
    updateMargins();
}

void AffixLineEdit::updateMargins() {
    const QFontMetrics metrics(font());
    // The prefix and suffix are painted, not typed, so they are reserved as text margins and typed
    // text never runs under them. The suffix gets 8 px more as a gap. Widths are measured with the
    // font set at the time of the call.
    setTextMargins(_prefix.isEmpty() ? 0 : metrics.horizontalAdvance(_prefix), 0,
                   _suffix.isEmpty() ? 0 : metrics.horizontalAdvance(_suffix) + 8, 0);
    update();
}

void AffixLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (_prefix.isEmpty() && _suffix.isEmpty()) return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The affixes are drawn inside the style's contents rect, in the margins that updateMargins
    // reserved. The prefix sits at the rect's left edge and the suffix ends at its right edge.
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    QPainter p(this);
    p.setFont(font());
    p.setPen(theme::color(theme::kMutedText));
    if (!_prefix.isEmpty()) {
        p.drawText(QRect(area.left(), area.top(), margins.left(), area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _prefix);
    }
    if (!_suffix.isEmpty()) {
        // QRect::right() is inclusive, so the +1 makes the suffix box end exactly at the contents'
        // right edge.
        p.drawText(QRect(area.right() - margins.right() + 1, area.top(), margins.right(), area.height()),
                   Qt::AlignVCenter | Qt::AlignRight, _suffix);
    }
}

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent), _label(new QLabel(label, this)), _edit(new AffixLineEdit(this)), _error(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    _label->setProperty("role", QStringLiteral("fieldLabel"));
    _label->setTextFormat(Qt::PlainText);
    // The label's mnemonic moves focus to the edit.
    _label->setBuddy(_edit);
    _label->setVisible(!label.isEmpty());
    layout->addWidget(_label);
    layout->addWidget(_edit);
    _error->setObjectName(QStringLiteral("fieldError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setFont(theme::font(14, 500));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kError).name()));
    // The error line stays hidden until setError receives a non-empty message.
    _error->hide();
    layout->addWidget(_error);
    // Focusing the field, by Tab or by setFocus, focuses its edit.
    setFocusProxy(_edit);
}

void TextField::setError(const QString& message) {
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    // The style sheet reads the "error" property. Qt does not re-match selectors when a dynamic
    // property changes, so the edit is unpolished and polished again to apply the new look.
    _edit->setProperty("error", !message.isEmpty());
    _edit->style()->unpolish(_edit);
    _edit->style()->polish(_edit);
    _edit->update();
}

QString TextField::error() const { return _error->text(); }

void TextField::setLabel(const QString& label) {
    _label->setText(label);
    _label->setVisible(!label.isEmpty());
    // Keeps the accessible name in step with the visible label, including when the label is empty.
    _edit->setAccessibleName(label);
}

QString TextField::label() const { return _label->text(); }

MoneyField::MoneyField(const QString& label, bool autofocus, QWidget* parent) : TextField(label, parent) {
    lineEdit()->setPrefix(QStringLiteral("₦ "));
    lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    setFieldTakes(lineEdit(), FieldTakes::amount);
    // Focus is deferred to the next pass of the event loop, after the field has been placed in its
    // window. The timer's context is the edit, so the call is dropped if the edit is deleted
    // first.
    if (autofocus) QTimer::singleShot(0, lineEdit(), [edit = lineEdit()] { edit->setFocus(); });
}

QtyField::QtyField(const QString& label, const QString& unit, QWidget* parent) : TextField(label, parent) {
    lineEdit()->setSuffix(unit);
    lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    setFieldTakes(lineEdit(), FieldTakes::amount);
}

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
    setCursor(Qt::PointingHandCursor);
    // A styled delegate lets the theme give the open list's rows their height
    // (room for accents such as "Yorùbá") and their highlight.
    setItemDelegate(new QStyledItemDelegate(this));
}

void DropDown::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setFont(theme::iconFont(24));
    p.setPen(theme::color(theme::kMutedText));
    // Paints the expand glyph over the combo in a 32 px box that ends 8 px from the right edge.
    p.drawText(QRect(width() - 40, 0, 32, height()), Qt::AlignCenter, icons::glyph(icons::kExpandMore));
}

// --- Headings, rows, page body ---------------------------------------------------

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(theme::font(18, 800));
    setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kDarkText).name()));
    // The 18 px above and 6 px below space a title further from the section before it than from
    // its own content.
    setContentsMargins(0, 18, 0, 6);
}

KV::KV(const QString& label, QWidget* value, QWidget* parent)
    : QWidget(parent), _label(new QLabel(label, this)), _value(value) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    _label->setTextFormat(Qt::PlainText);
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    layout->addWidget(_label, 1);
    // The label's stretch of 1 takes the spare width, which pushes the value to the right edge.
    // Adding the value to the layout makes this row its parent.
    layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
}

PageBody::PageBody(QWidget* content, int maxWidth, bool centreVertically, QWidget* parent)
    : QWidget(parent), _content(content) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame shows no focus: Tab goes to the controls inside, and the frame
    // scrolls to the one that takes it.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget;
    auto* columns = new QHBoxLayout(inner);
    columns->setContentsMargins(16, 16, 16, 16);
    auto* rows = new QVBoxLayout;
    if (centreVertically) rows->addStretch(1);
    rows->addWidget(content);
    // Without centring there is no top stretch, and the bottom stretch of 100 takes all spare
    // height, which keeps the content at the top. With centring, equal stretches of 1 split it
    // above and below.
    rows->addStretch(centreVertically ? 1 : 100);
    content->setMaximumWidth(maxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columns->addStretch(1);
    // The stretch of 1000 against side stretches of 1 gives the column almost all the width. Once
    // content reaches maxWidth, the equal side stretches share the rest, which centres it.
    columns->addLayout(rows, 1000);
    columns->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

WrapLayout::WrapLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

// Measures the height for a width by running the arrangement without moving any item.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    // Each item can end up on a row of its own, so the minimum is the largest single item's
    // minimum plus the margins.
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Lays items out in rows from left to right and starts a new row when the next item's size hint
// would pass the width. The return value is the total height including both margins. With apply
// false it only measures.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int index = 0;
    while (index < _items.size()) {
        // Take as many items as fit in this row (at least one), then centre them.
        int rowWidth = 0;
        int rowHeight = 0;
        int end = index;
        while (end < _items.size()) {
            // Hidden items take no space and never end a row.
            if (_items.at(end)->isEmpty()) {
                ++end;
                continue;
            }
            const QSize hint = _items.at(end)->sizeHint();
            const int widthWith = rowWidth == 0 ? hint.width() : rowWidth + _gap + hint.width();
            // The first visible item always goes on a row, even if it is wider than the area. For
            // example, at width 300 with a gap of 8 and items 120 wide, the rows hold 120 and then
            // 248, and the third item would make 376, so it starts a new row.
            if (rowWidth > 0 && widthWith > area.width()) break;
            rowWidth = widthWith;
            rowHeight = std::max(rowHeight, hint.height());
            ++end;
        }
        if (apply) {
            // Centred, unless the layout is aligned left.
            int x = area.x() + ((alignment() & Qt::AlignLeft) ? 0 : std::max(0, (area.width() - rowWidth) / 2));
            for (int i = index; i < end; ++i) {
                QLayoutItem* item = _items.at(i);
                if (item->isEmpty()) continue;
                const QSize hint = item->sizeHint();
                // Each item is centred vertically within the row's tallest item, and its width is
                // capped at the area so a single oversized item cannot overflow.
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2),
                                        QSize(std::min(hint.width(), area.width()), hint.height())));
                x += hint.width() + _gap;
            }
        }
        index = end;
        // A row of only hidden items adds no height.
        if (rowHeight > 0) y += rowHeight + _gap;
    }
    // Removes the gap added after the last row, but only if at least one row was placed.
    if (y > area.y()) y -= _gap;
    const QMargins m = contentsMargins();
    // y already includes the top margin, because area.y() does. Adding the bottom margin gives the
    // full height from the rect's top.
    return y - rect.y() + m.bottom();
}

BrandLogo::BrandLogo(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void BrandLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal size = width();
    QPainterPath path;
    // The radius scales with the size at 22/84. For example, 84 px gives 22 and 42 px gives 11.
    path.addRoundedRect(QRectF(0, 0, size, size), size * 22 / 84, size * 22 / 84);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, theme::color(theme::kPrimary));
    gradient.setColorAt(1, theme::color(theme::kGradientEnd));
    p.fillPath(path, gradient);
    p.setPen(Qt::white);
    // The letter scales at 44/84 of the size, so an 84 px logo draws it at 44 px.
    p.setFont(theme::font(qRound(size * 44 / 84), 900));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("T"));
}

QLabel* makeLabel(int pixelSize, int weight, QRgb color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(theme::font(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(color).name()));
    return label;
}

QPushButton* makeButton(const QString& text, const char* variant, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // setVariant sets the "variant" property the style sheet matches on and refreshes the style.
    theme::setVariant(button, variant);
    return button;
}

QHBoxLayout* answerRow(QPushButton* safe, QPushButton* main) {
    // The theme draws a text button marked as an answer at the filled button's height.
    safe->setProperty("answer", true);
    auto* row = new QHBoxLayout;
    // The stretch pushes both buttons to the right, with the safe answer before the main one.
    row->addStretch(1);
    row->addWidget(safe);
    row->addWidget(main);
    return row;
}

// --- Menus --------------------------------------------------------------------

void popUpMenu(QMenu* menu, QWidget* anchor, QRect area) {
    // Polishing first applies the style sheet, so sizeHint reflects the menu's real size.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    const QWidget* window = anchor->window();
    // The anchor's window in global coordinates is the box the menu is kept inside.
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    // An empty area means the whole anchor.
    if (area.isEmpty()) area = anchor->rect();
    // QRect's bottomRight is inclusive, so adding (1, 1) gives the point just past it. The menu
    // then opens just below the area, right-aligned with its right edge.
    const QPoint bottomRight = anchor->mapToGlobal(area.bottomRight() + QPoint(1, 1));
    int top = bottomRight.y();
    // No room below: above the anchor, else as low as the window lets it.
    if (top + size.height() > inside.bottom() + 1) {
        const int above = anchor->mapToGlobal(area.topLeft()).y() - size.height();
        top = above >= inside.top() ? above : inside.bottom() + 1 - size.height();
    }
    int left = bottomRight.x() - size.width();
    // Clamps the menu into the window. When the menu is wider than the window, std::max keeps the
    // upper bound from falling below the lower bound, so the menu sits at the window's left edge.
    left = std::clamp(left, inside.left(), std::max(inside.left(), inside.right() + 1 - size.width()));
    // Even the fallback position never goes above the window's top.
    top = std::max(top, inside.top());
    menu->popup(QPoint(left, top));
    // Makes the first enabled, visible, non-separator action active, so arrow keys and Enter start
    // from it.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
        menu->setActiveAction(action);
        break;
    }
}

// --- Toasts -------------------------------------------------------------------

namespace {

// The dynamic property that keepClearOfToasts sets and neededAreas reads.
constexpr char kKeepClear[] = "tavoToastKeepsClear";

/// The message bar at the bottom of a window, with an optional action button
/// at its end.
class ToastBar : public QFrame {
public:
    explicit ToastBar(QWidget* window) : QFrame(window), _text(new QLabel(this)), _action(new QPushButton(this)) {
        setObjectName(QStringLiteral("toast"));
        // The bar starts transparent for the mouse. showMessage turns this off only when there is
        // an action to click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(18, 14, 18, 14);
        layout->setSpacing(12);
        _text->setObjectName(QStringLiteral("toastText"));
        _text->setTextFormat(Qt::PlainText);
        _text->setWordWrap(true);
        _text->setFont(theme::font(15, 500));
        layout->addWidget(_text, 1);
        _action->setObjectName(QStringLiteral("toastAction"));
        _action->setFont(theme::font(15, 700));
        _action->setCursor(Qt::PointingHandCursor);
        // autoDefault is off so the action never becomes a dialog's default button when it takes
        // focus.
        _action->setAutoDefault(false);
        _action->hide();
        layout->addWidget(_action, 0, Qt::AlignVCenter);
        QObject::connect(_action, &QPushButton::clicked, this, [this] {
            // _run is copied before it is used, so the action can show a new toast that replaces
            // _run while it runs. guarded runs it for the window that holds the bar.
            const std::function<void()> run = _run;
            hide();
            if (run) guarded(parentWidget(), run);
        });
        _timer.setSingleShot(true);
        _timer.setInterval(4000);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            // A toast with an action waits while the pointer or the keyboard is on it.
            if (_action->isVisible() && (underMouse() || _action->hasFocus())) {
                _timer.start();
                return;
            }
            hide();
        });
        // Watches the window so the bar can re-place and re-raise itself on resizes, children and
        // window changes.
        window->installEventFilter(this);
        hide();
    }

    /// Shows `message`; with an action, Tab can reach its button, and the
    /// keyboard goes back to `returnFocus` when the toast goes.
    void showMessage(const QString& message, bool error, const QString& actionLabel = {},
                     std::function<void()> action = {}, QWidget* returnFocus = nullptr) {
        // Hiding first stops the previous timer and, through hideEvent, returns focus from an old
        // action button before the new message is set up.
        hide();
        _returnFocus = returnFocus;
        _text->setText(message);
        // An action needs both a label and a callable. Otherwise the button stays hidden and any
        // stored action is cleared.
        const bool acts = !actionLabel.isEmpty() && action;
        _action->setText(actionLabel);
        _action->setVisible(acts);
        _run = acts ? std::move(action) : std::function<void()>();
        // Only a toast with an action takes the pointer: a plain one lets clicks
        // through to what lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents, !acts);
        setStyleSheet(
            QStringLiteral("QFrame#toast { background: %1; border-radius: 10px; } QLabel { color: white; }"
                           " QPushButton#toastAction { color: %2; background: transparent;"
                           " border: 3px solid transparent; border-radius: 10px; padding: 6px 10px; }"
                           " QPushButton#toastAction:hover { background: rgba(255, 255, 255, 40); }"
                           " QPushButton#toastAction:focus { border-color: white; }")
                .arg(error ? QColor(theme::kError).name() : QStringLiteral("#323244"),
                     // On red the action reads in white, underlined as a link.
                     error ? QStringLiteral("white; text-decoration: underline") : QStringLiteral("#C9C8FF")));
        // The bar is placed before it is shown, so it appears straight away at its final geometry
        // and width.
        place();
        show();
        raise();
        // With an action to take, the toast stays twice as long.
        _timer.setInterval(acts ? 8000 : 4000);
        _timer.start();
    }

    void hideEvent(QHideEvent* event) override {
        // The keyboard on the action goes back to the page, not to whatever
        // follows in the window's order.
        if (_action->hasFocus() && _returnFocus) _returnFocus->setFocus(Qt::OtherFocusReason);
        // A hidden bar must not fire its timeout later, so the timer stops on every hide, whether
        // it came from the timer, the action or hideToast.
        _timer.stop();
        QFrame::hideEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new child may be stacked above the bar, and a resize moves the controls, so a visible
        // bar is placed again and raised.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
            if (isVisible()) {
                place();
                raise();
            }
        }
        // A window that was over this one (a modal dialog) is gone: the page
        // repaints under the toast, which is drawn over it again.
        if (watched == parent() && isVisible() &&
            (event->type() == QEvent::WindowUnblocked || event->type() == QEvent::ChildRemoved)) {
            raise();
            update();
        }
        // A toast with an action shown while another window (a share sheet) had
        // the user gets its whole time once this window is back.
        if (watched == parent() && isVisible() && _action->isVisible() &&
            (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowUnblocked))
            _timer.start();
        // The filter only watches. It never consumes the window's events.
        return false;
    }

private:
    void place() {
        QWidget* window = parentWidget();
        const QList<QRect> needed = neededAreas(window);
        constexpr int kMargin = 24;
        // At the bottom where it is free, else the lowest free place above, over
        // no control; centred, else at the left or the right; narrower when no
        // place is free at the full width; at the top when none is free at all.
        const int full = std::min(window->width() - 32, 600);
        // Tries three widths in turn. full is the window width minus 32, capped at 600, then up to
        // 420, then up to 300. For example, a 1000 px window tries 600, 420 and 300.
        for (const int width : {full, std::min(full, 420), std::min(full, 300)}) {
            fitTo(width);
            // For each row position it tries centred, 16 px from the left, then 16 px from the
            // right.
            const int xs[] = {(window->width() - width) / 2, 16, window->width() - width - 16};
            // Scans upward in 4 px steps from the bottom margin to the top margin. The bar's
            // height comes from the fitTo call just before.
            for (int top = window->height() - height() - kMargin; top >= kMargin; top -= 4) {
                for (const int x : xs) {
                    const QRect box(x, top, width, height());
                    if (std::none_of(needed.begin(), needed.end(),
                                     [&](const QRect& area) { return box.intersects(area); })) {
                        move(x, top);
                        return;
                    }
                }
            }
        }
        // When no free place is found at any width, the bar goes full width at the top.
        fitTo(full);
        move((window->width() - full) / 2, kMargin);
    }

    /// Makes the bar `width` wide, as high as its text then needs.
    void fitTo(int width) {
        // The 36 px matches the layout's 18 px left and right margins. A fixed width lets
        // adjustSize compute the wrapped text's height.
        _text->setFixedWidth(width - 36);
        setFixedWidth(width);
        adjustSize();
    }

    /// What a toast must leave in sight, in the window's coordinates, each cut
    /// to the part its ancestors show: every control (buttons, fields,
    /// drop-downs, tiles and rows, enabled or not, and the focused widget), the
    /// row a focused list is on, the bar that holds a main action beside its
    /// figure (a cart's total beside "Pay"), and what keepClearOfToasts marked
    /// (a cart's lines). A list's other rows are content it may cover.
    QList<QRect> neededAreas(QWidget* window) const {
        QList<QRect> areas;
        auto add = [&](const QWidget* w, QRect part = {}) {
            // Skips null widgets, the bar and its own children, and anything not visible within
            // this window.
            if (!w || w == this || isAncestorOf(w) || !w->isVisibleTo(window)) return;
            if (part.isEmpty()) part = w->rect();
            QRect shown(w->mapTo(window, part.topLeft()), part.size());
            // Intersects with every ancestor's rect up to the window, so only the part actually
            // shown counts. For example, a button half scrolled out of view reserves only its
            // visible half.
            for (const QWidget* up = w; up && up != window; up = up->parentWidget())
                shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
            if (!shown.isEmpty()) areas << shown;
        };
        // A widget covering more than a third of the window's area is treated as a page or panel,
        // not as a control.
        const int most = window->width() * window->height() / 3;
        const QWidget* focused = window->focusWidget();
        for (const QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window) continue;  // a dialog's, in a window of its own
            if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
                if (view->hasFocus() && view->currentIndex().isValid()) {
                    const QRect row = view->visualRect(view->currentIndex());
                    // visualRect is in viewport coordinates, so the row is mapped from the
                    // viewport. An unfocused view reserves nothing.
                    add(view->viewport(), row);
                }
                continue;
            }
            // Scroll areas themselves are skipped. The controls inside them are checked one by
            // one.
            if (qobject_cast<const QAbstractScrollArea*>(w)) continue;
            if (w->property(kKeepClear).toBool()) {
                add(w);
                continue;
            }
            const bool control =
                w == focused || qobject_cast<const QAbstractButton*>(w) || (w->focusPolicy() & Qt::TabFocus);
            // A page or a panel that takes the keys itself is no control to keep clear.
            if (!control || w->width() * w->height() > most || w->isWindow()) continue;
            add(w);
            const QWidget* holder = w->parentWidget();
            // Only a holder of at most a quarter of the window's height is added, so a whole page
            // that contains a filled button is not reserved.
            if (w->property("variant").toString() == QLatin1String(theme::kFilled) && holder && holder != window &&
                holder->height() <= window->height() / 4)
                add(holder);
        }
        return areas;
    }

    QLabel* _text;
    QPushButton* _action;
    std::function<void()> _run;
    QPointer<QWidget> _returnFocus;
    QTimer _timer;
};

ToastBar* toastBarOf(QWidget* context) {
    QWidget* window = context->window();
    auto* bar = window->findChild<ToastBar*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly);
    // One bar per window: it is found by its object name among the window's direct children, or
    // created on first use.
    return bar ? bar : new ToastBar(window);
}

}  // namespace

void toast(QWidget* context, const QString& message, bool error) {
    // A null context is ignored, so a caller may pass a widget that is already gone.
    if (!context) return;
    toastBarOf(context)->showMessage(message, error);
}

void toast(QWidget* context, const QString& message, const QString& actionLabel, std::function<void()> action,
           bool error) {
    if (!context) return;
    ToastBar* bar = toastBarOf(context);
    // The focus is read before the toast shows. It is kept as the return target only when it is
    // outside the bar, so the bar never hands focus back to its own button.
    QWidget* focus = context->window()->focusWidget();
    bar->showMessage(message, error, actionLabel, std::move(action),
                     focus && !bar->isAncestorOf(focus) ? focus : nullptr);
}

void keepClearOfToasts(QWidget* w) { w->setProperty(kKeepClear, true); }

void hideToast(QWidget* context) {
    if (!context) return;
    // Only hides an existing bar and never creates one.
    if (auto* bar = context->window()->findChild<ToastBar*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
        bar->hide();
}

// --- Confirmation dialog --------------------------------------------------------

QFuture<bool> confirm(QWidget* context, const QString& title, const QString& body, const QString& cancelLabel,
                      const QString& confirmLabel) {
    // Cancel is the question's own answer and confirm is the act. take turns the act into true.
    Question<bool> question(QStringLiteral("confirmDialog"), title, {{cancelLabel, QStringLiteral("confirmCancel")}});
    question.body = body;
    question.acts = {{confirmLabel, QStringLiteral("confirmOk")}};
    question.take = [](int) -> std::optional<bool> { return true; };
    // A question closed without an answer yields no value, which counts as false.
    return ask(context, std::move(question)).then([](const std::optional<bool>& yes) { return yes.value_or(false); });
}

// --- Reading fields ---------------------------------------------------------------

FieldValue fieldValueOf(const TypedNumber& typed) {
    switch (typed.kind()) {
    case TypedNumber::Kind::blank: return FieldValue::blank();
    case TypedNumber::Kind::value: return FieldValue::of(typed.checked());
    case TypedNumber::Kind::tooLarge: return FieldValue::tooLarge();
    case TypedNumber::Kind::notANumber: break;
    }
    // notANumber, and any kind not listed in the switch, read as invalid.
    return FieldValue::invalid();
}

FieldValue readKobo(const QLineEdit* field, std::int64_t max) {
    // Keys a refused scan may have left, marked until the person keeps or clears them, are no amount yet.
    if (hasScanLeftover(const_cast<QLineEdit*>(field))) return FieldValue::marked();
    return fieldValueOf(readTypedKobo(field->text(), max));
}

FieldValue readMilli(const QLineEdit* field, std::int64_t max) {
    if (hasScanLeftover(const_cast<QLineEdit*>(field))) return FieldValue::marked();
    return fieldValueOf(readTypedMilli(field->text(), max));
}

QString fieldProblem(const Tr& tr, const FieldValue& reading, const QString& what, bool money) {
    const QList<TrArg> args{TrArg(QStringLiteral("what"), what)};
    // The checks run in order: marked, then too large, then invalid. A blank or valid reading
    // gives an empty string, which callers treat as no problem.
    if (reading.isMarked()) return tr("scan_left_keys_wait");
    if (reading.isTooLarge()) return tr("number_too_large", args);
    if (reading.isInvalid()) return tr(money ? "invalid_amount" : "invalid_quantity", args);
    return {};
}

void addLeadingGlyph(QLineEdit* field, char16_t glyph) {
    auto* icon = new QLabel(QString(QChar(glyph)), field);
    icon->setObjectName(QStringLiteral("leadingIcon"));
    icon->setFont(theme::iconFont(24));
    icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(theme::kMutedText).name()));
    // The glyph lets clicks through to the edit beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(12, 0, 0, 0);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The glyph starts 12 px in. The 30 px text margin keeps typed text clear of it, and the
    // stretch holds it at the left.
    field->setTextMargins(30, 0, 0, 0);
}

}  // namespace tavo
