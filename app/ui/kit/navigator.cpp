/*
 * Keeps a stack of pushed pages over one root page in a single stacked layout, showing only the
 * top one. Each push pairs the page with a promise and hands the caller its future. pop takes the
 * last entry, schedules its page for deletion, shows the new top and finishes the promise with the
 * result. The destructor finishes every still-pending promise with no result. setRoot swaps the
 * widget kept at index 0, and every change emits changed.
 */
#include "ui/kit/navigator.h"

#include <QPointer>
#include <QPromise>
#include <QStackedLayout>

namespace tavo {

struct Navigator::Entry {
    QPointer<QWidget> page;
    // Held through shared_ptr, so pop can keep the entry after taking it out of _pages until its
    // promise is finished.
    QPromise<Result> promise;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this)) {
    _stack->setStackingMode(QStackedLayout::StackOne);
}

Navigator::~Navigator() {
    for (const auto& entry : _pages) {
        // Callers still waiting get an empty result, not a future that never finishes.
        entry->promise.addResult(std::nullopt);
        entry->promise.finish();
    }
}

void Navigator::setRoot(QWidget* page) {
    QWidget* old = _root;
    _root = page;
    // Index 0 keeps the root under every pushed page; it only becomes current when nothing is
    // pushed.
    _stack->insertWidget(0, page);
    if (_pages.isEmpty()) _stack->setCurrentWidget(page);
    if (old) {
        _stack->removeWidget(old);
        old->deleteLater();
    }
    emit changed();
}

QFuture<Navigator::Result> Navigator::push(QWidget* page) {
    auto entry = std::make_shared<Entry>();
    entry->page = page;
    entry->promise.start();
    QFuture<Result> future = entry->promise.future();
    // A page that already put the keyboard in one of its fields (its first
    // read may end before it is pushed) keeps it there. Read before the page
    // joins the stack: moving into another window forgets it.
    QWidget* chosen = page->focusWidget();
    _pages.append(entry);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    if (chosen && chosen != page && chosen->isVisibleTo(page)) {
        chosen->setFocus();
    } else {
        page->setFocus();
    }
    emit changed();
    return future;
}

void Navigator::pop(Result result) {
    if (_pages.isEmpty()) return;
    std::shared_ptr<Entry> entry = _pages.takeLast();
    // The QPointer is null when the page was deleted elsewhere; the promise is still finished.
    if (entry->page) {
        _stack->removeWidget(entry->page);
        entry->page->hide();
        entry->page->deleteLater();
    }
    // top() falls back to the root once the last pushed page is gone.
    if (QWidget* now = top()) _stack->setCurrentWidget(now);
    entry->promise.addResult(std::move(result));
    entry->promise.finish();
    emit changed();
}

QWidget* Navigator::top() const { return _pages.isEmpty() ? _root : _pages.last()->page.data(); }

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so the nearest Navigator above the widget is returned,
    // never the widget itself.
    for (QObject* o = widget ? widget->parent() : nullptr; o; o = o->parent()) {
        if (auto* navigator = qobject_cast<Navigator*>(o)) return navigator;
    }
    return nullptr;
}

}  // namespace tavo
