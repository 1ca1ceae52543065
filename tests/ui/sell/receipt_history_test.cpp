#include "ui/sell/receipt_screen.h"

#include "sell_fixture.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/sell/sales_export.h"
#include "ui/sell/sales_history_screen.h"
#include "domain/intake/csv.h"
#include "engine/asset_bundle.h"

#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>

namespace tavo {
namespace {

using namespace testing_support;

struct Shop : SellFixture {
    QList<MethodCall> calls;

    Shop() {
        addShopItems();
        for (const char* channel : {"tavo/url_opener", "tavo/share"}) {
            channels.setHandler(QString::fromLatin1(channel), [this](const MethodCall& call, MethodReply reply) {
                calls << call;
                reply.success();
            });
        }
    }

    SavedSale sell(std::vector<CartLine> lines, std::vector<PaymentPart> pay, std::optional<QString> customer = {}) {
        return await(SalesRepo(*ctx).recordSale({.lines = std::move(lines), .customerId = customer, .payments = pay}));
    }
    CartLine line(const QString& name, std::int64_t qty, std::optional<UnitDef> unit = {}) {
        ItemView item = *await(ItemsRepo(*ctx).item(ids[name]));
        return {.productId = item.product.id, .name = item.product.name, .unit = unit.value_or(item.baseUnit()),
                .qtyMilli = qty, .unitPriceKobo = unit && unit->sellPriceKobo ? *unit->sellPriceKobo : item.product.sellPriceKobo,
                .costKobo = item.product.costPriceKobo};
    }
};

TEST(Receipt, VatRateRoundsToAQuarterPercent) {
    for (const auto& [vat, rate] : {std::pair{750, 750}, std::pair{760, 750}, std::pair{763, 775}, std::pair{0, 0}}) {
        SavedSale s;
        s.sale.vatKobo = vat;
        s.lines.resize(1);
        s.lines[0].lineTotalKobo = 10000;
        EXPECT_EQ(ReceiptInputs::rate(s), rate) << vat;
    }
}

TEST(Receipt, ShowsTheSaleAndSendsItsText) {
    Shop shop;
    const SavedSale sale = shop.sell({shop.line("Bread", 4500)}, {{PaymentMethod::cash, 500000}});
    shop.ctx->userId.clear();
    shop.open(false);  // reprinted by the sales person: still the owner served
    auto* receipt = new ReceiptScreen(*shop.state, sale.sale.id, 50000);
    shop.nav->push(receipt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(visibleChild<InfoBanner>(receipt, QStringLiteral("changeBanner"))->text(),
              QStringLiteral("Give change: ₦500"));
    const QString shown = visibleChild<QLabel>(receipt, QStringLiteral("receiptText"))->text();
    EXPECT_FALSE(shown.contains(QLatin1Char('*')));
    EXPECT_TRUE(receipt->text().contains(QLatin1Char('*')));
    EXPECT_TRUE(shown.contains(QStringLiteral("Nkechi"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Tunde")));

    QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sendWhatsApp")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 1; }, 10000));
    EXPECT_EQ(shop.calls[0].args.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://wa.me/?text=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(receipt->text(), "!~*'()")));

    QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sharePicture")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 2; }, 10000));
    const QString path = shop.calls[1].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/receipt.png")));
    EXPECT_TRUE(QFileInfo(path).absolutePath().contains(QStringLiteral("tavo-")));
    EXPECT_EQ(QFile::permissions(QFileInfo(path).absolutePath()) & (QFile::ReadOther | QFile::ReadGroup), 0);
    const QImage picture(path);
    EXPECT_EQ(picture.size(), receipt->findChild<QWidget*>(QStringLiteral("receiptPaper"))->size());

    // Opened again from the history: no change banner.
    auto* again = new ReceiptScreen(*shop.state, sale.sale.id, 0);
    shop.nav->push(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->isLoaded(); }, 10000));
    EXPECT_EQ(visibleChild<InfoBanner>(again, QStringLiteral("changeBanner")), nullptr);
}

TEST(SalesHistory, OwnAndAllWithShortTimes) {
    Shop shop;
    qputenv("TZ", "Africa/Lagos");
    // 5 March 2025, 09:07 in Lagos.
    shop.nowMs = QDateTime(QDate(2025, 3, 5), QTime(9, 7), QTimeZone("Africa/Lagos")).toMSecsSinceEpoch();
    shop.addItem({.name = "Water", .sellPriceKobo = 10000, .openingMilli = 1'000'000});
    shop.sell({shop.line("Water", 1000)}, {{PaymentMethod::cash, 10000}});
    shop.ctx->userId = shop.salesId;
    for (int i = 0; i < 101; ++i) {
        shop.nowMs += 60'000;
        shop.sell({shop.line("Water", 1000)}, {{PaymentMethod::cash, 10000}});
    }
    EXPECT_EQ(SalesListModel::shortTime(QDateTime(QDate(2025, 3, 5), QTime(9, 7)).toMSecsSinceEpoch()),
              QStringLiteral("5/3 09:07"));
    struct Case {
        bool owner;
        int rows;
    };
    for (const Case& c : {Case{true, 100}, Case{false, 100}}) {
        shop.ctx->userId.clear();
        shop.open(c.owner);
        auto* history = new SalesHistoryScreen(*shop.state);
        shop.nav->push(history);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !history->isLoading() && history->model()->rowCount() > 0; }, 10000));
        EXPECT_EQ(history->model()->rowCount(), c.rows);
        // Newest first; the owner's one sale, the oldest, is beyond the 100 newest.
        for (const Sale& s : history->model()->sales()) EXPECT_EQ(s.userId, shop.salesId);
    }
}

TEST(SalesHistory, ArrowsAndEnterOpenASale) {
    Shop shop;
    QStringList ids;  // oldest first
    for (int i = 0; i < 3; ++i) {
        shop.nowMs += 60'000;
        ids << shop.sell({shop.line("Bread", 1000)}, {{PaymentMethod::cash, 100000}}).sale.id;
    }
    shop.open(true);
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    auto* history = new SalesHistoryScreen(*shop.state);
    shop.nav->push(history);
    auto* list = history->findChild<QListView*>(QStringLiteral("salesList"));
    // Once the sales show, the list has the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->hasFocus(); }, 10000));
    EXPECT_EQ(list->currentIndex().row(), 0);  // the newest
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    SaleDetailScreen* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = qobject_cast<SaleDetailScreen*>(shop.nav->top())) != nullptr; }, 10000));
    EXPECT_EQ(detail->saleId(), ids[1]);
}

