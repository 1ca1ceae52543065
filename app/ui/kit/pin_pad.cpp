/*
 * Collects a 4-digit PIN from the on-screen keys or the keyboard into _digits, and shows only how
 * many are typed, as filled dots. On the fourth digit, tap() schedules delivery kDelayMs later on
 * the application object, so the callback still runs if the pad is destroyed in the meantime.
 * Digits typed during that wait go to _next and are replayed after the pad empties. backspace()
 * and giveBack() undo typed keys but leave a complete entry alone. The error line under the dots
 * keeps its space while hidden.
 */
#include "ui/kit/pin_pad.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tavo {

namespace {

/// The row of four dots; the first `filled` in the primary colour.
class PinDots : public QWidget {
public:
    explicit PinDots(QWidget* parent) : QWidget(parent) {
        // Four cells 34 px wide, each an 18 px dot with 8 px on each side, give 136 by 34.
        setFixedSize(4 * (18 + 16), 18 + 16);
        setObjectName(QStringLiteral("pinDots"));
    }
    void setFilled(int filled) {
        _filled = filled;
        update();
    }
    int filled() const { return _filled; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            p.setBrush(theme::color(i < _filled ? theme::kPrimary : theme::kLine));
            // Dot i spans x from 8+34i to 26+34i; the last dot (i=3) ends at 128, leaving 8 px
            // before the width of 136.
            p.drawEllipse(QRectF(8 + i * 34, 8, 18, 18));
        }
    }

private:
    int _filled = 0;
};

}  // namespace

PinPad::PinPad(std::function<void(const QString&)> onComplete, QWidget* parent)
    : QWidget(parent), _onComplete(std::move(onComplete)), _dots(new PinDots(this)), _error(new QLabel(this)) {
    // The pad itself takes the keyboard, so keyPressEvent gets the typed digits.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(_dots, 0, Qt::AlignHCenter);

    _error->setObjectName(QStringLiteral("pinError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setAlignment(Qt::AlignHCenter);
    _error->setWordWrap(true);
    _error->setFixedWidth(kErrorWidth);
    _error->setFont(theme::font(15, 600));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kError).name()));
    // The message's line is kept while there is none, so that nothing around
    // the pad moves when one shows.
    QSizePolicy errorPolicy = _error->sizePolicy();
    errorPolicy.setRetainSizeWhenHidden(true);
    _error->setSizePolicy(errorPolicy);
    _error->setMinimumHeight(QFontMetrics(_error->font()).height());
    _error->hide();
    layout->addWidget(_error, 0, Qt::AlignHCenter);

    auto* keys = new QWidget(this);
    auto* grid = new QGridLayout(keys);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setSpacing(12);
    auto makeKey = [&](const QString& name, const QString& text, bool icon) {
        auto* key = new QPushButton(text, keys);
        key->setObjectName(QStringLiteral("pinKey_") + name);
        // A click on a key leaves the keyboard on the pad, so typing still reaches keyPressEvent.
        key->setFocusPolicy(Qt::NoFocus);
        key->setFixedSize(76, 64);
        key->setCursor(Qt::PointingHandCursor);
        theme::setVariant(key, theme::kOutlined);
        key->setStyleSheet(QStringLiteral("QPushButton { font-size: 26px; font-weight: 500; color: %1; padding: 0;"
                                          " min-width: 76px; max-width: 76px; min-height: 64px; max-height: 64px; %2 }")
                               .arg(QColor(theme::kDarkText).name(),
                                    icon ? QStringLiteral("font-family: 'Material Icons';") : QString()));
        return key;
    };
    const QStringList order{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < order.size(); ++i) {
        QPushButton* key = makeKey(order[i], order[i], false);
        connect(key, &QPushButton::clicked, this, [this, d = order[i]] { tap(d); });
        // i / 3 and i % 3 lay out 1 to 9 in three rows of three: digit 5 (i=4) goes to row 1,
        // column 1.
        grid->addWidget(key, i / 3, i % 3);
    }
    QPushButton* zero = makeKey(QStringLiteral("0"), QStringLiteral("0"), false);
    connect(zero, &QPushButton::clicked, this, [this] { tap(QStringLiteral("0")); });
    // On row 3, the 0 sits under the 5 and backspace under the 9.
    grid->addWidget(zero, 3, 1);
    QPushButton* back = makeKey(QStringLiteral("backspace"), icons::glyph(icons::kBackspace), true);
    back->setAccessibleName(QStringLiteral("backspace"));
    connect(back, &QPushButton::clicked, this, &PinPad::backspace);
    grid->addWidget(back, 3, 2);
    grid->setColumnMinimumWidth(0, 76);
    layout->addWidget(keys, 0, Qt::AlignHCenter);
}

