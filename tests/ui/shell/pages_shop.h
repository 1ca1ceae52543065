// A shop's pages on a navigator for the all-pages walks: the test sets the
// shop up in the store, then showPages() logs its owner in and shows an empty
// 1280 x 720 navigator for the pages to be pushed on.
#pragma once

#include "data/store_rows.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace tavo::testing_support {

struct PagesShop : AppFixture {
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Navigator> nav;

    ~PagesShop() {
        nav.reset();
        QTest::qWait(1);
    }

    /// Logs the shop's owner (the store's user, "Ada") in, in `language`, and
    /// shows the navigator, active.
    void showPages(const QString& language = QStringLiteral("en")) {
        container = makeContainer(language);
        User owner = user(QStringLiteral("Ada"), nameOf(Role::owner));
        owner.id = ctx->userId;
        container->notifier(sessionProvider).login(owner);
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        QApplication::setActiveWindow(nav.get());
    }

    /// Waits until the store has answered everything asked of it so far and the
    /// answers have been handed to the page.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            await(db->run([](Db&) {}));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    /// Every row of every table, as text.
    QStringList footprint() { return await(db->run(test::fileRows)); }

    /// The rows the store gained ("+ row") and lost ("- row") since `before`,
    /// a footprint().
    QStringList changedSince(const QStringList& before) {
        const QStringList after = footprint();
        QStringList changed;
        for (const QString& r : after)
            if (!before.contains(r)) changed << QStringLiteral("+ ") + r;
        for (const QString& r : before)
            if (!after.contains(r)) changed << QStringLiteral("- ") + r;
        return changed;
    }
};

}  // namespace tavo::testing_support