TEST(SaleDetail, ReturnsShowAtOnce) {
    Shop shop;
    ItemView milk = *await(ItemsRepo(*shop.ctx).item(shop.ids["Peak Milk"]));
    const UnitDef carton = milk.allUnits()[1];
    const SavedSale sale = shop.sell({shop.line("Peak Milk", 3000, carton)}, {{PaymentMethod::cash, 1'800'000}});
    await(SalesRepo(*shop.ctx).returnLine(sale.lines[0].id, 18000, PaymentMethod::cash, std::nullopt));
    shop.open(true);
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(visibleChild<QLabel>(detail, QStringLiteral("lineQty"))->text(), QStringLiteral("3 Carton · 1.5 returned"));
    QTest::mouseClick(visibleChild<QPushButton>(detail, QStringLiteral("returnLine")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
    QDialog* d = shop.dialog(QStringLiteral("returnDialog"));
    EXPECT_EQ(d->findChild<QtyField*>(QStringLiteral("returnQty"))->text(), QStringLiteral("1.5"));
    // No customer on the sale: no refund to credit.
    auto* method = d->findChild<QComboBox*>(QStringLiteral("refundBy"));
    EXPECT_EQ(method->findText(QStringLiteral("Credit")), -1);
    // A typo waits with its error; the rest returns.
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("."));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    EXPECT_FALSE(d->findChild<QtyField*>(QStringLiteral("returnQty"))->error().isEmpty());
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("1.5"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return visibleChild<QPushButton>(detail, QStringLiteral("returnLine")) == nullptr; }, 10000));
    // The page reloads once the return is saved: the refund joins the payments.
    const auto payments = [&] {
        QStringList shown;
        for (KV* kv : detail->findChildren<KV*>(QStringLiteral("paymentRow")))
            if (kv->isVisible()) shown << static_cast<MoneyText*>(kv->value())->text();
        return shown;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return payments().size() == 3; }, 10000)) << payments().join(" | ").toStdString();
    EXPECT_TRUE(showsText(detail, QStringLiteral("Refund (Cash)")));
}

