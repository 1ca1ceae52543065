// A set-up shop for the stock pages' tests: the owner (or a sales user)
// logged in, a navigator window at 1280x720 with pages pushed on it, items
// added through ItemsRepo, and a footprint of every table the stock pages
// write, to prove that a refused action wrote nothing.
#pragma once

#include "data/items_repo.h"
#include "data/setup_repo.h"
#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

/// Texts in test failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tavo::testing_support {

/// The visible widget named `name` under `root`, waiting for it to show (new
/// widgets in a visible layout show on the next turn of the event loop).
template <class W = QWidget>
W* shown(const QWidget* root, const QString& name, int ms = 10000) {
    W* w = nullptr;
    (void)QTest::qWaitFor([&] { return (w = visibleChild<W>(root, name)) != nullptr; }, ms);
    return w;
}
/// click() once the button shows.
inline bool clickSoon(const QWidget* root, const QString& name) {
    return shown<QAbstractButton>(root, name) && click(root, name);
}
/// typeInto() once the field shows.
inline bool typeSoon(const QWidget* root, const QString& name, const QString& text) {
    return shown(root, name) && typeInto(root, name, text);
}

struct StockFixture : AppFixture {
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<ItemsRepo> items;

    explicit StockFixture(Role role = Role::owner, const QString& language = QStringLiteral("en")) {
        SetupRepo setup(*ctx);
        await(setup.completeSetup(
            {QStringLiteral("Shop"), {}, QStringLiteral("Ada"), QStringLiteral("1234"), {BusinessType::other}}));
        User owner = user(QStringLiteral("Ada"), nameOf(Role::owner));
        owner.id = ctx->userId;
        items = std::make_unique<ItemsRepo>(*ctx);
        container = makeContainer(language);
        if (role == Role::owner) {
            container->notifier(sessionProvider).login(owner);
        } else {
            User staff = user(QStringLiteral("Bola"), nameOf(role));
            staff.id = await(setup.addUser(QStringLiteral("Bola"), QStringLiteral("5678"), role));
            container->notifier(sessionProvider).login(staff);
        }
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        QApplication::setActiveWindow(nav.get());
    }

    ~StockFixture() {
        nav.reset();
        QTest::qWait(1);
    }

    /// Pushes `page` and waits until it shows.
    template <class P>
    P* open(P* page) {
        nav->push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000));
        QTest::qWait(20);  // the page's first focus and queued shows
        return page;
    }

    /// Adds a count item and gives its id.
    QString addItem(const QString& name, std::int64_t sellKobo, std::int64_t stockMilli = 0, std::int64_t costKobo = 0,
                    std::int64_t lowMilli = 0) {
        ItemInput in;
        in.name = name;
        in.sellPriceKobo = sellKobo;
        in.costPriceKobo = costKobo;
        in.openingMilli = stockMilli;
        in.lowStockLevel = lowMilli;
        return await(items->addItem(in));
    }

    ItemView item(const QString& id) { return await(items->item(id)).value(); }
    std::int64_t stock(const QString& id) { return item(id).stockMilli; }

    std::int64_t number(const QString& sql) {
        return await(db->run([sql](Db& d) { return d.queryOne(sql).at(0).toInteger().value_or(0); }));
    }

    /// Every row of every table the stock pages write, as text.
    QStringList footprint() {
        return await(db->run([](Db& d) {
            QStringList out;
            for (const char* t : {"businesses", "categories", "products", "product_variants", "unit_conversions",
                                  "serial_items", "stock_movements", "price_history", "location_prices", "debt_entries",
                                  "stock_counts", "stock_count_lines", "transfers", "transfer_lines", "activity_log"})
                for (const ResultRow& r :
                     d.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(t)))) {
                    QStringList cells{QLatin1String(t)};
                    for (int i = 0; i < r.size(); ++i) cells << r.at(i).toText().value_or(QStringLiteral("NULL"));
                    out << cells.join(u'|');
                }
            return out;
        }));
    }

    /// The panel of the open bottom sheet, or none.
    QWidget* sheet() const { return visibleChild<QWidget>(nav.get(), QStringLiteral("bottomSheet")); }
    /// Waits for the sheet to open (or to close when `open` is false).
    bool waitSheet(bool open = true) const {
        return QTest::qWaitFor([&] { return (sheet() != nullptr) == open; }, 10000);
    }
};

}  // namespace tavo::testing_support
