#include "ui/kit/bar_page.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/question.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace tavo {

BarPage::BarPage(ProviderContainer& container, QWidget* parent)
    : Page(container, parent), _bar(new PageBar(this)), _texts(nullptr) {
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addStretch(1);
    connect(_bar, &PageBar::backRequested, this, [this] { guarded(this, [this] { goBack(); }); });
    // Alt+Left as a shortcut of the page: a focused push button would take it
    // as a plain Left (moving the focus) before the page saw the key. A widget
    // that uses Alt+Left itself still gets it first, by overriding shortcuts.
    auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] {
        if (!QApplication::activePopupWidget()) guarded(this, [this] { goBack(); });
    });
    // The back arrow's tooltip follows the language by itself, so that pages
    // need not remember it in their retranslate().
    _texts = new Watcher(container, this, [this] { _bar->setBackToolTip(_texts->watch(trProvider)("back")); });
    _bar->setBackToolTip(_texts->watch(trProvider)("back"));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && _content && _content->isAncestorOf(now)) _worked = now;
    });
}

void BarPage::setContent(QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (_content) {
        layout->removeWidget(_content);
        delete _content;
    } else {
        delete layout->takeAt(1);  // the stretch that stands in for the content
    }
    _content = content;
    if (content) {
        layout->addWidget(content, 1);
    } else {
        layout->addStretch(1);
    }
    // New content (a page that shows its controls once loaded): the keys go to
    // its first control if the page holds them itself or lost them with the old
    // content. Queued: the content shows after the layout took it.
    if (isVisible()) QTimer::singleShot(0, this, [this] { focusFirstControl(); });
}

void BarPage::goBack() {
    if (_asking || endRunOnBack()) return;
    std::optional<LeaveQuestion> question = workToLose();
    if (!question) {
        leaveNow();
        return;
    }
    // A click on the back arrow leaves the keyboard on the page itself: the
    // question is asked from where the cashier worked, and "Stay" goes back there.
    QWidget* focus = QApplication::focusWidget();
    if ((!focus || focus == this) && _worked && _worked->isVisible()) _worked->setFocus(Qt::OtherFocusReason);
    const Tr& tr = read(trProvider);
    if (question->stay.isEmpty()) question->stay = tr("stay");
    if (question->leave.isEmpty()) question->leave = tr("leave");
    askBeforeLosing(this, *question, _asking, [this] { leaveNow(); });
}

void BarPage::leaveNow() {
    Navigator* navigator = Navigator::of(this);
    if (navigator && navigator->top() == this) navigator->pop();
}

void BarPage::keyPressEvent(QKeyEvent* event) {
    // Keys reach the page only when the focused widget left them unused.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool altLeft = event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier;
    if ((escape || altLeft) && !QApplication::activePopupWidget()) {
        event->accept();
        guarded(this, [this] { goBack(); });
        return;
    }
    Page::keyPressEvent(event);
}

void BarPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Without a focused widget of its own the page gives the focus to its first
    // control (the back arrow when it has none), so that the keys go where the cashier
    // acts first and Escape and Alt+Left reach it. While the window is not
    // active the application has no focus widget, but the window keeps the one
    // it will give the focus back to: a field the page focused meanwhile keeps it.
    QTimer::singleShot(0, this, [this] { focusFirstControl(); });
}

void BarPage::focusFirstControl() {
    if (!isVisible()) return;
    // The first control of `holder` in Tab order; none without one.
    const auto firstIn = [this](const QWidget* holder) -> QWidget* {
        if (!holder) return nullptr;
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (holder->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                !w->focusProxy())
                return w;
        }
        return nullptr;
    };
    // A dialog or sheet over the window keeps the keyboard, and gives it back
    // itself when it closes. (This runs queued after a show, which can come
    // once a dialog opened over the page: a loaded machine runs it late.)
    if (questionShows(window())) return;
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window()->focusWidget();
    QWidget* first = firstIn(_content);
    // A control of the page keeps the focus; the bar's only until the content
    // has a control (it took the focus while the content had none).
    if (focus && focus != this && focus->isVisible() && (isAncestorOf(focus) || BottomSheet::of(focus)) &&
        !(first && _bar->isAncestorOf(focus)))
        return;
    // A page that takes the keys itself (a Tab stop of its own) keeps them.
    if (focus == this && (focusPolicy() & Qt::TabFocus)) return;
    // The content's first control; else the bar's (the back arrow), so that
    // the focus always shows.
    if (!first && !(focusPolicy() & Qt::TabFocus)) first = firstIn(_bar);
    if (first) {
        first->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace tavo
