/*
 * A QTabBar drives a QStackedWidget. addTab appends to both in the same order, so tab index and
 * page index always match. When the bar's current tab changes, the stack switches to the matching
 * page and TabPane re-emits currentChanged. Four shortcuts call step(), which moves one tab left
 * or right and wraps around at the ends.
 */
#include "ui/kit/tab_pane.h"

#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"

#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace tavo {

TabPane::TabPane(QWidget* parent) : QWidget(parent) {
    _bar = new QTabBar(this);
    _bar->setObjectName(QStringLiteral("tabBar"));
    _bar->setExpanding(true);
    _bar->setDrawBase(false);
    _bar->setDocumentMode(true);
    _bar->setFocusPolicy(Qt::TabFocus);
    _bar->setFont(theme::font(16, 600));
    _bar->setStyleSheet(theme::tabBarStyleSheet());
    _stack = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(_stack, 1);
    // The bar is the only source of the current index; setCurrentIndex goes through it, so the
    // stack and the signal follow through this connection.
    connect(_bar, &QTabBar::currentChanged, this, [this](int index) {
        _stack->setCurrentIndex(index);
        emit currentChanged(index);
    });

    // WidgetWithChildrenShortcut makes the keys work while focus is anywhere inside the pane, not
    // only on the bar.
    const auto bind = [this](const QKeySequence& keys, int by) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, by] { guarded(this, [this, by] { step(by); }); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    // Ctrl+Shift+Tab reaches Qt as Backtab with Shift, so it is bound that way.
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

int TabPane::addTab(QWidget* page, const QString& label) {
    // The stack's index is returned, and it equals the bar's because both grow together.
    const int index = _stack->addWidget(page);
    _bar->addTab(label);
    return index;
}

void TabPane::setTabText(int index, const QString& label) { _bar->setTabText(index, label); }
int TabPane::currentIndex() const { return _bar->currentIndex(); }
void TabPane::setCurrentIndex(int index) { _bar->setCurrentIndex(index); }
QWidget* TabPane::currentPage() const { return _stack->currentWidget(); }
int TabPane::count() const { return _bar->count(); }

void TabPane::step(int by) {
    const int n = count();
    if (n == 0) return;
    // The extra + n makes a negative remainder wrap. For example, with 3 tabs, current 0 and by
    // −1: (−1 % 3 + 3) % 3 = 2, the last tab.
    setCurrentIndex(((currentIndex() + by) % n + n) % n);
}

}  // namespace tavo
