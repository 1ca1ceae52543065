// The kit's focus rules on plain widgets: the focused control is brought into
// sight in the scroll areas that hold it, whichever way the keys came; a list
// that takes the focus shows its current row; a list with no rows is no stop.
#include "ui/keys.h"
#include "ui/kit/focus_rules.h"

#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace tavo {
namespace {

/// Whether `w` shows whole inside the view of every scroll area above it.
bool inSight(const QWidget* w, QRect area = {}) {
    if (area.isEmpty()) area = w->rect();
    const QWidget* window = w->window();
    QRect shown(w->mapTo(window, area.topLeft()), area.size());
    const QRect whole = shown;
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return shown == whole;
}

/// A page as the screens make it: a back arrow above a scroll area of
/// labelled fields, taller than the window.
struct ScrolledPage {
    QWidget window;
    QPushButton* back = new QPushButton(QStringLiteral("Back"), &window);
    QScrollArea* scroll = new QScrollArea(&window);
    QList<TextField*> fields;

    ScrolledPage() {
        installFocusRules(*qApp);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(back);
        layout->addWidget(scroll, 1);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        for (int i = 0; i < 20; ++i) {
            fields << new TextField(QStringLiteral("Field %1").arg(i), content);
            rows->addWidget(fields.last());
        }
        scroll->setWidget(content);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST(FocusRules, WhatTakesTheFocusIsScrolledIntoSightWhicheverWayTheKeysCame) {
    ScrolledPage page;
    QScrollBar* bar = page.scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    struct Step {
        const char* how;
        std::function<void()> act;
        QWidget* expected;
    };
    const Step steps[] = {
        // From the back arrow outside the scroll area: Shift+Tab goes round to
        // the last field, Tab to the first (with the view scrolled away from it).
        {"Shift+Tab from the back arrow to the last field",
         [&] {
             page.back->setFocus();
             tavo::keyClick(page.back, Qt::Key_Backtab, Qt::ShiftModifier);
         },
         page.fields.last()->lineEdit()},
        {"Tab from the back arrow to the first field, scrolled to the end before",
         [&] {
             bar->setValue(bar->maximum());
             page.back->setFocus();
             tavo::keyClick(page.back, Qt::Key_Tab);
         },
         page.fields.first()->lineEdit()},
        {"a field focused by the program", [&] { page.fields[12]->lineEdit()->setFocus(); },
         page.fields[12]->lineEdit()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        step.act();
        ASSERT_EQ(QApplication::focusWidget(), step.expected);
        // The field shows with its label.
        EXPECT_TRUE(inSight(step.expected->parentWidget()));
    }
    // A smaller window keeps the focused field in sight.
    page.window.resize(400, 160);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inSight(page.fields[12]->lineEdit()); }, 10000));

    // The first and the last field a little inside the page's edges: the view
    // goes all the way to that edge, not to a few pixels short of it.
    page.window.resize(400, 300);
    page.scroll->widget()->layout()->setContentsMargins(9, 30, 9, 30);
    page.scroll->widget()->layout()->activate();
    for (const bool forwards : {true, false}) {
        SCOPED_TRACE(forwards ? "Tab to the first field" : "Shift+Tab to the last field");
        bar->setValue(forwards ? bar->maximum() : bar->minimum());
        page.back->setFocus();
        tavo::keyClick(page.back, forwards ? Qt::Key_Tab : Qt::Key_Backtab,
                       forwards ? Qt::NoModifier : Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), (forwards ? page.fields.first() : page.fields.last())->lineEdit());
        EXPECT_EQ(bar->value(), forwards ? bar->minimum() : bar->maximum());
    }
}

TEST(FocusRules, AListShowsItsCurrentRowAndWithNoRowsIsNoStop) {
    installFocusRules(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    auto* list = new QListView(&window);
    auto* add = new QPushButton(QStringLiteral("Add"), &window);
    auto* model = new QStringListModel(&window);
    list->setModel(model);
    layout->addWidget(search);
    layout->addWidget(list);
    layout->addWidget(add);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // No rows: Tab goes past the list, and a page that gives the list its
    // first focus shows it on the next control until the rows come.
    search->setFocus();
    tavo::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), add);
    list->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), add);
    model->setStringList({QStringLiteral("Always Pads"), QStringLiteral("Bread"), QStringLiteral("Milk")});
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Rows: the list's stop shows the first row as current and chosen; the
    // first Down goes to the second.
    list->setCurrentIndex({});
    list->selectionModel()->clear();
    search->setFocus();
    tavo::keyClick(search, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    tavo::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("Bread"));

    // The rows go (a search that finds nothing): no stop again.
    model->setStringList({});
    search->setFocus();
    tavo::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), add);
}

TEST(FocusRules, AListsCurrentRowStaysInSightOfThePageThatScrollsIt) {
    installFocusRules(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    auto* first = new QPushButton(QStringLiteral("First"), content);
    rows->addWidget(first);
    // A list as tall as its rows: the page scrolls, not the list.
    auto* list = new QListView(content);
    QStringList names;
    for (int i = 0; i < 40; ++i) names << QStringLiteral("Item %1").arg(i);
    list->setModel(new QStringListModel(names, list));
    list->setFixedHeight(40 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    rows->addWidget(list);
    scroll->setWidget(content);
    window.resize(300, 240);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    first->setFocus();
    tavo::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    for (int i = 0; i < 30; ++i) tavo::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 30);
    EXPECT_TRUE(inSight(list, QRect(list->viewport()->mapTo(list, list->visualRect(list->currentIndex()).topLeft()),
                                    list->visualRect(list->currentIndex()).size())));
}

}  // namespace
}  // namespace tavo
