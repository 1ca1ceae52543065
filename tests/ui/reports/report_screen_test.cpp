// The report page and its data, on a store seeded with sales, stock and a
// count, driven by clicks; the share, URL opener and speech channels are
// test doubles that record what the page sends.
#include "ui/keys.h"
#include "ui/reports/report_data.h"
#include "ui/reports/report_screen.h"

#include "../app_fixture.h"
#include "data/report_fixture.h"
#include "domain/report_texts.h"
#include "ui/kit/links.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <ctime>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

// One record per method call that reaches a test channel: the channel's name, the method invoked
// and its arguments, kept in arrival order in `calls`.
struct Call {
    QString channel;
    QString method;
    QVariantMap args;
};

// Turns a wall-clock time in the Africa/Lagos zone into epoch milliseconds, so seeded sales and
// fixed clocks read as local shop times; for example lagos(2025, 3, 5, 0, 0) is the start of 5
// March local time.
qint64 lagos(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone("Africa/Lagos")).toMSecsSinceEpoch();
}

class ReportScreenTest : public ::testing::Test {
protected:
    // Sets the process time zone before any test in the suite runs, so local-calendar code under
    // test agrees with the `lagos` helper; tzset makes the C runtime re-read TZ after the change.
    static void SetUpTestSuite() {
        qputenv("TZ", "Africa/Lagos");
        tzset();
    }