TEST(SalesExport, WindowsStepByCalendarDays) {
    const auto at = [](int y, int m, int d, int h = 12) {
        return QDateTime(QDate(y, m, d), QTime(h, 0)).toMSecsSinceEpoch();
    };
    const auto day = [](std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); };
    // Sunday 9 March 2025: the week began on Monday the 3rd.
    auto w = exportWindows(at(2025, 3, 9));
    EXPECT_EQ(day(w[2].fromMs), QDate(2025, 3, 3));
    // Monday 10 March: the week starts today.
    w = exportWindows(at(2025, 3, 10));
    EXPECT_EQ(day(w[2].fromMs), QDate(2025, 3, 10));
    // January: last month is December of the year before.
    w = exportWindows(at(2025, 1, 15));
    EXPECT_EQ(day(w[4].fromMs), QDate(2024, 12, 1));
    EXPECT_EQ(day(w[4].toMs), QDate(2025, 1, 1));
    // Just after midnight on 1 March 2025: yesterday is the whole of 28 February.
    w = exportWindows(at(2025, 3, 1, 0) + 60'000);
    EXPECT_EQ(exportFileStem(w[1]), QStringLiteral("sales-2025-02-28-yesterday"));
    EXPECT_EQ(w[1].toMs - w[1].fromMs, 86'400'000);
    EXPECT_EQ(exportFileStem(exportWindows(at(2025, 3, 17))[3]), QStringLiteral("sales-2025-03-01-this_month"));
}

TEST(SalesExport, ADaylightSavingDayIsOneWholeDay) {
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", "Europe/London");
    tzset();
    // 30 March 2025 in London has 23 hours.
    const auto w = exportWindows(QDateTime(QDate(2025, 3, 30), QTime(15, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(w[0].toMs - w[0].fromMs, 23 * 3'600'000);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w[0].toMs).date(), QDate(2025, 3, 31));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w[0].toMs).time(), QTime(0, 0));
    qputenv("TZ", old);
    tzset();
}

// --- the export, as the cashier runs it from the history page ----------------

struct ExportShop : Shop {
    QString atId;  // a sales person named "@x"
    MemoryAssetBundle fonts;

    ExportShop() {
        qputenv("TZ", "Africa/Lagos");
        tzset();
        for (const char* name : {"Roboto-Regular.ttf", "Roboto-Bold.ttf"}) {
            QFile f(QStringLiteral(TAVO_FONT_DIR "/") + QString::fromLatin1(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            fonts.add(QStringLiteral("assets/fonts/") + QString::fromLatin1(name), f.readAll());
        }
        atId = await(SetupRepo(*ctx).addUser(QStringLiteral("@x"), QStringLiteral("4321"), Role::sales));
        addItem({.name = "=SUM(A1)", .costPriceKobo = 150000, .sellPriceKobo = 250000, .openingMilli = 10000});
        ctx->userId = atId;
        sell({line("=SUM(A1)", 2000)}, {{PaymentMethod::cash, 500000}});
        ctx->userId = ownerId;
        sell({line("Bread", 1000)}, {{PaymentMethod::transfer, 100000}});
        ctx->userId.clear();
    }

    /// The history page opened by the owner or by "@x"; with `withFonts` the
    /// app's assets hold the two PDF fonts, else they have none.
    SalesHistoryScreen* openHistory(bool owner, bool withFonts = true) {
        state = std::make_unique<ProviderContainer>(
            appOverrides(ctx, Tr::load(assets, QStringLiteral("en")), withFonts ? static_cast<const AssetBundle*>(&fonts) : &assets, &channels));
        User who = userRow(owner ? ownerId : atId);
        state->notifier(sessionProvider).login(who);
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        auto* history = new SalesHistoryScreen(*state);
        nav->push(history);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !history->isLoading(); }, 10000));
        return history;
    }

    /// Runs the export of `period` by the button `format` ("exportCsv" or
    /// "exportPdf"); gives once a file was shared or an error toast shows.
    void runExport(SalesHistoryScreen* history, const QString& period, const QString& format) {
        ASSERT_TRUE(click(history, QStringLiteral("exportSales")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(QStringLiteral("exportDialog")) != nullptr; }, 10000));
        QDialog* d = dialog(QStringLiteral("exportDialog"));
        auto* radio = d->findChild<QRadioButton*>(QStringLiteral("period_") + period);
        ASSERT_NE(radio, nullptr);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));  // on its round mark
        ASSERT_TRUE(radio->isChecked());
        const qsizetype before = calls.size();
        QTest::mouseClick(d->findChild<QPushButton*>(format), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return calls.size() > before || !toastText(nav.get()).isEmpty(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !history->isExporting(); }, 10000));
    }
};

