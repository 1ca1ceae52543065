// A shop set up through the real repositories (owner logged in, business,
// main location) with its pages shown in a navigator window, a clock the test
// moves by hand, and helpers that drive dialogs, sheets and card lists by keys
// and clicks as a cashier would.
#pragma once

#include "ui/keys.h"
#include "data/grow_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/card_list.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"
#include "ui/kit/question.h"
#include "ui/screen_driver.h"

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace tavo::testing_support {

/// Local time in Lagos.
inline std::int64_t lagos(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

struct MoneyShop {
    AppFixture f;
    std::unique_ptr<ProviderContainer> state;
    Navigator navigator;
    User owner;

    explicit MoneyShop(const QString& businessName = QStringLiteral("Mama Nkechi Stores")) {
        qputenv("TZ", "Africa/Lagos");
        tzset();
        f.nowMs = lagos(2026, 3, 10);
        state = f.makeContainer();
        SetupRepo setup(*f.ctx);
        await(setup.completeSetup({businessName, QString(), QStringLiteral("Nkechi"), QStringLiteral("1234"), {}}));
        QTest::qWait(10);  // the context takes the new owner and location on this thread
        owner = await(setup.users()).front();
        state->notifier(sessionProvider).login(owner);
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }

    ~MoneyShop() {
        // Dialogs and sheets left open by a failed test go with the window.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        QList<QPointer<QDialog>> inWindow;
        for (QDialog* d : navigator.findChildren<QDialog*>()) inWindow << d;
        for (const QPointer<QDialog>& d : inWindow) delete d.data();
    }

    template <class P>
    P* open(P* page) {
        navigator.push(page);
        QTest::qWait(20);
        return page;
    }

    /// Logs in a new user of `role` (stored through the repository).
    User loginAs(const QString& name, Role role) {
        SetupRepo setup(*f.ctx);
        const QString id = await(setup.addUser(name, QStringLiteral("5678"), role));
        for (const User& u : await(setup.users()))
            if (u.id == id) {
                state->notifier(sessionProvider).login(u);
                return u;
            }
        ADD_FAILURE() << "no user";
        return {};
    }

    std::shared_ptr<DebtsRepo> debts() { return state->read(debtsRepoProvider); }
    std::shared_ptr<StaffRepo> staff() { return state->read(staffRepoProvider); }
    std::shared_ptr<SalesRepo> sales() { return state->read(salesRepoProvider); }
    std::shared_ptr<SetupRepo> setup() { return state->read(setupRepoProvider); }

    /// A number from custom SQL labelled n.
    std::int64_t number(const QString& sql, const Params& params = {}) {
        return await(f.db->run([sql, params](Db& d) { return d.queryOne(sql, params).integer(QStringLiteral("n")); }));
    }
    std::int64_t rowsIn(const QString& table) { return number("SELECT COUNT(*) AS n FROM " + table); }
};

/// The visible form dialog named `name`, waiting for it to open.
inline QuestionDialog* dialogNamed(const QString& name) {
    QuestionDialog* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = shownDialog<QuestionDialog>(name)) != nullptr; }, 10000);
    if (found) {
        // (A menu that just closed may still hold the window system's focus.)
        found->window()->activateWindow();
        QApplication::setActiveWindow(found->window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(found->window()));
    }
    return found;
}

/// Answers the question asked before typed work is lost: keeps it (the
/// answer it opens on, by Return) or discards it on purpose. False when none
/// was asked.
inline bool answerLeave(bool discard) {
    QuestionDialog* asked = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (asked = shownDialog<QuestionDialog>(QStringLiteral("confirmDialog"))) != nullptr; }, 10000))
        return false;
    if (!QTest::qWaitFor(
            [&] {
                return asked->focusWidget() && asked->focusWidget()->objectName() == QStringLiteral("confirmCancel");
            },
            10000))
        return false;
    if (discard) {
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    } else {
        tavo::keyClick(asked->focusWidget(), Qt::Key_Return);
    }
    return QTest::qWaitFor([] { return shownDialog<QuestionDialog>(QStringLiteral("confirmDialog")) == nullptr; },
                           10000);
}

/// Whether no form dialog is open.
inline bool noDialogOpen() { return !anyDialogShows(); }

/// Types into the focused widget as a cashier would.
inline void typeKeys(const QString& text) { tavo::keyClicks(QApplication::focusWidget(), text); }
inline void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tavo::keyClick(QApplication::focusWidget(), key, mods);
}

/// The titles of the cards of a list, in order.
inline QStringList cardTitles(const CardListView* list) {
    QStringList out;
    for (const CardItem& c : list->cards()->items()) out << c.title;
    return out;
}

/// Focuses the list, moves to `row` with the arrow keys and presses Enter.
inline void enterOnCard(CardListView* list, int row) {
    list->setFocus();
    tavo::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i) tavo::keyClick(list, Qt::Key_Down);
    tavo::keyClick(list, Qt::Key_Return);
}

/// The open bottom sheet of the window, waiting for it.
inline BottomSheet* openSheet(const QWidget* inWindowOf) {
    BottomSheet* sheet = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (BottomSheet* s : inWindowOf->window()->findChildren<BottomSheet*>())
                if (s->isVisible()) sheet = s;
            return sheet != nullptr;
        },
        10000);
    return sheet;
}

}  // namespace tavo::testing_support