void PinPad::setErrorText(const std::optional<QString>& text) {
    _error->setText(text.value_or(QString()));
    // A long message wraps; the pad grows to show all of its lines.
    _error->setMinimumHeight(std::max(QFontMetrics(_error->font()).height(), _error->heightForWidth(kErrorWidth)));
    // An empty string hides the line just as nullopt does.
    _error->setVisible(text.has_value() && !text->isEmpty());
}

// isVisibleTo(this) reads the label's own shown state, so the text is still reported while the pad
// itself is hidden.
QString PinPad::errorText() const { return _error->isVisibleTo(this) ? _error->text() : QString(); }

void PinPad::tap(const QString& digit) {
    if (_digits.size() >= 4) {
        // A complete entry is on its way: what is typed meanwhile starts the next one.
        if (_next.size() < 4) _next += digit;
        return;
    }
    _digits += digit;
    updateDots();
    if (_digits.size() != 4) return;
    // The four dots stay filled for a moment, then the pad empties and delivers.
    QTimer::singleShot(kDelayMs, QCoreApplication::instance(),
                       [pad = QPointer<PinPad>(this), pin = _digits, onComplete = _onComplete] {
                           QString next;
                           // The pad empties before the callback, so the owner sees it empty when
                           // the callback runs.
                           if (pad) {
                               next = std::exchange(pad->_next, QString());
                               pad->_digits.clear();
                               pad->updateDots();
                           }
                           if (onComplete) onComplete(pin);
                           // The digits typed during the wait start the next entry: on this
                           // pad, or on the pad that has the keyboard when the owner put a
                           // new one in its place.
                           PinPad* target = pad ? pad.data() : qobject_cast<PinPad*>(QApplication::focusWidget());
                           if (target)
                               for (const QChar c : next) target->tap(QString(c));
                       });
}

void PinPad::backspace() {
    if (_digits.size() >= 4) {
        // During the wait, backspace only trims _next; the four digits on their way are never
        // removed.
        if (!_next.isEmpty()) _next.chop(1);  // a complete entry is on its way
        return;
    }
    if (_digits.isEmpty()) return;
    _digits.chop(1);
    updateDots();
}

void PinPad::giveBack(const QString& before) {
    const QString now = typedKeys();
    // If `before` is no longer a prefix, nothing is removed. With before "1" and typed "123", two
    // backspaces leave "1".
    if (!now.startsWith(before)) return;
    for (qsizetype n = now.size() - before.size(); n > 0; --n) backspace();
}

void PinPad::keyPressEvent(QKeyEvent* event) {
    // Holding a key down does not repeat the digit; the repeats go on to the parent.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const QString text = event->text();
    // The digit is read from the event's text, so keypad digits count too; any other key is
    // ignored and goes to the parent.
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')) {
        tap(text);
        event->accept();
    } else if (event->key() == Qt::Key_Backspace) {
        backspace();
        event->accept();
    } else {
        event->ignore();
    }
}

void PinPad::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pad takes the keyboard every time it is shown.
    setFocus();
}

// The cast holds because the constructor always creates _dots as a PinDots.
void PinPad::updateDots() { static_cast<PinDots*>(_dots)->setFilled(static_cast<int>(_digits.size())); }

}  // namespace tavo