TEST(SalesExportPage, CsvOfTheSalesTheUserMaySee) {
    ExportShop shop;
    struct Case {
        bool owner;
        QStringList items;
        bool gain;
    };
    for (const Case& c : {Case{true, {"'=SUM(A1)", "Bread"}, true}, Case{false, {"'=SUM(A1)"}, false}}) {
        SCOPED_TRACE(c.owner);
        shop.calls.clear();
        SalesHistoryScreen* history = shop.openHistory(c.owner);
        shop.runExport(history, QStringLiteral("today"), QStringLiteral("exportCsv"));
        ASSERT_EQ(shop.calls.size(), 1);
        const MethodCall& call = shop.calls[0];
        EXPECT_EQ(call.method, QStringLiteral("shareFiles"));
        EXPECT_EQ(call.args.value(QStringLiteral("mimeTypes")).toStringList(), QStringList{QStringLiteral("text/csv")});
        const QString path = call.args.value(QStringLiteral("paths")).toStringList().value(0);
        // 1.7e12 ms is 14 November 2023, 23:13 in Lagos.
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("sales-2023-11-14-today.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> cells = parseCsv(QString::fromUtf8(bytes.mid(3)));
        ASSERT_GE(cells.size(), 4);
        SCOPED_TRACE(QString::fromUtf8(bytes).toStdString());
        EXPECT_EQ(cells[0], (QStringList{QStringLiteral("Mama Nkechi Stores"), QStringLiteral("Today")}));
        // The heading row, then the table (a blank line between is no row).
        qsizetype first = 1;
        while (first < cells.size() && !cells[first].contains(QStringLiteral("Item"))) ++first;
        ASSERT_LT(first, cells.size());
        const QStringList header = cells[first];
        EXPECT_EQ(header.contains(QStringLiteral("Gain")), c.gain);
        const qsizetype item = header.indexOf(QStringLiteral("Item"));
        const qsizetype amount = header.indexOf(QStringLiteral("Amount"));
        QStringList items;
        for (qsizetype r = first + 1; r + 1 < cells.size(); ++r) {
            items << cells[r][item];
            // The item and the staff name "@x" are defused; amounts stay as they are.
            if (cells[r][item] == QStringLiteral("'=SUM(A1)")) {
                EXPECT_EQ(cells[r][amount], QStringLiteral("5,000"));
                EXPECT_EQ(cells[r].last(), QStringLiteral("'@x"));
            }
        }
        EXPECT_EQ(cells.last().value(amount), c.owner ? QStringLiteral("6,000") : QStringLiteral("5,000"));
        items.sort();
        QStringList expected = c.items;
        expected.sort();
        EXPECT_EQ(items, expected);
    }
}

TEST(SalesExportPage, PdfSharedAndFailuresShareNothing) {
    ExportShop shop;
    SalesHistoryScreen* history = shop.openHistory(true);
    shop.runExport(history, QStringLiteral("this_month"), QStringLiteral("exportPdf"));
    ASSERT_EQ(shop.calls.size(), 1);
    EXPECT_EQ(shop.calls[0].args.value(QStringLiteral("mimeTypes")).toStringList(),
              QStringList{QStringLiteral("application/pdf")});
    const QString path = shop.calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("sales-2023-11-01-this_month.pdf"));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    // An empty period: an error toast, no file.
    shop.calls.clear();
    history = shop.openHistory(true);
    shop.runExport(history, QStringLiteral("last_month"), QStringLiteral("exportCsv"));
    EXPECT_TRUE(shop.calls.isEmpty());
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("No sales in this period."));
    EXPECT_FALSE(QFile::exists(QFileInfo(path).dir().filePath(QStringLiteral("sales-2023-10-01-last_month.csv"))));

    // The document cannot be made (no fonts): an error toast, no file.
    QFile::remove(path);
    history = shop.openHistory(true, false);
    shop.runExport(history, QStringLiteral("this_month"), QStringLiteral("exportPdf"));
    EXPECT_TRUE(shop.calls.isEmpty());
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("The export could not be made."));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(visibleChild<QPushButton>(history, QStringLiteral("exportSales"))->isEnabled());

    // Dismissed: nothing at all.
    ASSERT_TRUE(click(history, QStringLiteral("exportSales")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("exportDialog")) != nullptr; }, 10000));
    QTest::keyClick(shop.dialog(QStringLiteral("exportDialog")), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(shop.calls.isEmpty());
    EXPECT_FALSE(history->isExporting());
}

}  // namespace
}  // namespace tavo
