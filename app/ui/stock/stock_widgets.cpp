/*
 * Builds the small widgets the stock pages share, and the keyboard rules those pages need. card,
 * buttonRow, button and label make the styled pieces. tabInReadingOrder collects Tab stops by
 * walking layouts, chains them, and uses onEvent's filter to send Tab on the last stop back to the
 * top of the page. chipsAsOneStop gives each holder one ChipSteps filter, which turns a wrap of
 * chip buttons into a single Tab stop moved with the arrows. unsureSerialNote and
 * serialProblemText turn doubtful or refused serials into text for a page.
 */
#include "ui/stock/stock_widgets.h"

#include "domain/serials.h"
#include "l10n/tr.h"

#include "ui/kit/focus_rules.h"
#include "ui/kit/guarded.h"
#include "ui/kit/serial_refusal.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tavo::stock_ui {

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Styled by a property, not the name: pages rename their cards for tests.
    frame->setProperty("stockCard", true);
    // The rule matches any QFrame that carries the property, so frames nested inside the card are
    // styled only if they set stockCard too. A page can append its own rules to this sheet, as the
    // transfers list does for its shown card.
    frame->setStyleSheet(
        QStringLiteral("QFrame[stockCard=\"true\"] { background: white; border: 1px solid %1; border-radius: 12px; }")
            .arg(QColor(theme::kLine).name()));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    return frame;
}

// This works only for a card whose layout is still the QVBoxLayout that card() made. The
// static_cast does no check, so it must not be called on a card whose layout a page has replaced.
QVBoxLayout* cardLayout(QFrame* card) { return static_cast<QVBoxLayout*>(card->layout()); }