    // The clock is pinned at 15:30 on 5 March 2025, so "today" is 5 March and "yesterday" is 4
    // March in every expected figure below.
    void SetUp() override {
        app.nowMs = lagos(2025, 3, 5, 15, 30);
        app.ctx->locationId = QStringLiteral("shop");
        // Each channel gets a handler that records every call and always replies with success. For
        // shareFiles it reads the first path's bytes into `shared` at call time, so a test can
        // compare what was shared with the file left on disk.
        for (const char* channel : {"tavo/share", "tavo/url_opener", "tavo/text_to_speech"}) {
            const QString name = QString::fromLatin1(channel);
            app.channels.setHandler(name, [this, name](const MethodCall& call, MethodReply reply) {
                calls.push_back({name, call.method, call.args});
                if (call.method == QStringLiteral("shareFiles")) {
                    QFile f(call.args.value(QStringLiteral("paths")).toStringList().value(0));
                    if (f.open(QIODevice::ReadOnly)) shared = f.readAll();
                }
                reply.success();
            });
        }
        // The location row's id matches ctx->locationId, so sales seeded without an explicit
        // location land in "Main shop".
        app.exec(
            QStringLiteral("INSERT INTO locations (id, created_at, updated_at, device_id, user_id, name, kind) "
                           "VALUES ('shop', 1, 1, 'd', '', 'Main shop', 'shop')"));
        app.addBusiness(QStringLiteral("Blue Gate"));
        fx.user(QStringLiteral("ada"), QStringLiteral("Ada"));
        // Quantities are in thousandths: 5000 is a low level of 5 and 10'000 is 10 units. The
        // second value is a per-unit kobo amount that the stock figures multiply, e.g. Beans 10
        // units × 20,000 kobo = ₦2,000.
        rice = fx.product({QStringLiteral("Rice"), 50'000, 5000});
        beans = fx.product({QStringLiteral("Beans"), 20'000, 0});
        // Three Rice are received and three are sold below (2 today, 1 yesterday, both with
        // soldMovements), leaving none in stock. Beans keep all 10.
        fx.movement({rice, 3000, QStringLiteral("received"), lagos(2025, 1, 1, 9, 0)});
        fx.movement({beans, 10'000, QStringLiteral("received"), lagos(2025, 1, 1, 9, 0)});
        // Today's sale: 2 Rice for 1,250,000 kobo (₦12,500) with a cost of 100,000 kobo. The split
        // payment gives the ₦10,000 cash and ₦2,500 transfer rows; gross profit is ₦11,500, and
        // 11,500 / 12,500 is 92%.
        fx.sale({.at = lagos(2025, 3, 5, 9, 5),
                 .lines = {{rice, QStringLiteral("Rice"), 2000, 1'250'000, 100'000}},
                 .payments = {{QStringLiteral("cash"), 1'000'000}, {QStringLiteral("transfer"), 250'000}},
                 .soldMovements = true});
        // Yesterday's sale of 1 Rice for ₦600 at a cost of ₦500. Added to today's figures it gives
        // the week totals: sales ₦13,100 and profit 11,500 + 100 − 500 = ₦11,100.
        fx.sale({.at = lagos(2025, 3, 4, 9, 5),
                 .lines = {{rice, QStringLiteral("Rice"), 1000, 60'000, 50'000}},
                 .payments = {{QStringLiteral("cash"), 60'000}},
                 .soldMovements = true});
        // A ₦500 expense today, so money made today is ₦11,500 − ₦500 = ₦11,000.
        fx.expense({lagos(2025, 3, 5, 10, 0), 50'000});
    }

    // Builds a fresh provider container from the app's overrides with `extra` appended after them,
    // and logs in as Nkechi with the given role. It then shows the page and fails the test unless
    // the page reports data within ten seconds. Calling it again replaces both the container and
    // the screen.
    void open(const QString& role, const QString& language = QStringLiteral("en"), std::vector<Override> extra = {}) {
        std::vector<Override> overrides =
            appOverrides(app.ctx, Tr::load(app.assets, language), &app.assets, &app.channels);
        for (Override& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        container->notifier(sessionProvider).login(app.user(QStringLiteral("Nkechi"), role));
        screen = std::make_unique<ReportScreen>(*container);
        screen->resize(1280, 720);
        screen->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasData(); }, 10000));
    }

    template <class W = QWidget>
    W* find(const QString& name) {
        return screen->findChild<W*>(name);
    }

    QString figure(const char* row) {
        QWidget* w = find(QString::fromLatin1(row));
        if (!w) return QStringLiteral("<none>");
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
        return texts.last();
    }

    // Uses visibility relative to the screen, so a widget that was never made and one that exists
    // but is hidden both count as not shown.
    bool shown(const QString& name) {
        QWidget* w = find(name);
        return w && w->isVisibleTo(screen.get());
    }

    // Waits up to ten seconds for at least n recorded calls. It uses EXPECT, not ASSERT, so the
    // caller's own size check reports the mismatch.
    void waitCalls(std::size_t n) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() >= n; }, 10000));
    }

    AppFixture app;
    // Built from app.db during member initialisation, which depends on `app` being declared above
    // it.
    test::ReportFixture fx{app.db};
    QString rice, beans;
    std::unique_ptr<ProviderContainer> container;
    // Declared after `container` so it is destroyed first, because the screen is built on a
    // reference to the container.
    std::unique_ptr<ReportScreen> screen;
    std::vector<Call> calls;
    // Bytes of the first file passed to the most recent shareFiles call, read by the channel
    // double.
    QByteArray shared;
};

// A plain TEST, outside the fixture, so it sets TZ itself and restores Lagos at the end for the
// tests that follow. Windows are half-open [from, to): any time on 5 March, up to midnight + day −
// 1, maps to that day.
TEST(ReportRange, BoundsAreLocalCalendarDays) {
    qputenv("TZ", "Africa/Lagos");
    tzset();
    using Window = std::pair<std::int64_t, std::int64_t>;
    const std::int64_t midnight = lagos(2025, 3, 5, 0, 0);
    const std::int64_t day = 86'400'000;
    EXPECT_EQ(rangeBounds(Range::today, midnight), Window(midnight, midnight + day));
    EXPECT_EQ(rangeBounds(Range::today, midnight + day - 1), Window(midnight, midnight + day));
    EXPECT_EQ(rangeBounds(Range::yesterday, midnight), Window(midnight - day, midnight));
    // "week" spans today plus the six days before it, and "month" spans today plus the 29 days
    // before it, both ending at tomorrow's midnight.
    EXPECT_EQ(rangeBounds(Range::week, midnight), Window(midnight - 6 * day, midnight + day));
    EXPECT_EQ(rangeBounds(Range::month, midnight), Window(midnight - 29 * day, midnight + day));

    // Where clocks change, a window still starts and ends at local midnights.
    qputenv("TZ", "Europe/London");
    tzset();
    const QTimeZone london("Europe/London");
    // 31 March 2025 in London comes the day after the clocks went forward. The week from 25 March
    // therefore contains one 23-hour day, so subtracting 6 × 24 hours would miss the local
    // midnight.
    const std::int64_t now = QDateTime(QDate(2025, 3, 31), QTime(12, 0), london).toMSecsSinceEpoch();
    const auto [from, to] = rangeBounds(Range::week, now);
    EXPECT_EQ(from, QDateTime(QDate(2025, 3, 25), QTime(0, 0), london).toMSecsSinceEpoch());
    EXPECT_EQ(to, QDateTime(QDate(2025, 4, 1), QTime(0, 0), london).toMSecsSinceEpoch());
    const auto [yFrom, yTo] = rangeBounds(Range::yesterday, now);
    EXPECT_EQ(yTo - yFrom, 23 * 3'600'000);  // the day the clocks went forward
    // At 00:30 on 31 March, yesterday is the whole of 30 March measured in London local midnights,
    // not the 24 hours before the current midnight.
    EXPECT_EQ(rangeBounds(Range::yesterday, QDateTime(QDate(2025, 3, 31), QTime(0, 30), london).toMSecsSinceEpoch()),
              Window(QDateTime(QDate(2025, 3, 30), QTime(0, 0), london).toMSecsSinceEpoch(),
                     QDateTime(QDate(2025, 3, 31), QTime(0, 0), london).toMSecsSinceEpoch()));
    qputenv("TZ", "Africa/Lagos");
    tzset();
}

// Managers see the same sales as the owner but no profit figures or exports. A sales person reads
// ₦0 because every seeded sale belongs to someone other than Nkechi.
TEST_F(ReportScreenTest, OwnerAndSalesSeeWhatTheirRoleAllows) {
    struct Case {
        const char* role;
        bool profit;
        const char* sales;  // a sales person sees only their own sales
    };
    for (const Case c :
         {Case{"owner", true, "₦12,500"}, Case{"manager", false, "₦12,500"}, Case{"sales", false, "₦0"}}) {
        SCOPED_TRACE(c.role);
        open(QString::fromLatin1(c.role));
        EXPECT_EQ(figure("sales_total"), QString::fromUtf8(c.sales));
        EXPECT_EQ(shown(QStringLiteral("fileMenu")), c.profit);
        EXPECT_EQ(shown(QStringLiteral("sendWhatsapp")), c.profit);
        EXPECT_TRUE(shown(QStringLiteral("readAloud")));
        EXPECT_EQ(find(QStringLiteral("headline")) != nullptr, c.profit);
        EXPECT_EQ(find(QStringLiteral("cost_of_goods")) != nullptr, c.profit);
        EXPECT_EQ(find(QStringLiteral("money_made")) != nullptr, c.profit);
        EXPECT_EQ(find(QStringLiteral("downloadPdf")) != nullptr, c.profit);
        // No seeded sale uses trade-in, and only one location exists, so neither row is built for
        // any role.
        EXPECT_EQ(find(QStringLiteral("method_tradeIn")), nullptr);  // zero trade-in hidden
        EXPECT_EQ(find(QStringLiteral("by_location")), nullptr);     // one location
        screen.reset();
    }
}

// A figure that needs a fix is no good news: "Money made" and the expenses
// behind it read "Needs a fix" in red, never in the green of a gain.
TEST_F(ReportScreenTest, AFigureThatNeedsAFixIsRed) {
    // The error colour is written in HexArgb form to match how the stylesheet spells it.
    const QString red = QColor::fromRgba(theme::kError).name(QColor::HexArgb);
    open(QStringLiteral("owner"));
    EXPECT_TRUE(find(QStringLiteral("money_made"))
                    ->findChild<MoneyText*>()
                    ->styleSheet()
                    .contains(QColor::fromRgba(theme::kSuccess).name(QColor::HexArgb)));
    screen.reset();
    // Sets every expense to the largest 64-bit value, a total the page cannot show as money. Both
    // the expense row and money made, which depends on it, must then read as needing a fix.
    app.exec(QStringLiteral("UPDATE expenses SET amount_kobo = 9223372036854775807"));
    open(QStringLiteral("owner"));
    for (const char* row : {"expenses", "money_made"}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(figure(row), QStringLiteral("Needs a fix"));
        auto* text = find(QString::fromLatin1(row))->findChild<MoneyText*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->styleSheet().contains(red)) << text->styleSheet().toStdString();
    }
}

// The annex sale of 1 Beans for 5,000 kobo with a cost of 2,000 kobo raises total sales to
// ₦12,550. It gives the annex a money made of ₦30, while the ₦500 expense stays with Main shop,
// giving ₦11,000 there.
TEST_F(ReportScreenTest, TwoLocationsShowTheirOwnFiguresInTheirOrder) {
    app.exec(
        QStringLiteral("INSERT INTO locations (id, created_at, updated_at, device_id, user_id, name, kind) "
                       "VALUES ('annex', 2, 2, 'd', '', 'Annex', 'shop')"));
    fx.sale({.at = lagos(2025, 3, 5, 11, 0),
             .lines = {{beans, QStringLiteral("Beans"), 1000, 5'000, 2'000}},
             .payments = {{QStringLiteral("pos"), 5'000}},
             .locationId = QStringLiteral("annex")});
    open(QStringLiteral("owner"));
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦12,550"));
    ASSERT_NE(find(QStringLiteral("by_location")), nullptr);
    QStringList texts;
    // Labels are collected in widget order. Each location's name is expected to be followed
    // directly by its summary line, with Main shop before Annex.
    for (QLabel* l : find(QStringLiteral("summaryTab"))->findChildren<QLabel*>()) texts << l->text();
    const qsizetype main = texts.indexOf(QStringLiteral("Main shop"));
    const qsizetype annex = texts.indexOf(QStringLiteral("Annex"));
    ASSERT_GE(main, 0);
    ASSERT_GT(annex, main);
    EXPECT_EQ(texts.value(main + 1), QStringLiteral("Number of sales: 1 · Money made: ₦11,000"));
    EXPECT_EQ(texts.value(annex + 1), QStringLiteral("Number of sales: 1 · Money made: ₦30"));
}

TEST_F(ReportScreenTest, OwnerFiguresAndChipReloadTheirPeriod) {
    open(QStringLiteral("owner"));
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦12,500"));
    EXPECT_EQ(figure("method_cash"), QStringLiteral("₦10,000"));
    EXPECT_EQ(figure("method_transfer"), QStringLiteral("₦2,500"));
    EXPECT_EQ(figure("gross_profit"), QStringLiteral("₦11,500 (92%)"));
    EXPECT_EQ(figure("money_made"), QStringLiteral("₦11,000"));
    EXPECT_EQ(find(QStringLiteral("refunds")), nullptr);

    // The chip writes the range into reportRangeProvider. The figures reload asynchronously, so
    // the test waits for yesterday's ₦600 rather than reading at once.
    find<QPushButton>(QStringLiteral("range_yesterday"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return figure("sales_total") == QStringLiteral("₦600"); }, 10000));
    EXPECT_EQ(container->read(reportRangeProvider), Range::yesterday);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("range_yesterday"))->isChecked());
    find<QPushButton>(QStringLiteral("range_week"))->click();
    // The week adds today's ₦12,500 to yesterday's ₦600.
    EXPECT_TRUE(QTest::qWaitFor([&] { return figure("sales_total") == QStringLiteral("₦13,100"); }, 10000));
}

TEST_F(ReportScreenTest, TabsShowRestockAndSlowStockAndNoCountYet) {
    open(QStringLiteral("owner"));
    auto* tabs = find<QTabWidget>(QStringLiteral("reportTabs"));
    ASSERT_NE(tabs, nullptr);
    // Ctrl+Tab moves the tab widget to the next tab. Index 1 is the tab holding missingTab, whose
    // banner stands in for a count that has never been made.
    tavo::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(find(QStringLiteral("missingTab"))->findChild<InfoBanner*>() != nullptr);
    // Rice: none left of a low level of 5 after selling 3 in 28 days; Beans:
    // 10 in stock, never sold.
    const QString restock = find(QStringLiteral("shoppingList"))->findChildren<QLabel*>().last()->text();
    EXPECT_EQ(restock, QStringLiteral("2 piece"));
    auto* slow = find<InfoBanner>(QStringLiteral("deadStockSummary"));
    EXPECT_EQ(slow->kind(), BannerKind::warning);
    // The slow-stock value is Beans' 10 units × 20,000 kobo = ₦2,000.
    EXPECT_TRUE(slow->text().contains(QStringLiteral("₦2,000"))) << slow->text().toStdString();
}

TEST_F(ReportScreenTest, CtrlTabLeavesTheKeyboardOnAStopThatShowsIt) {
    open(QStringLiteral("owner"));
    // Keyboard focus only moves within an active window, so the test waits for activation before
    // sending keys.
    QApplication::setActiveWindow(screen.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    auto* tabs = find<QTabWidget>(QStringLiteral("reportTabs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000));
    // From the period chips through every tab and round to the first: a
    // tab's own control (count, send) or, on Slow stock, which has none, the
    // chosen tab's label.
    const char* expected[] = {"countStockNow", "sendToSupplier", "qt_tabwidget_tabbar", "qt_tabwidget_tabbar"};
    for (const char* name : expected) {
        // Each Ctrl+Tab is sent to whatever widget holds focus at that moment, so the sequence
        // also checks that focus never lands on a hidden or unfocusable widget.
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QString::fromLatin1(name)) << tabs->currentIndex();
        EXPECT_TRUE(focus->isVisible() && (focus->focusPolicy() & Qt::TabFocus)) << tabs->currentIndex();
    }
    // Four presses from the first tab wrap back round to it.
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(ReportScreenTest, MissingTabShowsTheLatestCount) {
    // A count today after a week of sales by Ada: Beans counted 7.5 of 10,
    // Rice as expected. The first count's period starts 7 days back.
    ReportRepo counts(*app.ctx);
    // Counts Rice at 0, as expected after three sold, and Beans at 7500 (7.5) against an expected
    // 10. Beans is 2.5 short, and 2.5 × 20,000 kobo = ₦500.
    await(counts.saveCount({{rice, 0}, {beans, 7500}}));
    struct Case {
        const char* role;
        bool value;  // only who sees profit sees the money value of a line
    };
    for (const Case c : {Case{"owner", true}, Case{"manager", false}}) {
        SCOPED_TRACE(c.role);
        open(QString::fromLatin1(c.role));
        auto* tabs = find<QTabWidget>(QStringLiteral("reportTabs"));
        tavo::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(tabs->currentIndex(), 1);
        auto* summary = find<InfoBanner>(QStringLiteral("missingSummary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->kind(), BannerKind::problem);
        EXPECT_EQ(summary->text(), QStringLiteral("1 missing, worth ₦500"));
        EXPECT_EQ(find<QLabel>(QStringLiteral("missingPeriod"))->text(),
                  QStringLiteral("Between 26/2/2025 and 5/3/2025. Staff on duty: Ada"));
        QStringList texts;
        // Only visible, non-empty labels are kept, so the line's trailing texts can be compared
        // with the expected list, which the owner sees with the money value and the manager
        // without it.
        for (QLabel* l : find(QStringLiteral("missingTab"))->findChildren<QLabel*>())
            if (l->isVisibleTo(screen.get()) && !l->text().isEmpty()) texts << l->text();
        const QStringList line = c.value
                                     ? QStringList{QStringLiteral("Beans"), QStringLiteral("Expected 10, counted 7.5"),
                                                   QStringLiteral("-2.5"), QStringLiteral("₦500")}
                                     : QStringList{QStringLiteral("Beans"), QStringLiteral("Expected 10, counted 7.5"),
                                                   QStringLiteral("-2.5")};
        EXPECT_EQ(texts.mid(texts.size() - line.size()), line) << texts.join(u'|').toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Rice")));  // counted as expected
        screen.reset();
    }
}

TEST_F(ReportScreenTest, ReportCsvGoesToTheShareChannelUnderTheDaysName) {
    open(QStringLiteral("owner"));
    // The page's first QMenu is taken to be the file menu that holds the export actions.
    QMenu* menu = screen->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>(QStringLiteral("exportCsv"))->trigger();
    waitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QStringLiteral("shareFiles"));
    EXPECT_TRUE(calls[0]
                    .args.value(QStringLiteral("paths"))
                    .toStringList()
                    .value(0)
                    .endsWith(QStringLiteral("/tavo-report-2025-03-05.csv")));
    EXPECT_EQ(calls[0].args.value(QStringLiteral("mimeTypes")).toStringList(), QStringList{QStringLiteral("text/csv")});
    EXPECT_TRUE(
        shared.startsWith("\xEF\xBB\xBF"
                          "Blue Gate,Today\r\n\r\n"));
}

TEST_F(ReportScreenTest, TheReportFileIsKeptInDocumentsAndTheToastSaysWhereWithAWayToOpenIt) {
    open(QStringLiteral("owner"));
    // The documents folder is the store's: the Documents folder, here the test's own.
    const QString folder = container->read(documentsFolderProvider);
    // Canonical paths are compared so that symlinks or trailing separators in the temporary
    // directory don't cause a false mismatch.
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), QFileInfo(app.dir.path()).canonicalFilePath());
    const auto toast = [&] {
        QLabel* text = screen->findChild<QLabel*>(QStringLiteral("toastText"));
        return text && text->isVisible() ? text->text() : QString();
    };
    // Twice on one day: the second file is kept beside the first, which stays.
    QString path;
    QAction* csv = screen->findChild<QMenu*>()->findChild<QAction*>(QStringLiteral("exportCsv"));
    // Exporting twice on one day keeps the first file and writes the second with " (2)" before the
    // extension. The loop checks that each file on disk is byte-for-byte what was shared and that
    // the toast names the folder and the file.
    for (const char* name : {"tavo-report-2025-03-05.csv", "tavo-report-2025-03-05 (2).csv"}) {
        SCOPED_TRACE(name);
        const std::size_t before = calls.size();
        csv->trigger();
        waitCalls(before + 1);
        path = QDir(folder).filePath(QString::fromLatin1(name));
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray bytes = kept.readAll();
        EXPECT_TRUE(
            bytes.startsWith("\xEF\xBB\xBF"
                             "Blue Gate,Today\r\n"));
        // The kept file is the one shared.
        EXPECT_EQ(calls.back().args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
        EXPECT_EQ(shared, bytes);
        EXPECT_EQ(toast(), QStringLiteral("Saved to %1/%2").arg(QDir(folder).dirName(), QLatin1String(name)));
    }
    // Both files remain, so the second export did not overwrite the first.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.csv")}).size(), 2);

    // Open: the URL opener gets the file, and the toast goes.
    auto* openIt = screen->findChild<QAbstractButton*>(QStringLiteral("toastAction"));
    ASSERT_TRUE(openIt && openIt->isVisible());
    EXPECT_EQ(openIt->text(), QStringLiteral("Open"));
    const std::size_t before = calls.size();
    QTest::mouseClick(openIt, Qt::LeftButton);
    waitCalls(before + 1);
    EXPECT_EQ(calls.back().channel, QStringLiteral("tavo/url_opener"));
    EXPECT_EQ(calls.back().args.value(QStringLiteral("url")).toString(),
              QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(toast().isEmpty());

    // A documents folder that cannot be made: an error, nothing shared.
    QTemporaryDir scratch;
    // A regular file is made at this path, so a documents folder beneath it can't be created as a
    // directory.
    const QString plain = scratch.filePath(QStringLiteral("plain-file"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::vector<Override> blocked;
    blocked.push_back(documentsFolderProvider.overrideWithValue(plain + QStringLiteral("/Documents")));
    // Reopens the page with the documents folder overridden. The new container and screen replace
    // the ones used above.
    open(QStringLiteral("owner"), QStringLiteral("en"), std::move(blocked));
    const std::size_t sharedBefore = calls.size();
    screen->findChild<QMenu*>()->findChild<QAction*>(QStringLiteral("exportCsv"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast() == QStringLiteral("The file could not be saved"); }, 10000))
        << toast().toStdString();
    // The failed save must not reach the share channel, and the error toast has no Open action.
    EXPECT_EQ(calls.size(), sharedBefore);
    EXPECT_EQ(screen->findChild<QAbstractButton*>(QStringLiteral("toastAction"))->isVisible(), false);
}

TEST_F(ReportScreenTest, WhatsAppSummaryAndRestockOrderLinks) {
    open(QStringLiteral("owner"));
    find<QAbstractButton>(QStringLiteral("sendWhatsapp"))->click();
    waitCalls(1);
    // The expected message is built from the same report and text helpers the page uses. The only
    // difference is the capitalised range label, which the replace accounts for.
    const DayReport today =
        await(container->read(reportRepoProvider)->report(lagos(2025, 3, 5, 0, 0), lagos(2025, 3, 6, 0, 0)));
    QString expected = dailySummaryText(QStringLiteral("Blue Gate"), 0, 0, QStringLiteral("today"), today,
                                        {QStringLiteral("Rice")}, 0);
    expected.replace(QStringLiteral("Blue Gate: today*"), QStringLiteral("Blue Gate: Today*"));
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.value(QStringLiteral("url")).toString(), whatsAppTextLink(expected));
    EXPECT_TRUE(
        calls[0].args.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("https://wa.me/?text=")));

    find(QStringLiteral("reportTabs"))->findChild<QTabWidget*>();
    // The supplier button is clicked without switching tabs. Its link carries the shopping list of
    // 2 Rice found in the restock test.
    find<QPushButton>(QStringLiteral("sendToSupplier"))->click();
    waitCalls(2);
    EXPECT_EQ(calls[1].args.value(QStringLiteral("url")).toString(),
              whatsAppTextLink(
                  shoppingList(QStringLiteral("Blue Gate"), {{QStringLiteral("Rice"), 2, QStringLiteral("piece")}})));
}

TEST_F(ReportScreenTest, ReadAloudSpeaksThroughTheChannel) {
    for (const char* role : {"owner", "sales"}) {
        SCOPED_TRACE(role);
        // Calls are cleared for each role so that the three indices below refer to this open only.
        calls.clear();
        open(QString::fromLatin1(role));
        find<QAbstractButton>(QStringLiteral("readAloud"))->click();
        waitCalls(3);
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].method, QStringLiteral("setLanguage"));
        EXPECT_EQ(calls[0].args.value(QStringLiteral("language")), QStringLiteral("en-NG"));
        EXPECT_EQ(calls[1].method, QStringLiteral("setSpeechRate"));
        // The setup calls arrive in order before speak: language first, then rate, then the text.
        EXPECT_EQ(calls[1].args.value(QStringLiteral("rate")).toDouble(), 0.45);
        EXPECT_EQ(calls[2].method, QStringLiteral("speak"));
        const QString owner =
            QStringLiteral("You made ₦11,000 profit today. Sales: 12,500 naira. Expenses: 500 naira.");
        const QString sales = QStringLiteral("Sales: 0 naira.");
        EXPECT_EQ(calls[2].args.value(QStringLiteral("text")).toString(),
                  QString::fromLatin1(role) == QStringLiteral("owner") ? owner : sales);
        screen.reset();
    }
}

TEST_F(ReportScreenTest, TheHeadlineSpeaksTheShopsLanguage) {
    // Today's profit, a day with no sales yet, and a week with sales, each in
    // Yoruba and in English.
    struct Case {
        qint64 now;
        const char* range;
        const char* language;
        QString headline;
    };
    const Case cases[] = {
        {lagos(2025, 3, 5, 15, 30), "range_today", "yo", QStringLiteral("O jèrè ₦11,000 lónìí.")},
        {lagos(2025, 3, 6, 8, 0), "range_today", "yo", QStringLiteral("Kò sí títà lónìí síbẹ̀.")},
        {lagos(2025, 3, 6, 8, 0), "range_today", "en", QStringLiteral("No sales today yet.")},
        {lagos(2025, 3, 5, 15, 30), "range_week", "yo", QStringLiteral("O jèrè ₦11,100 ní àsìkò yìí.")},
        {lagos(2025, 3, 5, 15, 30), "range_week", "en", QStringLiteral("You made ₦11,100 profit in this period.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + c.language + " " + c.headline.toStdString());
        // Each case sets the clock before opening, because the page reads it when it loads. At
        // 08:00 on 6 March there are no sales yet today, while the week still holds ₦11,100 of
        // profit.
        app.nowMs = c.now;
        open(QStringLiteral("owner"), QString::fromLatin1(c.language));
        find<QPushButton>(QString::fromLatin1(c.range))->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto* text = find<QLabel>(QStringLiteral("headlineText"));
                return text && text->text() == c.headline;
            },
            10000))
            << (find<QLabel>(QStringLiteral("headlineText"))
                    ? find<QLabel>(QStringLiteral("headlineText"))->text().toStdString()
                    : std::string("<no headline>"));
        // The screen is dropped before the next case, so each case opens with its own language.
        screen.reset();
    }
}

TEST_F(ReportScreenTest, AFailingStoreKeepsThePeriodsFiguresUntilItReadsAgain) {
    // The page's own loads, not doubles: a period whose read fails leaves the
    // figures shown, and the next change after the store mends brings new ones.
    open(QStringLiteral("owner"));
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦12,500"));
    // Renaming the table makes the next period read fail in the real store, with no test double
    // involved.
    app.exec(QStringLiteral("ALTER TABLE sale_lines RENAME TO sale_lines_away"));
    find<QPushButton>(QStringLiteral("range_week"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return container->read(reportPeriodProvider).hasError(); }, 10000));
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦12,500"));
    // The error sits in the provider while the old figures and hasData stay.
    EXPECT_TRUE(screen->hasData());

    app.exec(QStringLiteral("ALTER TABLE sale_lines_away RENAME TO sale_lines"));
    // Bumping the tick makes the watching providers reload. The range is still week, so the
    // repaired store gives ₦13,100.
    container->notifier(tickProvider).bump();
    EXPECT_TRUE(QTest::qWaitFor([&] { return figure("sales_total") == QStringLiteral("₦13,100"); }, 10000));
}

TEST_F(ReportScreenTest, AChipReloadsOnlyThePeriodAndAFailedLoadKeepsTheFigures) {
    int stockLoads = 0;
    int periodLoads = 0;
    bool failNext = false;
    std::vector<Override> overrides =
        appOverrides(app.ctx, Tr::load(app.assets, QStringLiteral("en")), &app.assets, &app.channels);
    // The stock double watches only the tick, so a range change must leave stockLoads unchanged.
    overrides.push_back(reportStockProvider.overrideWith([&](Ref& ref) {
        ref.watch(tickProvider);
        ++stockLoads;
        return QtFuture::makeReadyFuture(StockData{});
    }));
    // The period double watches both the tick and the range. It reports 100 kobo (₦1) for today
    // and 200 kobo (₦2) for any other range, and fails with an exception while failNext is set.
    overrides.push_back(reportPeriodProvider.overrideWith([&](Ref& ref) -> QFuture<PeriodData> {
        ref.watch(tickProvider);
        const Range range = ref.watch(reportRangeProvider);
        ++periodLoads;
        if (failNext)
            return QtFuture::makeExceptionalFuture<PeriodData>(std::make_exception_ptr(std::runtime_error("disk")));
        PeriodData data;
        data.range = range;
        data.report.salesKobo = range == Range::today ? 100 : 200;
        return QtFuture::makeReadyFuture(data);
    }));
    container = std::make_unique<ProviderContainer>(overrides);
    container->notifier(sessionProvider).login(app.user(QStringLiteral("Nkechi"), QStringLiteral("owner")));
    screen = std::make_unique<ReportScreen>(*container);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasData(); }, 10000));
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦1"));
    const int stockBefore = stockLoads;

    find<QPushButton>(QStringLiteral("range_week"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return figure("sales_total") == QStringLiteral("₦2"); }, 10000));
    EXPECT_EQ(stockLoads, stockBefore);
    // Two period loads: the first open, then the week chip.
    EXPECT_EQ(periodLoads, 2);

    failNext = true;
    container->notifier(tickProvider).bump();
    // The bump triggers a third period load that fails. The short wait gives the failed result
    // time to reach the page before the test checks that ₦2 is still shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return periodLoads == 3; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(figure("sales_total"), QStringLiteral("₦2"));
    EXPECT_TRUE(screen->hasData());
}

}  // namespace
}  // namespace tavo