QHBoxLayout* buttonRow(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch goes in first, so every button added after it sits at the right end of the row.
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

QPushButton* button(const QString& text, const char* variant, const QString& objectName, QWidget* parent) {
    QPushButton* b = makeButton(text, variant, parent);
    b->setObjectName(objectName);
    // With autoDefault and default both off, Return typed in a field of the same dialog or sheet
    // never presses this button on its own.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

void focusWhenShown(QWidget* widget) {
    // The call waits for the event loop, so it runs after the navigator has shown the page.
    // Because widget is the context object, Qt drops the call if widget is destroyed first.
    QTimer::singleShot(0, widget, [widget] {
        if (widget->isVisible()) widget->setFocus(Qt::OtherFocusReason);  // not when the page closed already
    });
}

QLabel* label(const QString& text, int pixelSize, int weight, unsigned color, QWidget* parent) {
    QLabel* l = makeLabel(pixelSize, weight, color, parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

namespace {

void collectTabStops(QLayout* layout, QList<QWidget*>& out);

// A widget that takes Tab and has no focus proxy counts as a stop, and it is still searched for
// children, so a container that takes focus comes before its own stops. A scroll area's content
// widget is not in the area's layout, so it is entered directly.
void collectTabStops(QWidget* widget, QList<QWidget*>& out) {
    if (widget->focusPolicy() & Qt::TabFocus && !widget->focusProxy()) out << widget;
    if (auto* scroll = qobject_cast<QScrollArea*>(widget); scroll && scroll->widget())
        collectTabStops(scroll->widget(), out);
    else if (widget->layout()) collectTabStops(widget->layout(), out);
}

void collectTabStops(QLayout* layout, QList<QWidget*>& out) {
    // Each item gets a (row, column) key. A grid gives the item's real cell; any other layout
    // gives row 0 and the item's index as its column, so a box layout keeps its order. stable_sort
    // keeps items with equal keys in insertion order. For example, a grid item added last at (0,1)
    // comes before one added first at (1,0).
    std::vector<std::pair<std::pair<int, int>, QLayoutItem*>> items;
    auto* grid = qobject_cast<QGridLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0, column = i, rowSpan = 0, columnSpan = 0;
        if (grid) grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        items.push_back({{row, column}, layout->itemAt(i)});
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, item] : items) {
        if (QWidget* w = item->widget()) collectTabStops(w, out);
        else if (QLayout* inner = item->layout()) collectTabStops(inner, out);
    }
}

}  // namespace

namespace {

// The hook is parented to the watched widget, so it is deleted along with that widget. onEvent
// installs it only on that widget.
class EventHook : public QObject {
public:
    EventHook(QWidget* widget, std::function<bool(QEvent*)> handler) : QObject(widget), _handler(std::move(handler)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // handled changes only when the handler returns, so an event whose handler does not finish
        // is passed on. guarded runs the handler with the watched widget.
        bool handled = false;
        guarded(static_cast<QWidget*>(parent()), [&] { handled = _handler(event); });
        return handled;
    }

private:
    std::function<bool(QEvent*)> _handler;
};

}  // namespace

void onEvent(QWidget* widget, std::function<bool(QEvent*)> handler) {
    widget->installEventFilter(new EventHook(widget, std::move(handler)));
}

void tabInReadingOrder(QWidget* root, QWidget* last) {
    QList<QWidget*> stops;
    collectTabStops(root, stops);
    // last is moved to the end of the list if the walk found it earlier. If it was not collected,
    // for example because it takes no Tab, it is appended anyway.
    if (last) {
        stops.removeAll(last);
        stops << last;
    }
    // setTabOrder is applied pair by pair from the first stop: stops A, B and C give A→B→C. With
    // fewer than two stops, nothing is set.
    for (int i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
    // The property marks last as already hooked. A second call after a rebuild therefore reorders
    // the chain without stacking another filter on the same widget.
    if (!last || last->property("tabLeavesToTop").toBool()) return;
    // Rows rebuilt under the last stop can close the chain into a loop through
    // them; Tab on the last stop goes to the first shown stop of the page.
    last->setProperty("tabLeavesToTop", true);
    // The QPointer makes the handler do nothing once root is destroyed, because the filter lives
    // as long as last does.
    QPointer<QWidget> top(root);
    onEvent(last, [top](QEvent* event) {
        if (!top || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::NoModifier) return false;
        QList<QWidget*> all;
        // The stops are collected again on every Tab, so rows rebuilt since the call are included.
        // The first visible, enabled stop takes the focus. If there is none, false lets Qt's own
        // Tab handling take the event.
        collectTabStops(top, all);
        for (QWidget* w : all)
            if (w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                return true;
            }
        return false;
    });
}

QWidget* unsureSerialNote(const Tr& tr, const QString& serial, std::function<void()> keep, std::function<void()> mend,
                          QWidget* parent) {
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("serialUnsure"));
    auto* h = new QHBoxLayout(note);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // What is doubtful about it, in its own words where it is more than "not an IMEI".
    const SerialReads read = serialsOfLine(serial);
    // Only a line read as exactly one serial supplies its own reason. A line read as two serials,
    // or one with an empty why, uses the plain serial_unsure key.
    const QString why = read.size() == 1 ? read.front().why : QString();
    // The array is never read. It names, through trKey, the keys that "serial_unsure_" plus a
    // reason can become.
    [[maybe_unused]] static constexpr const char* kWhy[] = {trKey("serial_unsure_letter_in_digits"),
                                                            trKey("serial_unsure_imei_and_more")};
    const QString key = why.isEmpty() ? QStringLiteral("serial_unsure") : QStringLiteral("serial_unsure_") + why;
    QLabel* text = label(tr(key, {TrArg(QStringLiteral("what"), serial)}), 14, 500, theme::kError, note);
    text->setObjectName(QStringLiteral("serialUnsureText"));
    text->setWordWrap(true);
    h->addWidget(text, 1);
    QPushButton* mendButton = button(tr("mend_serial"), theme::kText, QStringLiteral("mendSerial"), note);
    QPushButton* keepButton = button(tr("keep_as_one_serial"), theme::kOutlined, QStringLiteral("keepSerial"), note);
    // Both answers rebuild the list, this note with it: the window reports a failure.
    QObject::connect(mendButton, &QPushButton::clicked, note,
                     [note, mend = std::move(mend)] { guarded(note->window(), mend); });
    // Each lambda owns its moved callback. Both connections are tied to note, so once note is
    // deleted a click runs nothing.
    QObject::connect(keepButton, &QPushButton::clicked, note,
                     [note, keep = std::move(keep)] { guarded(note->window(), keep); });
    h->addWidget(mendButton, 0, Qt::AlignVCenter);
    h->addWidget(keepButton, 0, Qt::AlignVCenter);
    return note;
}

namespace {

/// Moves the keyboard through the buttons of a group that is one Tab stop.
/// Every chip stays in the Tab chain (so the chain keeps them together), but
/// Tab into the group lands on the one last moved to, and Tab or Shift+Tab on
/// any of them leaves the group.
class ChipSteps : public QObject {
public:
    // The filter is parented to the holder and given a name, so chipsAsOneStop can find it again
    // instead of making a second one.
    explicit ChipSteps(QWidget* holder) : QObject(holder), _holder(holder) {
        setObjectName(QStringLiteral("tavoChipSteps"));
    }

    // stop is the chip the group's keyboard last rested on. It is a QPointer, so it reads null
    // once that chip is deleted.
    QPointer<QAbstractButton> stop;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* chip = qobject_cast<QAbstractButton*>(watched);
        if (!chip) return false;
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool byTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            // When Tab brings the focus onto a chip other than stop, and takesTab still accepts
            // stop, the focus is sent on to stop at the next turn of the event loop. That runs
            // after Qt has finished its own focus change. Any other arrival makes the chip the new
            // stop.
            if (byTab && stop && stop != chip && takesTab(stop)) {
                QPointer<QAbstractButton> to = stop;
                QTimer::singleShot(0, chip, [to, reason] {
                    if (to) to->setFocus(reason);
                });
            } else {
                stop = chip;
            }
            // FocusIn is never consumed, so the chip still gets its focus before any redirect
            // runs.
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QList<QAbstractButton*> chips = shownChips();
        const qsizetype at = chips.indexOf(chip);
        // A chip that is now hidden is not in the list, and its keys are left alone.
        if (at < 0) return false;
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Only Shift and the keypad flag may be held, so Ctrl+Tab and Alt+Tab pass on
            // untouched. Backtab, or Tab with Shift held, leaves the group backward.
            if (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) return false;
            leave(chip, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        qsizetype to = at;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: to = at - 1; break;
        case Qt::Key_Right:
        case Qt::Key_Down: to = at + 1; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = chips.size() - 1; break;
        default: return false;
        }
        // Movement does not wrap. With four chips and the focus on index 0, Left gives -1 and the
        // focus stays where it is, but the key is still consumed, so the arrows never leave the
        // group. Keys not listed here, Space among them, go to the button's own handling.
        if (to >= 0 && to < chips.size() && to != at) chips.at(to)->setFocus(Qt::OtherFocusReason);
        return true;
    }

    QList<QAbstractButton*> shownChips() const {
        QList<QAbstractButton*> out;
        // findChildren searches all descendants. isHidden drops only chips that were hidden
        // explicitly; chips that sit on a page not yet shown still count.
        for (QAbstractButton* b : _holder->findChildren<QAbstractButton*>())
            if (!b->isHidden()) out << b;
        return out;
    }

private:
    /// The keyboard goes to the first stop outside the group, on or back.
    void leave(QWidget* from, bool forward) {
        // The walk stops when it comes back round to from. If the chain holds nothing outside the
        // group that takes Tab, the focus stays where it is.
        for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
             w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (_holder->isAncestorOf(w) || w->window() != from->window() || !takesTab(w)) continue;
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }

    QWidget* _holder;
};

}  // namespace

void chipsAsOneStop(QWidget* holder) {
    auto* steps = holder->findChild<ChipSteps*>(QStringLiteral("tavoChipSteps"), Qt::FindDirectChildrenOnly);
    // The filter is looked up among the holder's direct children by name, so repeated calls share
    // one filter and its stop.
    if (!steps) steps = new ChipSteps(holder);
    for (QAbstractButton* b : steps->shownChips()) {
        // The filter is removed before it is installed, so a chip seen by an earlier call does not
        // get it a second time.
        b->removeEventFilter(steps);
        b->installEventFilter(steps);
    }
}

std::optional<QString> serialProblemText(const Tr& tr, std::exception_ptr error) {
    try {
        // The error is rethrown only to read its type. A SerialProblem gives its refusal text;
        // anything else gives none.
        std::rethrow_exception(error);
    } catch (const SerialProblem& p) {
        return serialRefusalText(tr, p);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tavo::stock_ui
