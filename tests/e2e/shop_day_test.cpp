// A shop's whole day through the real pages, as its people live it: first-run
// setup, items and stock, a morning float, a rush of sales, the day's returns,
// debts, expenses, deliveries, a transfer and a count, the evening report and
// the shift close. After setup nothing touches a repository: every figure the
// pages show is checked against what this test worked out from what it typed.
#include "ui/keys.h"
#include "data/account_repo.h"
#include "domain/intake/csv.h"
#include "domain/intake/pdf_text.h"
#include "domain/money.h"
#include "ui/account/account_screen.h"
#include "ui/account/restore_or_join_screen.h"
#include "ui/account/test_cloud.h"
#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/card_list.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/reports/report_screen.h"
#include "ui/screen_driver.h"
#include "ui/sell/pay_sheet.h"
#include "ui/sell/receipt_screen.h"
#include "ui/sell/sales_history_screen.h"
#include "ui/sell/sell_screen.h"
#include "ui/shell/tavo_app.h"
#include "ui/state/sync_status.h"
#include "ui/stock/item_form_screen.h"
#include "ui/stock/items_model.h"
#include "ui/stock/items_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavo {
namespace {

using namespace testing_support;

/// Local time in Lagos on the day the shop lives through.
std::int64_t at(int hour, int minute = 0) {
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute)).toMSecsSinceEpoch();
}

/// A typed money amount: kobo as the cashier types them ("1234.5" style, no separators).
QString naira(std::int64_t kobo) {
    const QString whole = QString::number(kobo / 100);
    const std::int64_t rest = kobo % 100;
    return rest == 0 ? whole : whole + QStringLiteral(".%1").arg(rest, 2, 10, QLatin1Char('0'));
}

/// VAT added on top at 7.5 %, rounded to the nearest kobo (halves up).
std::int64_t vatOnTop(std::int64_t itemsKobo) { return (itemsKobo * 3 + 20) / 40; }

/// One line as the cashier puts it in the cart.
struct SoldLine {
    QString item;
    std::int64_t qtyMilli = 1000;    // in the line's unit
    std::int64_t unitPriceKobo = 0;  // price of one of the line's unit
    std::int64_t baseMilli = 1000;   // the quantity in the item's base unit
    std::int64_t discountKobo = 0;   // the line's own discount
    std::int64_t gross() const { return unitPriceKobo * qtyMilli / 1000; }
};

/// One sale as the cashier makes it, and what the test expects of it.
struct Sale {
    std::vector<SoldLine> lines;
    std::int64_t saleDiscountKobo = 0;
    bool vat = false;
    QString customer;                                        // for credit
    std::vector<std::pair<QString, std::int64_t>> tradeIns;  // serial, value; the phone taken in is a Tecno Spark 20
    std::map<QString, std::int64_t> typed;  // method -> amount typed; empty: the whole in cash as offered
    QString receipt;                        // the receipt's text, with its number

    std::int64_t itemsKobo() const {
        std::int64_t sum = 0;
        for (const SoldLine& l : lines) sum += l.gross() - l.discountKobo;
        return sum - saleDiscountKobo;
    }
    std::int64_t vatKobo() const { return vat ? vatOnTop(itemsKobo()) : 0; }
    std::int64_t totalKobo() const { return itemsKobo() + vatKobo(); }
    std::int64_t tradeInKobo() const {
        std::int64_t sum = 0;
        for (const auto& t : tradeIns) sum += t.second;
        return sum;
    }
    std::int64_t toPayKobo() const { return totalKobo() - tradeInKobo(); }
    /// The payments as kept: change comes off the cash.
    std::map<QString, std::int64_t> settled() const {
        std::map<QString, std::int64_t> out = typed;
        if (out.empty()) out[QStringLiteral("cash")] = toPayKobo();
        std::int64_t paid = 0;
        for (const auto& [m, a] : out) paid += a;
        if (paid > toPayKobo()) out[QStringLiteral("cash")] -= paid - toPayKobo();
        for (auto it = out.begin(); it != out.end();) it = it->second <= 0 ? out.erase(it) : std::next(it);
        if (tradeInKobo() > 0) out[QStringLiteral("tradeIn")] = tradeInKobo();
        return out;
    }
    std::int64_t changeKobo() const {
        std::int64_t paid = 0;
        for (const auto& [m, a] : typed) paid += a;
        return typed.empty() ? 0 : std::max<std::int64_t>(0, paid - toPayKobo());
    }
};

/// The figures the report should show, kept as the day goes.
struct Ledger {
    std::int64_t salesKobo = 0;  // line totals of sales - refunds
    std::int64_t refundsKobo = 0;
    std::int64_t vatKobo = 0;
    std::int64_t costKobo = 0;
    std::int64_t discountKobo = 0;
    std::int64_t expensesKobo = 0;
    std::int64_t saleCount = 0;
    std::map<QString, std::int64_t> byMethod;
    // The shift's cash.
    std::int64_t floatKobo = 0;
    std::int64_t cashSalesKobo = 0;
    std::int64_t cashRefundsKobo = 0;
    std::int64_t cashDebtPaymentsKobo = 0;
    std::int64_t cashExpensesKobo = 0;
    std::int64_t expectedCashKobo() const {
        return floatKobo + cashSalesKobo + cashDebtPaymentsKobo - cashRefundsKobo - cashExpensesKobo;
    }
};

/// What the test knows of one item: its prices and where its stock is.
struct Item {
    QString name;
    QString barcode;
    std::int64_t costKobo = 0;  // per base unit
    std::int64_t sellKobo = 0;  // per base unit
    std::int64_t mainMilli = 0;
    std::int64_t annexMilli = 0;
};

/// The day as the test lives it, over one window of the real application.
struct ShopDay {
    AppFixture f;
    DirAssetBundle bundle{QStringLiteral(TAVO_BUNDLE_DIR)};
    std::shared_ptr<TestCloud> cloud;  // the backup service this laptop's account pages talk to
    std::unique_ptr<TavoApp> app;
    QList<MethodCall> shares;
    QList<MethodCall> urls;
    QStringList nextPick;

    std::map<QString, Item> items;         // by name
    std::map<QString, std::int64_t> owes;  // customer -> balance
    Ledger ledger;
    std::vector<Sale> sales;
    std::int64_t scannedLines = 0;
    QString supplier = QStringLiteral("Alhaji Musa Foods");
    std::int64_t supplierOwedKobo = 0;

    ShopDay(std::shared_ptr<TestCloud> backup, const QString& deviceId, std::int64_t startMs)
        : cloud(std::move(backup)) {
        qputenv("TZ", "Africa/Lagos");
        tzset();
        f.nowMs = startMs;
        f.ctx->deviceId = deviceId;
        f.channels.setHandler(QStringLiteral("tavo/file_selector"),
                              [this](const MethodCall&, MethodReply reply) { reply.success(nextPick); });
        f.channels.setHandler(QStringLiteral("tavo/share"), [this](const MethodCall& call, MethodReply reply) {
            shares.append(call);
            reply.success(QStringLiteral("dismissed"));
        });
        f.channels.setHandler(QStringLiteral("tavo/url_opener"), [this](const MethodCall& call, MethodReply reply) {
            urls.append(call);
            reply.success(true);
        });
        // The built asset bundle: translations and the fonts the documents embed.
        Tr::findLanguages(bundle);
        std::vector<Override> overrides =
            appOverrides(f.ctx, Tr::load(bundle, QStringLiteral("en")), &bundle, &f.channels);
        overrides.push_back(accountRepoProvider.overrideWithValue(
            std::make_shared<AccountRepo>(f.ctx, cloud->url(), TestCloud::apiKey())));
        app = std::make_unique<TavoApp>(std::make_unique<ProviderContainer>(std::move(overrides)));
        app->resize(1280, 720);
        app->show();
        QApplication::setActiveWindow(app.get());
    }

    ~ShopDay() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        app.reset();
        // Loads that the pages started may still finish; they read this store's
        // clock, so the store outlives them: wait until nothing else holds it.
        (void)QTest::qWaitFor([this] { return f.ctx.use_count() == 1; }, 10000);
        QTest::qWait(1);
    }

    Navigator* nav() const { return app->navigator(); }
    std::int64_t tick() const { return app->container().read(tickProvider); }
    QWidget* top() const { return nav()->depth() > 0 ? nav()->top() : nullptr; }

    /// Waits until the top page is a P and gives it.
    template <class P = QWidget>
    P* waitTop(const char* name = nullptr, int ms = 10000) {
        P* page = nullptr;
        const bool ok = QTest::qWaitFor(
            [&] {
                QWidget* t = top();
                page = t ? qobject_cast<P*>(t) : nullptr;
                if (page && name && page->objectName() != QLatin1String(name)) page = nullptr;
                return page != nullptr && page->isVisible();
            },
            ms);
        EXPECT_TRUE(ok) << "page " << (name ? name : "?");
        QTest::qWait(10);
        return page;
    }

    /// Back to the home screen, page by page, as the back arrow does.
    void home() {
        while (nav()->depth() > 0) {
            const int depth = nav()->depth();
            QWidget* page = top();
            auto* back = visibleChild<QAbstractButton>(page, QStringLiteral("back"));
            ASSERT_NE(back, nullptr) << page->objectName().toStdString();
            QTest::mouseClick(back, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() < depth; }, 10000));
        }
        QTest::qWait(10);
    }

    /// Opens a page from its home tile or row.
    void openFromHome(const char* name) {
        home();
        ASSERT_EQ(app->shown(), TavoApp::Screen::home);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(app.get(), QString::fromLatin1(name)); }, 10000))
            << name;
        ASSERT_TRUE(click(app.get(), QString::fromLatin1(name)));
    }

    /// The open add-items sheet's choice: "new", "more" or "import".
    void addItems(const char* choice) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("add_items"));
        const QString row = QStringLiteral("add_") + QLatin1String(choice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(app.get(), row) != nullptr; }, 10000));
        ASSERT_TRUE(click(app.get(), row));
    }

    /// The visible modal dialog named `name` (waiting for it), made the active window.
    QDialog* dialog(const QString& name, int ms = 10000) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = shownDialog(name)) != nullptr; }, ms);
        if (found) {
            QApplication::setActiveWindow(found);
            (void)QTest::qWaitForWindowActive(found, 1000);
        }
        return found;
    }
    /// The active modal dialog, whatever its name.
    QDialog* modal(int ms = 10000) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = frontDialog()); }, ms);
        return found;
    }
    static bool noDialog() { return !anyDialogShows(); }
    /// Where the keyboard types: the focused widget of the active window, else of the app's window.
    QWidget* keyboard() const {
        if (QWidget* w = QApplication::focusWidget()) return w;
        QApplication::setActiveWindow(app.get());
        if (QWidget* w = app->focusWidget()) return w;
        return app.get();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { tavo::keyClick(keyboard(), key, mods); }

    // --- setup ---------------------------------------------------------------

    void firstRun() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 10000));
        // Yoruba, chosen from the language list by keys.
        auto* language = visibleChild<QComboBox>(app.get(), QStringLiteral("language"));
        ASSERT_NE(language, nullptr);
        const int yoruba = language->findData(QStringLiteral("yo"));
        ASSERT_GE(yoruba, 0);
        language->setFocus();
        while (language->currentIndex() < yoruba) tavo::keyClick(language, Qt::Key_Down);
        while (language->currentIndex() > yoruba) tavo::keyClick(language, Qt::Key_Up);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return await(f.db->getSetting(QStringLiteral("language"))) == QStringLiteral("yo"); }, 10000));
        ASSERT_TRUE(typeInto(app.get(), QStringLiteral("businessName"), QStringLiteral("Iya Bisi Foods & Phones")));
        ASSERT_TRUE(click(app.get(), QStringLiteral("welcomeNext")));
        ASSERT_TRUE(typeInto(app.get(), QStringLiteral("ownerName"), QStringLiteral("Bisi")));
        tavo::keyClick(visibleChild<QWidget>(app.get(), QStringLiteral("ownerName"))->findChild<QLineEdit*>(),
                       Qt::Key_Return);
        typePin(app.get(), QStringLiteral("1234"));
        typePin(app.get(), QStringLiteral("1234"));
        ASSERT_TRUE(click(app.get(), QStringLiteral("type_foodstuff")));
        ASSERT_TRUE(click(app.get(), QStringLiteral("type_phones")));
        ASSERT_TRUE(click(app.get(), QStringLiteral("finishSetup")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::home; }, 10000));
        // The first home screen offers the backup once (its page opens over
        // home as soon as the store has answered); not now.
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() > 0; }, 30000));
        home();
        // The shop speaks Yoruba from here on.
        const Tr tr = app->container().read(trProvider);
        auto* sell = visibleChild<QAbstractButton>(app.get(), QStringLiteral("sell"));
        ASSERT_NE(sell, nullptr);
        EXPECT_EQ(sell->text(), tr("sell_items"));
        EXPECT_NE(tr("sell_items"), Tr::load(bundle, QStringLiteral("en"))("sell_items"));
    }

    /// Adds a staff member on the staff page: name, PIN, and the role by arrow keys.
    void addStaff(const QString& name, const QString& pin, int rightPresses) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("staff"));
        QWidget* page = waitTop(nullptr);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("addStaff")); }, 10000));
        ASSERT_TRUE(click(page, QStringLiteral("addStaff")));
        QDialog* d = dialog(QStringLiteral("addStaffDialog"));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(typeInto(d, QStringLiteral("name"), name));
        ASSERT_TRUE(typeInto(d, QStringLiteral("pin"), pin));
        press(Qt::Key_Tab);
        for (int i = 0; i < rightPresses; ++i) press(Qt::Key_Right);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(noDialog, 10000));
    }

    void addAnnex() {
        ASSERT_NO_FATAL_FAILURE(openFromHome("settings"));
        QWidget* page = waitTop();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("addLocation")); }, 10000));
        ASSERT_TRUE(click(page, QStringLiteral("addLocation")));
        QDialog* d = modal();
        ASSERT_NE(d, nullptr);
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("dialogText"));
        tavo::keyClicks(edit, QStringLiteral("Annex"));
        tavo::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto* k = frontDialog();
                return k && k->objectName() == QStringLiteral("kindDialog");
            },
            10000));
        QTest::mouseClick(frontDialog()->findChild<QAbstractButton*>(QStringLiteral("kind_branch")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->findChildren<ListRow*>(QStringLiteral("locationRow")).size() == 2; }, 10000));
    }

    /// Adds a supplier (or customer) on the debts page, with no opening balance.
    void addParty(const char* tile, const QString& name, const QString& phone) {
        ASSERT_NO_FATAL_FAILURE(openFromHome(tile));
        QWidget* page = waitTop(nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("addPerson")); }, 10000));
        QTest::qWait(50);
        ASSERT_TRUE(click(page, QStringLiteral("addPerson")));
        QDialog* d = dialog(QStringLiteral("addPartyDialog"));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(typeInto(d, QStringLiteral("name"), name));
        ASSERT_TRUE(typeInto(d, QStringLiteral("phone"), phone));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(noDialog, 10000));
    }

    // --- the item form ---------------------------------------------------------

    ItemFormScreen* itemForm() {
        addItems("new");
        if (::testing::Test::HasFatalFailure()) return {};
        auto* form = waitTop<ItemFormScreen>();
        if (form) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return form->loaded(); }, 10000));
        }
        return form;
    }
    /// Types into a field of the form once it shows.
    static void fill(QWidget* form, const char* name, const QString& text) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(form, QString::fromLatin1(name)); }, 10000))
            << name;
        ASSERT_TRUE(typeInto(form, QString::fromLatin1(name), text)) << name;
    }
    void saveForm(ItemFormScreen* form) {
        const int depth = nav()->depth();
        ASSERT_TRUE(click(form, QStringLiteral("saveItem")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() < depth; }, 10000))
            << toastText(app.get()).toStdString();
    }

    /// A count item: name, barcode, cost, price and the stock on the shelf.
    void formCountItem(const Item& item) {
        ItemFormScreen* form = itemForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(click(form, QStringLiteral("type_count")));
        fill(form, "name", item.name);
        fill(form, "barcode", item.barcode);
        fill(form, "cost", naira(item.costKobo));
        fill(form, "sell", naira(item.sellKobo));
        fill(form, "qty", QString::number(item.mainMilli / 1000));
        saveForm(form);
        items[item.name] = item;
    }

    /// A measure item sold by the kg, by the mudu (1.5 kg) and by the derica (0.5 kg), at fixed unit prices.
    void formMeasureItem(const Item& item, std::int64_t muduKobo, std::int64_t dericaKobo) {
        ItemFormScreen* form = itemForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(click(form, QStringLiteral("type_measure")));
        fill(form, "name", item.name);
        fill(form, "cost", naira(item.costKobo));
        fill(form, "sell", naira(item.sellKobo));
        fill(form, "qty", QString::number(item.mainMilli / 1000));
        const std::pair<const char*, std::pair<const char*, std::int64_t>> units[] = {{"mudu", {"1.5", muduKobo}},
                                                                                      {"derica", {"0.5", dericaKobo}}};
        int row = 0;
        for (const auto& [unit, factorPrice] : units) {
            ASSERT_TRUE(click(form, QStringLiteral("addUnit")));
            fill(form, QStringLiteral("unitName_%1").arg(row).toLatin1().constData(), QString::fromLatin1(unit));
            fill(form, QStringLiteral("unitFactor_%1").arg(row).toLatin1().constData(),
                 QString::fromLatin1(factorPrice.first));
            fill(form, QStringLiteral("unitPrice_%1").arg(row).toLatin1().constData(), naira(factorPrice.second));
            ++row;
        }
        EXPECT_EQ(form->state().baseUnit, QStringLiteral("kg"));
        saveForm(form);
        items[item.name] = item;
    }

    /// A pack item: cartons of 12 at a carton cost and price, with no stock yet.
    void formPackItem(const Item& item, std::int64_t cartonPriceKobo) {
        ItemFormScreen* form = itemForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(click(form, QStringLiteral("type_pack")));
        fill(form, "name", item.name);
        fill(form, "barcode", item.barcode);
        fill(form, "packSize", QStringLiteral("12"));
        fill(form, "packCost", naira(item.costKobo * 12));
        fill(form, "packPrice", naira(cartonPriceKobo));
        fill(form, "sell", naira(item.sellKobo));
        saveForm(form);
        items[item.name] = item;
    }

    /// A phone with its serial numbers typed as a scanner does.
    void formPhone(const Item& item, const QStringList& serials) {
        ItemFormScreen* form = itemForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(click(form, QStringLiteral("type_serial")));
        fill(form, "name", item.name);
        fill(form, "cost", naira(item.costKobo));
        fill(form, "sell", naira(item.sellKobo));
        for (const QString& serial : serials) {
            fill(form, "serialEntry", serial);
            tavo::keyClick(visibleChild<QWidget>(form, QStringLiteral("serialEntry"))->findChild<QLineEdit*>(),
                           Qt::Key_Return);
        }
        ASSERT_EQ(form->state().serials, serials);
        saveForm(form);
        items[item.name] = item;
        items[item.name].mainMilli = 1000 * serials.size();
    }

    /// The import page: a CSV file picked through the file selector, checked, imported.
    void importCsv(const QString& path, int rowsExpected) {
        ASSERT_NO_FATAL_FAILURE(addItems("import"));
        QWidget* page = waitTop(nullptr);
        ASSERT_NE(page, nullptr);
        nextPick = QStringList{path};
        auto* pickFile = page->findChild<QPushButton*>(QStringLiteral("pickFile"));
        ASSERT_TRUE(click(page, QStringLiteral("pickFile")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pickFile->isEnabled() && visibleChild<QWidget>(page, QStringLiteral("previewTitle")); },
            10000));
        auto* importRows = page->findChild<QPushButton*>(QStringLiteral("importRows"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return importRows->isVisible() && importRows->isEnabled(); }, 10000));
        EXPECT_TRUE(importRows->text().contains(QString::number(rowsExpected))) << importRows->text().toStdString();
        ASSERT_TRUE(click(page, QStringLiteral("importRows")));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<InfoBanner>(page, QStringLiteral("importedBanner")); }, 60000));
        EXPECT_TRUE(visibleChild<InfoBanner>(page, QStringLiteral("importedBanner"))
                        ->text()
                        .contains(QString::number(rowsExpected)));
    }

    /// Picks the entry whose data (or text) is `value` in a drop-down by arrow keys, as a cashier does.
    static void chooseIn(QComboBox* box, const QString& text) {
        ASSERT_NE(box, nullptr);
        int index = box->findText(text);
        if (index < 0) index = box->findData(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setFocus();
        while (box->currentIndex() < index) tavo::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index) tavo::keyClick(box, Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), index);
    }

    /// Scans a code into the focused search field of a page: the digits, then Enter, no pause.
    static void scan(QLineEdit* field, const QString& code) {
        field->setFocus();
        tavo::keyClicks(field, code);
        tavo::keyClick(field, Qt::Key_Return);
    }

    /// One line of a delivery: the item scanned by its code (or typed name), its quantity in the line's unit.
    struct Delivery {
        QString code;
        QString qty;
    };
    /// The receive page: every line scanned, its quantity typed, the cost left as offered; the
    /// supplier chosen and the credit switched on when `onCredit`.
    void receive(const std::vector<Delivery>& lines, bool onCredit) {
        ASSERT_NO_FATAL_FAILURE(addItems("more"));
        QWidget* page = waitTop(nullptr);
        ASSERT_NE(page, nullptr);
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("search"));
        ASSERT_NE(search, nullptr);
        auto* supplierBox = page->findChild<QComboBox*>(QStringLiteral("supplier"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return supplierBox->count() >= 2; }, 10000));
        int index = 0;
        for (const Delivery& line : lines) {
            scan(search, line.code);
            const QString card = QStringLiteral("line_%1").arg(index);
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(page, card) != nullptr; }, 10000))
                << line.code.toStdString();
            QWidget* cardWidget = visibleChild<QWidget>(page, card);
            ASSERT_TRUE(typeInto(cardWidget, QStringLiteral("lineQty"), line.qty));
            ++index;
        }
        if (onCredit) {
            chooseIn(supplierBox, supplier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("onCredit")); },
                                        10000));
            auto* credit = visibleChild<QAbstractButton>(page, QStringLiteral("onCredit"));
            QTest::mouseClick(credit, Qt::LeftButton);
            ASSERT_TRUE(credit->isChecked());
        }
        const int depth = nav()->depth();
        ASSERT_TRUE(click(page, QStringLiteral("saveStock")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() < depth; }, 10000))
            << toastText(app.get()).toStdString();
    }

    /// The owner locks the till; `name` picks their chip and types their PIN.
    void unlockAs(const QString& name, const QString& pin) {
        home();
        ASSERT_TRUE(click(app.get(), QStringLiteral("lockButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::lock; }, 10000));
        QPushButton* chip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QPushButton* c : app->findChildren<QPushButton*>(QStringLiteral("userChip")))
                    if (c->isVisible() && c->text() == name) chip = c;
                return chip != nullptr;
            },
            10000));
        QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePad(app.get()) != nullptr; }, 10000));
        typePin(app.get(), pin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::home; }, 10000));
        ASSERT_EQ(app->container().read(sessionProvider)->name, name);
    }

    void openShift(std::int64_t floatKobo) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("shift"));
        QWidget* page = waitTop(nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("openingCash")); }, 10000));
        ASSERT_TRUE(typeInto(page, QStringLiteral("openingCash"), naira(floatKobo)));
        ASSERT_TRUE(click(page, QStringLiteral("openShift")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("closingCash")); }, 10000));
        ledger.floatKobo = floatKobo;
    }

    /// A sale said as a sentence: typed into the "say the sale" question, its lines confirmed.
    void sayTheSale(SellScreen* screen, const QString& sentence, std::size_t lines) {
        ASSERT_TRUE(click(screen, QStringLiteral("sayTheSale")));
        ASSERT_TRUE(answer(sentence));
        QDialog* confirm = dialog(QStringLiteral("confirmDialog"));
        ASSERT_NE(confirm, nullptr) << sentence.toStdString();
        QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        // The lines come in once the question has closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->cart().size() >= lines; }, 10000)) << sentence.toStdString();
        settle(screen);
    }

    // --- the day's events --------------------------------------------------------

    /// Opens sale `sale` from the sales history (found by its receipt number) and returns
    /// `qty` of its line `line`, refunded by `method`.
    void returnLine(const Sale& sale, int line, const QString& qty, const QString& method) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("sales_history"));
        QWidget* page = waitTop(nullptr);
        auto* list = page->findChild<QListView*>(QStringLiteral("salesList"));
        ASSERT_NE(list, nullptr);
        QModelIndex found;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int r = 0; r < list->model()->rowCount(); ++r) {
                    const QModelIndex i = list->model()->index(r, 0);
                    const QString number = i.data(SalesListModel::numberRole).toString();
                    if (!number.isEmpty() &&
                        sale.receipt.contains(QRegularExpression(QStringLiteral("(^|[^0-9A-Za-z])") +
                                                                 QRegularExpression::escape(number) +
                                                                 QStringLiteral("($|[^0-9A-Za-z])"))))
                        found = i;
                    if (found.isValid()) return true;
                }
                return false;
            },
            10000))
            << "no row for the sale: " << list->model()->rowCount() << " rows; first "
            << list->model()->index(0, 0).data(SalesListModel::numberRole).toString().toStdString() << " receipt "
            << sale.receipt.left(300).toStdString();
        list->setFocus();
        list->scrollTo(found);
        list->setCurrentIndex(found);
        tavo::keyClick(list, Qt::Key_Return);
        QWidget* detail = waitTop(nullptr);
        ASSERT_NE(detail, nullptr);
        QList<QPushButton*> buttons;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                buttons.clear();
                for (QPushButton* b : detail->findChildren<QPushButton*>(QStringLiteral("returnLine")))
                    if (b->isVisible()) buttons << b;
                return buttons.size() > line;
            },
            10000));
        QTest::mouseClick(buttons[line], Qt::LeftButton);
        QDialog* d = dialog(QStringLiteral("returnDialog"));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(typeInto(d, QStringLiteral("returnQty"), qty));
        chooseIn(d->findChild<QComboBox*>(QStringLiteral("refundBy")), method);
        const std::int64_t before = tick();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(noDialog, 10000));
        // The return is written after its dialog closes, then bumps the tick: wait for it, not for luck.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tick() > before; }, 10000));
    }

    /// The card list of the debts page's shown tab, and the row of `name` in it.
    CardListView* parties() {
        CardListView* list = nullptr;
        (void)QTest::qWaitFor([&] { return (list = visibleChild<CardListView>(top(), QStringLiteral("parties"))); },
                              10000);
        return list;
    }
    static int rowOf(CardListView* list, const QString& name) {
        const auto& cards = list->cards()->items();
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (cards[i].title == name) return static_cast<int>(i);
        return -1;
    }
    /// The balance a debts page card shows for `name`, as text.
    QString shownBalance(const char* tile, const QString& name) {
        openFromHome(tile);
        if (::testing::Test::HasFatalFailure()) return {};
        CardListView* list = parties();
        if (!list) return QStringLiteral("<no list>");
        (void)QTest::qWaitFor([&] { return rowOf(list, name) >= 0; }, 10000);
        const int row = rowOf(list, name);
        return row < 0 ? QStringLiteral("<none>") : list->cards()->items()[static_cast<std::size_t>(row)].trailing;
    }
    /// Opens the party's sheet on the debts page (Enter on its card).
    QWidget* partySheet(const char* tile, const QString& name) {
        openFromHome(tile);
        if (::testing::Test::HasFatalFailure()) return {};
        CardListView* list = parties();
        if (!list) return nullptr;
        (void)QTest::qWaitFor([&] { return rowOf(list, name) >= 0; }, 10000);
        const int row = rowOf(list, name);
        if (row < 0) return nullptr;
        list->setFocus();
        list->setCurrentIndex(list->cards()->index(row));
        tavo::keyClick(list, Qt::Key_Return);
        QWidget* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (sheet = visibleChild<QWidget>(app.get(), QStringLiteral("partyActions"))); }, 10000);
        return sheet;
    }
    /// A payment on the debts page: the party's sheet, "record payment", amount and method.
    void debtPayment(const char* tile, const QString& name, std::int64_t kobo, const QString& method) {
        QWidget* sheet = partySheet(tile, name);
        ASSERT_NE(sheet, nullptr) << name.toStdString();
        ASSERT_TRUE(click(sheet, QStringLiteral("recordPayment")));
        QDialog* d = dialog(QStringLiteral("paymentDialog"));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(typeInto(d, QStringLiteral("amount"), naira(kobo)));
        chooseIn(d->findChild<QComboBox*>(QStringLiteral("method")), method);
        const std::int64_t before = tick();
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(noDialog, 10000));
        // The payment is written after its dialog closes (and after the open shift is looked up), then bumps
        // the tick: the clock the next step moves must not date it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tick() > before; }, 10000));
    }

    void expense(int categoryRights, std::int64_t kobo, const QString& note) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("expenses"));
        QWidget* page = waitTop(nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("amount")); }, 10000));
        QWidget* chips = page->findChild<QWidget*>(QStringLiteral("category"));
        chips->setFocus();
        for (int i = 0; i < categoryRights; ++i) press(Qt::Key_Right);
        ASSERT_TRUE(typeInto(page, QStringLiteral("amount"), naira(kobo)));
        ASSERT_TRUE(typeInto(page, QStringLiteral("note"), note));
        ASSERT_TRUE(click(page, QStringLiteral("saveExpense")));
        auto* amount = visibleChild<QWidget>(page, QStringLiteral("amount"))->findChild<QLineEdit*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return amount->text().isEmpty(); }, 10000)) << toastText(page).toStdString();
        ledger.expensesKobo += kobo;
        ledger.cashExpensesKobo += kobo;
    }

    /// Chooses the location this device works in on the settings page: the Annex, or the main shop.
    void workAt(bool annex) {
        openFromHome("settings");
        if (::testing::Test::HasFatalFailure()) return;
        QWidget* page = waitTop(nullptr);
        QList<ListRow*> rows;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (rows = page->findChildren<ListRow*>(QStringLiteral("locationRow"))).size() == 2; }, 10000));
        ListRow* row = (rows[0]->title() == QStringLiteral("Annex")) == annex ? rows[0] : rows[1];
        const QString id = row->property("locationId").toString();
        if (f.ctx->locationId == id) return;
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.ctx->locationId == id; }, 10000));
        QTest::qWait(50);
    }

    /// Sends count items to the Annex on the send-transfer page: each picked by name, in pieces.
    void sendToAnnex(const std::vector<std::pair<QString, int>>& lines) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("transfers"));
        QWidget* page = waitTop(nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("sendStock")); }, 10000));
        ASSERT_TRUE(click(page, QStringLiteral("sendStock")));
        QWidget* send = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (send = top()) != page && send && send->objectName() == QStringLiteral("sendScreen"); },
            10000));
        auto* to = send->findChild<QComboBox*>(QStringLiteral("sendTo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return to->count() == 1; }, 10000));
        chooseIn(to, QStringLiteral("Annex"));
        auto* field = send->findChild<QLineEdit*>(QStringLiteral("itemField"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->completer() != nullptr; }, 10000));
        int n = 0;
        for (const auto& [name, qty] : lines) {
            field->setFocus();
            field->clear();
            // Typed at a person's pace: keys at a program's speed are a scanner's burst.
            for (const QChar c : name) {
                tavo::keyClick(field, c.toLatin1());
                QTest::qWait(70);
            }
            QAbstractItemView* popup = field->completer()->popup();
            ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 10000)) << name.toStdString();
            tavo::keyClick(popup, Qt::Key_Down);
            tavo::keyClick(popup, Qt::Key_Return);
            // An item of one unit needs no choice; count items have one.
            const QString card = QStringLiteral("sendLine_%1").arg(n);
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(send, card); }, 10000))
                << name.toStdString();
            ASSERT_TRUE(typeInto(visibleChild<QWidget>(send, card), QStringLiteral("sendQty"), QString::number(qty)));
            Item& item = items[name];
            item.mainMilli -= 1000 * qty;
            ++n;
        }
        const int depth = nav()->depth();
        ASSERT_TRUE(click(send, QStringLiteral("send")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() < depth; }, 10000))
            << toastText(app.get()).toStdString();
    }

    /// At the Annex: the transfer's arrival confirmed with what came, line by line.
    void confirmArrival(const std::vector<std::pair<QString, int>>& arrived) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("transfers"));
        QWidget* page = waitTop(nullptr);
        QAbstractButton* confirm = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                    if (b->isVisible() && b->objectName().startsWith(QLatin1String("confirm_"))) confirm = b;
                return confirm != nullptr;
            },
            10000));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QWidget* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = visibleChild<QWidget>(app.get(), QStringLiteral("bottomSheet"))); }, 10000));
        for (std::size_t i = 0; i < arrived.size(); ++i) {
            const QString name = QStringLiteral("arrived_%1").arg(i);
            ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(sheet, name); }, 10000));
            ASSERT_TRUE(typeInto(sheet, name, QString::number(arrived[i].second)));
            items[arrived[i].first].annexMilli += 1000 * arrived[i].second;
        }
        ASSERT_TRUE(click(sheet, QStringLiteral("arrivedConfirm")));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !visibleChild<QWidget>(app.get(), QStringLiteral("bottomSheet")); }, 10000));
    }

    /// A blind count on the count page: each item's counted quantity typed in its row.
    void count(const std::vector<std::pair<QString, std::int64_t>>& counted) {
        ASSERT_NO_FATAL_FAILURE(openFromHome("count"));
        QWidget* page = waitTop(nullptr);
        auto* table = page->findChild<QTableView*>(QStringLiteral("countList"));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->model() && table->model()->rowCount() > 200; }, 10000));
        for (const auto& [name, milli] : counted) {
            ASSERT_TRUE(typeInto(page, QStringLiteral("search"), name));
            ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 1; }, 10000)) << name.toStdString();
            const QModelIndex index = table->model()->index(0, 1);
            ASSERT_EQ(table->model()->index(0, 0).data().toString(), name);
            QApplication::setActiveWindow(app.get());
            table->setFocus();
            table->setCurrentIndex(index);
            if (!table->findChild<QLineEdit*>(QStringLiteral("countedEdit"))) table->edit(index);
            QLineEdit* edit = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return (edit = table->findChild<QLineEdit*>(QStringLiteral("countedEdit"))) && edit->isVisible();
                },
                10000))
                << name.toStdString();
            edit->setFocus();
            edit->selectAll();
            tavo::keyClicks(edit, fieldText(milli, Bound::quantity));
            items[name].mainMilli = milli;
        }
        const int depth = nav()->depth();
        ASSERT_TRUE(click(page, QStringLiteral("finishCount")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav()->depth() < depth; }, 10000))
            << toastText(app.get()).toStdString();
    }

    // --- evening -----------------------------------------------------------------

    static std::int64_t moneyIn(QWidget* root, const QString& name) {
        auto* w = root->findChild<QWidget*>(name);
        if (!w) return -999999999;
        auto* money = qobject_cast<MoneyText*>(w);
        if (!money) money = w->findChild<MoneyText*>();
        return money ? money->amount() : -999999999;
    }

    /// The bytes of the last file handed to the share channel, and its path.
    std::pair<QString, QByteArray> lastShared(int before) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shares.size() > before; }, 20000));
        if (shares.size() <= before) return {};
        const QString path = shares.back().args.value(QStringLiteral("paths")).toStringList().value(0);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return {path, file.readAll()};
    }

    /// The text of a PDF as our own reader gives it, its runs put together without spaces
    /// (a run may be a single glyph).
    static QString pdfText(const QByteArray& bytes) {
        QString out;
        try {
            for (const TextRun& run : pdfTextRuns(bytes)) out += run.text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the PDF does not read back: " << e.what();
        }
        out.remove(QLatin1Char(' '));
        return out;
    }
    /// Whether `text` shows the amount as a whole figure (not the start of a longer one).
    static bool showsAmount(const QString& text, std::int64_t kobo) {
        return text.contains(QRegularExpression(QRegularExpression::escape(figureText(kobo, {})) +
                                                QStringLiteral("(?![0-9]|[.,][0-9])")));
    }

    /// The stock of every item at this device's location, as the items page lists it.
    std::map<QString, std::int64_t> listedStock(const std::map<QString, std::int64_t>& expected) {
        std::map<QString, std::int64_t> out;
        openFromHome("items");
        if (::testing::Test::HasFatalFailure()) return out;
        auto* page = waitTop<ItemsScreen>();
        if (!page) return out;
        // The list may show the last figures while it loads the new ones: wait until it agrees
        // (or the wait ends, and the difference is reported).
        (void)QTest::qWaitFor(
            [&] {
                out.clear();
                for (const ItemView& item : page->model()->items()) out[item.product.name] = item.stockMilli;
                return out == expected;
            },
            10000);
        return out;
    }

    std::int64_t owedToShop() const {
        std::int64_t sum = 0;
        for (const auto& [who, kobo] : owes) sum += kobo;
        return sum;
    }

    /// The report page for today: every figure as the ledger says. Gives the page.
    ReportScreen* expectReport() {
        openFromHome("report");
        if (::testing::Test::HasFatalFailure()) return nullptr;
        auto* report = waitTop<ReportScreen>();
        if (!report) return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return report->hasData(); }, 20000));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return moneyIn(report, QStringLiteral("sales_total")) == ledger.salesKobo; }, 10000))
            << moneyIn(report, QStringLiteral("sales_total")) << " != " << ledger.salesKobo;
        const Ledger& L = ledger;
        for (const char* m : {"cash", "transfer", "pos", "credit", "tradeIn"}) {
            const QString method = QString::fromLatin1(m);
            EXPECT_EQ(moneyIn(report, QStringLiteral("method_") + method),
                      L.byMethod.count(method) ? L.byMethod.at(method) : 0)
                << m;
        }
        EXPECT_EQ(moneyIn(report, QStringLiteral("refunds")), L.refundsKobo);
        EXPECT_EQ(moneyIn(report, QStringLiteral("vat_collected")), L.vatKobo);
        EXPECT_EQ(moneyIn(report, QStringLiteral("cost_of_goods")), L.costKobo);
        EXPECT_EQ(moneyIn(report, QStringLiteral("expenses")), L.expensesKobo);
        EXPECT_EQ(moneyIn(report, QStringLiteral("money_made")), L.salesKobo - L.costKobo - L.expensesKobo);
        EXPECT_EQ(moneyIn(report, QStringLiteral("owed_to_you")), owedToShop());
        EXPECT_EQ(moneyIn(report, QStringLiteral("you_owe")), supplierOwedKobo);
        QStringList texts;
        if (QWidget* count = report->findChild<QWidget*>(QStringLiteral("number_of_sales")))
            for (QLabel* l : count->findChildren<QLabel*>()) texts << l->text();
        EXPECT_EQ(texts.value(texts.size() - 1), QString::number(L.saleCount));
        return report;
    }

    /// Each customer's and the supplier's balance as the debts pages show them.
    void expectBalances() {
        for (const auto& [who, kobo] : owes)
            EXPECT_EQ(shownBalance("who_owes_me", who), figureText(kobo, {})) << who.toStdString();
        EXPECT_EQ(shownBalance("who_i_owe", supplier), figureText(supplierOwedKobo, {}));
    }

    /// Every item's stock at both locations, as the items page lists it.
    void expectStock() {
        std::map<QString, std::int64_t> expectMain, expectAnnex;
        for (const auto& [name, item] : items) {
            expectMain[name] = item.mainMilli;
            expectAnnex[name] = item.annexMilli;
        }
        ASSERT_NO_FATAL_FAILURE(workAt(false));
        const std::map<QString, std::int64_t> main = listedStock(expectMain);
        ASSERT_EQ(main.size(), items.size());
        for (const auto& [name, item] : items)
            EXPECT_EQ(main.at(name), item.mainMilli) << "main " << name.toStdString();
        ASSERT_NO_FATAL_FAILURE(workAt(true));
        const std::map<QString, std::int64_t> annex = listedStock(expectAnnex);
        ASSERT_EQ(annex.size(), items.size());
        for (const auto& [name, item] : items)
            EXPECT_EQ(annex.at(name), item.annexMilli) << "annex " << name.toStdString();
        ASSERT_NO_FATAL_FAILURE(workAt(false));
    }

    // --- the backup --------------------------------------------------------------

    /// Signs in through the visible sign-in form by e-mail: the address, Enter, then the
    /// code from the backup service's sink, Enter.
    void signInByEmail(QWidget* page, const QString& email) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("chip_email")); }, 15000));
        ASSERT_TRUE(click(page, QStringLiteral("chip_email")));
        ASSERT_TRUE(typeInto(page, QStringLiteral("contact"), email));
        tavo::keyClick(visibleChild<QWidget>(page, QStringLiteral("contact"))->findChild<QLineEdit*>(), Qt::Key_Return);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("code")) != nullptr; }, 30000))
            << toastText(page).toStdString();
        const QString code = cloud->code(email.toLower());
        ASSERT_FALSE(code.isEmpty());
        ASSERT_TRUE(typeInto(page, QStringLiteral("code"), code));
        tavo::keyClick(visibleChild<QWidget>(page, QStringLiteral("code"))->findChild<QLineEdit*>(), Qt::Key_Return);
    }

    /// On the lock screen: the person's chip, then their PIN.
    void logIn(const QString& name, const QString& pin) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::lock; }, 10000));
        QPushButton* chip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QPushButton* c : app->findChildren<QPushButton*>(QStringLiteral("userChip")))
                    if (c->text() == name) chip = c;
                return chip != nullptr;
            },
            10000));
        if (chip->isVisible()) QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePad(app.get()) != nullptr; }, 10000));
        typePin(app.get(), pin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::home; }, 10000));
    }

    /// How many rows each table of the shop holds (the device's own bookkeeping left out).
    std::map<QString, std::int64_t> rowCounts() {
        return await(f.db->run([](Db& d) {
            std::map<QString, std::int64_t> out;
            for (const ResultRow& t : d.query(
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                    "AND name NOT IN ('settings', 'local_settings', 'sync_outbox', 'sync_flag')"))) {
                const QString name = t.at(0).toText().value_or(QString());
                out[name] =
                    d.queryOne(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(name)).at(0).toInteger().value_or(-1);
            }
            return out;
        }));
    }

    // --- the counter -------------------------------------------------------------

    SellScreen* sellScreen() {
        auto* screen = waitTop<SellScreen>();
        if (screen) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 10000));
        }
        return screen;
    }
    static void settle(SellScreen* screen) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 10000));
    }
    /// Types into the search field as a scanner does: each "\n" is Enter; no pause anywhere.
    static void burst(SellScreen* screen, const QString& text) {
        auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
        search->setFocus();
        const QStringList parts = text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
            if (!parts[i].isEmpty()) tavo::keyClicks(search, parts[i]);
            if (i + 1 < parts.size()) tavo::keyClick(search, Qt::Key_Return);
        }
    }
    /// Answers the open one-field question with `text` and Enter.
    bool answer(const QString& text) {
        QDialog* d = dialog(QStringLiteral("askDialog"));
        if (!d) return false;
        auto* edit = d->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        tavo::keyClicks(edit, text);
        tavo::keyClick(edit, Qt::Key_Return);
        return true;
    }
    /// Runs the menu entry `action` of cart line `index`.
    void lineMenu(SellScreen* screen, int index, const QString& action) {
        QFrame* row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = nullptr;
                for (QFrame* f : screen->findChildren<QFrame*>(QStringLiteral("cartRow")))
                    if (f->property("line").toInt() == index && !f->isHidden()) row = f;
                return row != nullptr;
            },
            10000));
        QTest::mouseClick(row->findChild<QAbstractButton*>(QStringLiteral("lineMenu")), Qt::LeftButton);
        QMenu* m = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (m = screen->findChild<QMenu*>(QStringLiteral("lineActions"))) != nullptr; }));
        QAction* a = m->findChild<QAction*>(action);
        ASSERT_NE(a, nullptr);
        a->trigger();
        m->close();
    }
    PaySheet* paySheet() {
        PaySheet* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (PaySheet* s : app->findChildren<PaySheet*>())
                    if (s->isVisible()) found = s;
                return found != nullptr;
            },
            10000);
        return found;
    }

    /// The cart is what the sale's lines say: the same items and quantities, in order.
    void expectCart(SellScreen* screen, const Sale& sale, const QString& what) {
        const std::vector<CartLine>& cart = screen->cart();
        ASSERT_EQ(cart.size(), sale.lines.size()) << what.toStdString();
        for (std::size_t i = 0; i < cart.size(); ++i) {
            EXPECT_TRUE(cart[i].name.startsWith(sale.lines[i].item))
                << what.toStdString() << " " << cart[i].name.toStdString();
            EXPECT_EQ(cart[i].qtyMilli, sale.lines[i].qtyMilli) << what.toStdString() << " line " << i;
            EXPECT_EQ(cart[i].unitPriceKobo, sale.lines[i].unitPriceKobo) << what.toStdString() << " line " << i;
        }
    }

    /// Takes the payment of the cart on the pay sheet as the sale says, approves it and
    /// comes back to an empty cart; books the sale in the ledger.
    void pay(SellScreen* screen, Sale& sale, const QString& what) {
        for (std::size_t i = 0; i < sale.lines.size(); ++i) {
            if (sale.lines[i].discountKobo == 0) continue;
            lineMenu(screen, static_cast<int>(i), QStringLiteral("menuDiscount"));
            ASSERT_TRUE(answer(naira(sale.lines[i].discountKobo)));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return screen->cart()[i].discountKobo == sale.lines[i].discountKobo; }, 10000))
                << what.toStdString() << " " << toastText(app.get()).toStdString();
        }
        ASSERT_TRUE(click(screen, QStringLiteral("pay")));
        PaySheet* sheet = paySheet();
        ASSERT_NE(sheet, nullptr) << what.toStdString();
        if (sale.vat) QTest::mouseClick(sheet->findChild<QCheckBox*>(QStringLiteral("addVat")), Qt::LeftButton);
        if (sale.saleDiscountKobo) {
            auto* card = sheet->findChild<ExpandableCard*>(QStringLiteral("discountOnSale"));
            if (!card->isExpanded()) QTest::mouseClick(card->header(), Qt::LeftButton);
            ASSERT_TRUE(typeInto(sheet, QStringLiteral("saleDiscount"), naira(sale.saleDiscountKobo)));
        }
        for (const auto& [serial, value] : sale.tradeIns) {
            QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("addTradeIn")), Qt::LeftButton);
            QDialog* d = dialog(QStringLiteral("tradeInDialog"));
            ASSERT_NE(d, nullptr);
            chooseIn(d->findChild<QComboBox*>(QStringLiteral("tradeInItem")), QStringLiteral("Tecno Spark 20"));
            ASSERT_TRUE(typeInto(d, QStringLiteral("tradeInSerial"), serial));
            ASSERT_TRUE(typeInto(d, QStringLiteral("tradeInValue"), naira(value)));
            const std::size_t before = sheet->tradeIns().size();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->tradeIns().size() > before && noDialog(); }, 10000))
                << what.toStdString();
        }
        if (!sale.customer.isEmpty()) {
            auto* box = sheet->findChild<QComboBox*>(QStringLiteral("customer"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 10000));
            chooseIn(box, sale.customer);
        }
        ASSERT_EQ(sheet->amountToPay(), std::optional<std::int64_t>(sale.toPayKobo())) << what.toStdString();
        if (!sale.typed.empty()) {
            for (const char* m : {"cash", "transfer", "pos", "credit"}) {
                const QString method = QString::fromLatin1(m);
                const auto it = sale.typed.find(method);
                const QString text = it == sale.typed.end() ? QString() : naira(it->second);
                if (text.isEmpty() && !visibleChild<QWidget>(sheet, QStringLiteral("method_") + method)) continue;
                ASSERT_TRUE(typeInto(sheet, QStringLiteral("method_") + method, text)) << method.toStdString();
            }
        }
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
        QDialog* ask = dialog(QStringLiteral("approveDialog"));
        ASSERT_NE(ask, nullptr) << what.toStdString() << " "
                                << sheet->findChild<InfoBanner*>(QStringLiteral("payError"))->text().toStdString();
        QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("yesReceived")), Qt::LeftButton);
        auto* receipt = waitTop<ReceiptScreen>();
        ASSERT_NE(receipt, nullptr) << what.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
        sale.receipt = receipt->text();
        if (sale.changeKobo() > 0) {
            auto* change = visibleChild<InfoBanner>(receipt, QStringLiteral("changeBanner"));
            ASSERT_NE(change, nullptr) << what.toStdString();
            EXPECT_TRUE(change->text().contains(figureText(sale.changeKobo(), {}))) << change->text().toStdString();
        }
        ASSERT_TRUE(click(receipt, QStringLiteral("newSale")));
        ASSERT_EQ(sellScreen(), screen);
        EXPECT_TRUE(screen->cart().empty());
        book(sale);
    }

    void book(Sale& sale) {
        ledger.saleCount += 1;
        ledger.salesKobo += sale.itemsKobo();
        ledger.vatKobo += sale.vatKobo();
        for (const SoldLine& l : sale.lines) {
            Item& item = items[l.item];
            ledger.costKobo += item.costKobo * l.baseMilli / 1000;
            ledger.discountKobo += l.discountKobo;
            item.mainMilli -= l.baseMilli;
        }
        ledger.discountKobo += sale.saleDiscountKobo;
        for (const auto& [method, amount] : sale.settled()) ledger.byMethod[method] += amount;
        ledger.cashSalesKobo += sale.settled()[QStringLiteral("cash")];
        if (sale.settled().count(QStringLiteral("credit")))
            owes[sale.customer] += sale.settled()[QStringLiteral("credit")];
        items[QStringLiteral("Tecno Spark 20")].mainMilli += 1000 * static_cast<std::int64_t>(sale.tradeIns.size());
        sales.push_back(sale);
    }

    /// A count item line of one piece at its price.
    SoldLine piece(const QString& name, std::int64_t qty = 1) {
        const Item& item = items.at(name);
        return {name, qty * 1000, item.sellKobo, qty * 1000, 0};
    }
};

TEST(ShopDay, AWholeDayThroughThePagesReconcilesToTheKobo) {
    QElapsedTimer clock;
    clock.start();
    auto cloud = std::make_shared<TestCloud>();
    ASSERT_TRUE(cloud->error().isEmpty()) << cloud->error().toStdString();
    ShopDay d(cloud, QStringLiteral("till-1"), at(7));

    // --- setup: a foodstuff-and-phones shop in Yoruba --------------------------
    ASSERT_NO_FATAL_FAILURE(d.firstRun());
    ASSERT_NO_FATAL_FAILURE(d.addStaff(QStringLiteral("Kunle"), QStringLiteral("2580"), 1));  // manager
    ASSERT_NO_FATAL_FAILURE(d.addStaff(QStringLiteral("Tola"), QStringLiteral("5678"), 2));   // sales
    ASSERT_NO_FATAL_FAILURE(d.addAnnex());
    ASSERT_NO_FATAL_FAILURE(d.addParty("who_i_owe", d.supplier, QStringLiteral("0803 111 2222")));

    // Thirty count items through the item form, each with its barcode.
    for (int i = 1; i <= 30; ++i) {
        Item item;
        item.name = QStringLiteral("Provision %1").arg(i, 2, 10, QLatin1Char('0'));
        item.barcode = QStringLiteral("61500%1").arg(i, 3, 10, QLatin1Char('0'));
        item.costKobo = 20000 + i * 1000;  // 210 to 500 naira
        item.sellKobo = item.costKobo + 8000;
        item.mainMilli = 50000;
        ASSERT_NO_FATAL_FAILURE(d.formCountItem(item));
    }

    // Four foodstuffs by the kg, mudu and derica, with their stock.
    const char* grains[] = {"Rice", "Beans", "Garri", "Elubo"};
    for (int i = 0; i < 4; ++i) {
        Item item;
        item.name = QString::fromLatin1(grains[i]);
        item.costKobo = 80000 + i * 20000;  // per kg
        item.sellKobo = item.costKobo + 20000;
        item.mainMilli = 100000;
        ASSERT_NO_FATAL_FAILURE(d.formMeasureItem(item, item.sellKobo * 3 / 2 - 10000, item.sellKobo / 2));
    }
    // Four provisions in cartons of 12, no stock yet: it comes from the supplier.
    const char* packs[] = {"Peak Milk", "Indomie", "Milo", "Golden Morn"};
    for (int i = 0; i < 4; ++i) {
        Item item;
        item.name = QString::fromLatin1(packs[i]);
        item.barcode = QStringLiteral("80000%1").arg(i + 1);
        item.costKobo = 30000 + i * 10000;  // per piece
        item.sellKobo = item.costKobo + 10000;
        ASSERT_NO_FATAL_FAILURE(d.formPackItem(item, item.sellKobo * 12 - 20000));
    }
    // Two phones by serial number.
    ASSERT_NO_FATAL_FAILURE(d.formPhone({QStringLiteral("Tecno Spark 20"), {}, 9000000, 11000000},
                                        {"TS20-0001", "TS20-0002", "TS20-0003"}));
    ASSERT_NO_FATAL_FAILURE(
        d.formPhone({QStringLiteral("Itel A70"), {}, 6000000, 7500000}, {"ITA70-001", "ITA70-002"}));
    std::cerr << "forty items: " << clock.elapsed() << " ms\n";

    // Two hundred more from a CSV file through the import page.
    {
        QList<QStringList> table{
            {"Name", "Category", "Barcode", "Cost price", "Selling price", "Quantity", "Unit", "Low stock level"}};
        for (int i = 1; i <= 200; ++i) {
            Item item;
            item.name = QStringLiteral("Stock line %1").arg(i, 3, 10, QLatin1Char('0'));
            item.barcode = QStringLiteral("7000%1").arg(i, 4, 10, QLatin1Char('0'));
            item.costKobo = 10000 + (i % 20) * 500;
            item.sellKobo = item.costKobo + 4000;
            item.mainMilli = 1000 * (20 + i % 7);
            d.items[item.name] = item;
            table.append({item.name, QStringLiteral("Provisions"), item.barcode, naira(item.costKobo),
                          naira(item.sellKobo), QString::number(item.mainMilli / 1000), QStringLiteral("piece"),
                          QStringLiteral("5")});
        }
        const QString path = d.f.dir.filePath(QStringLiteral("stock-list.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toCsv(table).toUtf8());
        file.close();
        ASSERT_NO_FATAL_FAILURE(d.importCsv(path, 200));
    }
    std::cerr << "import: " << clock.elapsed() << " ms\n";

    // Opening stock of the provisions, received on credit from the supplier: 10 cartons each.
    {
        std::vector<ShopDay::Delivery> lines;
        for (const char* name : packs) {
            Item& item = d.items[QString::fromLatin1(name)];
            lines.push_back({item.barcode, QStringLiteral("10")});
            item.mainMilli += 120000;
            d.supplierOwedKobo += 10 * 12 * item.costKobo;
        }
        ASSERT_NO_FATAL_FAILURE(d.receive(lines, true));
    }
    std::cerr << "setup done: " << clock.elapsed() << " ms\n";

    // --- morning: the manager unlocks with the PIN pad and opens the drawer ----
    ASSERT_NO_FATAL_FAILURE(d.addParty("who_owes_me", QStringLiteral("Ngozi"), QStringLiteral("0803 333 4444")));
    ASSERT_NO_FATAL_FAILURE(d.addParty("who_owes_me", QStringLiteral("Emeka"), QStringLiteral("0805 555 6666")));
    d.f.nowMs = at(8);
    ASSERT_NO_FATAL_FAILURE(d.unlockAs(QStringLiteral("Kunle"), QStringLiteral("2580")));
    ASSERT_NO_FATAL_FAILURE(d.openShift(2000000));  // 20,000 naira float

    // --- the counter: 150 sales ---------------------------------------------------
    QStringList codes;  // what a scanner can read: the count items
    for (const auto& [name, item] : d.items)
        if (!item.barcode.isEmpty() &&
            (name.startsWith(QLatin1String("Provision")) || name.startsWith(QLatin1String("Stock line"))))
            codes << item.barcode;
    std::map<QString, QString> byCode;
    for (const auto& [name, item] : d.items)
        if (!item.barcode.isEmpty()) byCode[item.barcode] = name;
    std::uint32_t seed = 20261214;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    ASSERT_NO_FATAL_FAILURE(d.openFromHome("sell"));
    SellScreen* screen = d.sellScreen();
    ASSERT_NE(screen, nullptr);
    d.f.nowMs = at(9);
    const auto tick = [&] { d.f.nowMs += 3 * 60 * 1000; };

    // A scanned cart: codes in a burst, repeats merged into one line.
    auto scanned = [&](int count, Sale& sale) {
        QString keys;
        for (int k = 0; k < count; ++k) {
            const QString code = codes[static_cast<int>(next(codes.size()))];
            const int times = 1 + static_cast<int>(next(3) == 0);
            for (int t = 0; t < times; ++t) keys += code + QLatin1Char('\n');
            const QString name = byCode[code];
            auto same =
                std::find_if(sale.lines.begin(), sale.lines.end(), [&](const SoldLine& l) { return l.item == name; });
            if (same != sale.lines.end()) {
                same->qtyMilli += 1000 * times;
                same->baseMilli += 1000 * times;
            } else {
                sale.lines.push_back(d.piece(name, times));
            }
            d.scannedLines += times;
        }
        return keys;
    };

    // 100 by scanner bursts; VAT switched on from the 60th sale to the 110th.
    for (int i = 1; i <= 100; ++i) {
        tick();
        Sale sale;
        const QString keys = scanned(1 + static_cast<int>(next(4)), sale);
        sale.vat = i >= 60;
        ShopDay::burst(screen, keys);
        ShopDay::settle(screen);
        ASSERT_NO_FATAL_FAILURE(d.expectCart(screen, sale, QStringLiteral("scan %1").arg(i)));
        switch (i % 5) {
        case 0:  // cash rounded up to the next thousand naira: change
            sale.typed[QStringLiteral("cash")] = (sale.totalKobo() / 100000 + 1) * 100000;
            break;
        case 1: sale.typed[QStringLiteral("transfer")] = sale.totalKobo(); break;
        case 2: sale.typed[QStringLiteral("pos")] = sale.totalKobo(); break;
        default: break;  // the whole in cash, as offered
        }
        ASSERT_NO_FATAL_FAILURE(d.pay(screen, sale, QStringLiteral("scan %1").arg(i)));
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::cerr << "100 scanned sales: " << clock.elapsed() << " ms\n";

    // 30 by typed sentences, in mudu, derica, pieces and cartons.
    const QString grainNames[] = {"Rice", "Beans", "Garri", "Elubo"};
    const std::int64_t muduFactor = 1500, dericaFactor = 500;
    auto muduPrice = [&](const QString& g) { return d.items[g].sellKobo * 3 / 2 - 10000; };
    auto dericaPrice = [&](const QString& g) { return d.items[g].sellKobo / 2; };
    for (int i = 101; i <= 130; ++i) {
        tick();
        Sale sale;
        sale.vat = i <= 110;
        const QString g1 = grainNames[i % 4], g2 = grainNames[(i + 1) % 4];
        const int n1 = 1 + i % 3, n2 = 1 + (i / 3) % 2;
        QString sentence =
            QStringLiteral("%1 mudu %2 and %3 derica %4").arg(n1).arg(g1.toLower()).arg(n2).arg(g2.toLower());
        sale.lines.push_back({g1, n1 * 1000, muduPrice(g1), n1 * muduFactor, 0});
        sale.lines.push_back({g2, n2 * 1000, dericaPrice(g2), n2 * dericaFactor, 0});
        if (i % 3 == 0) {
            sentence += QStringLiteral(", 1 carton indomie");
            sale.lines.push_back(
                {QStringLiteral("Indomie"), 1000, d.items[QStringLiteral("Indomie")].sellKobo * 12 - 20000, 12000, 0});
        } else if (i % 3 == 1) {
            sentence += QStringLiteral(" and 2 peak milk");
            sale.lines.push_back(
                {QStringLiteral("Peak Milk"), 2000, d.items[QStringLiteral("Peak Milk")].sellKobo, 2000, 0});
        }
        ASSERT_NO_FATAL_FAILURE(d.sayTheSale(screen, sentence, sale.lines.size()));
        ASSERT_NO_FATAL_FAILURE(d.expectCart(screen, sale, sentence));
        if (i % 4 == 0) sale.typed[QStringLiteral("pos")] = sale.totalKobo();
        ASSERT_NO_FATAL_FAILURE(d.pay(screen, sale, sentence));
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::cerr << "30 typed sales: " << clock.elapsed() << " ms\n";

    // 20 with the payment split, trade-ins, discounts and credit.
    for (int i = 131; i <= 150; ++i) {
        tick();
        Sale sale;
        QString keys;
        if (i == 131) {
            // A phone by its serial number, an old phone taken in part payment.
            keys = QStringLiteral("TS20-0002\n");
            sale.lines.push_back(
                {QStringLiteral("Tecno Spark 20"), 1000, d.items[QStringLiteral("Tecno Spark 20")].sellKobo, 1000, 0});
            sale.tradeIns.push_back({QStringLiteral("OLD-TECNO-77"), 3000000});
        } else if (i == 132) {
            keys = scanned(3, sale);
            sale.tradeIns.push_back({QStringLiteral("OLD-TECNO-78"), 20000});
        } else {
            keys = scanned(2 + static_cast<int>(next(2)), sale);
        }
        ShopDay::burst(screen, keys);
        ShopDay::settle(screen);
        ASSERT_NO_FATAL_FAILURE(d.expectCart(screen, sale, QStringLiteral("split %1").arg(i)));
        if (i >= 133 && i <= 136) sale.lines[0].discountKobo = sale.lines[0].gross() / 20;    // 5 % off the first line
        if (i >= 137 && i <= 140) sale.saleDiscountKobo = sale.itemsKobo() / 25 / 100 * 100;  // about 4 % off the sale
        const std::int64_t due = sale.toPayKobo();
        if (i >= 141 && i <= 143) {
            sale.customer = QStringLiteral("Ngozi");
            sale.typed[QStringLiteral("cash")] = due / 2 / 100 * 100;
            sale.typed[QStringLiteral("credit")] = due - sale.typed[QStringLiteral("cash")];
        } else if (i >= 144 && i <= 145) {
            sale.customer = QStringLiteral("Emeka");
            sale.typed[QStringLiteral("credit")] = due;
        } else {
            const std::int64_t transfer = due / 3 / 100 * 100, pos = due / 4 / 100 * 100;
            sale.typed[QStringLiteral("transfer")] = transfer;
            sale.typed[QStringLiteral("pos")] = pos;
            sale.typed[QStringLiteral("cash")] = due - transfer - pos + (i % 2 == 0 ? 50000 : 0);  // some with change
        }
        ASSERT_NO_FATAL_FAILURE(d.pay(screen, sale, QStringLiteral("split %1").arg(i)));
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(d.ledger.saleCount, 150);
    std::cerr << "150 sales: " << clock.elapsed() << " ms\n";

    // --- through the day ---------------------------------------------------------
    ASSERT_NO_FATAL_FAILURE(d.home());
    d.f.nowMs = at(16, 40);
    // A partial return: one of two pieces of a line of a sale without VAT, refunded in cash.
    {
        const Sale* picked = nullptr;
        int line = -1;
        // The newest sales first: the history shows the latest hundred.
        for (auto it = d.sales.rbegin(); it != d.sales.rend() && !picked; ++it) {
            const Sale& sale = *it;
            if (sale.vat || sale.saleDiscountKobo || !sale.customer.isEmpty() || !sale.tradeIns.empty()) continue;
            for (std::size_t l = 0; l < sale.lines.size() && !picked; ++l)
                if (sale.lines[l].qtyMilli == 2000 && sale.lines[l].baseMilli == 2000 &&
                    sale.lines[l].discountKobo == 0) {
                    picked = &sale;
                    line = static_cast<int>(l);
                }
        }
        ASSERT_NE(picked, nullptr);
        const SoldLine& l = picked->lines[static_cast<std::size_t>(line)];
        ASSERT_NO_FATAL_FAILURE(d.returnLine(*picked, line, QStringLiteral("1"), QStringLiteral("cash")));
        const std::int64_t refund = l.unitPriceKobo;  // half of a two-piece line
        d.ledger.refundsKobo += refund;
        d.ledger.salesKobo -= refund;
        d.ledger.byMethod[QStringLiteral("cash")] -= refund;
        d.ledger.cashRefundsKobo += refund;
        d.ledger.costKobo -= d.items[l.item].costKobo;
        d.items[l.item].mainMilli += 1000;
    }
    // A return to credit: Emeka brings back the first line of his first credit sale.
    {
        const Sale* credit = nullptr;
        for (const Sale& sale : d.sales)
            if (sale.customer == QStringLiteral("Emeka")) {
                credit = &sale;
                break;
            }
        ASSERT_NE(credit, nullptr);
        const SoldLine& l = credit->lines[0];
        ASSERT_NO_FATAL_FAILURE(
            d.returnLine(*credit, 0, fieldText(l.qtyMilli, Bound::quantity), QStringLiteral("credit")));
        const std::int64_t refund = l.gross() - l.discountKobo;
        d.ledger.refundsKobo += refund;
        d.ledger.salesKobo -= refund;
        d.ledger.byMethod[QStringLiteral("credit")] -= refund;
        d.ledger.costKobo -= d.items[l.item].costKobo * l.baseMilli / 1000;
        d.items[l.item].mainMilli += l.baseMilli;
        d.owes[QStringLiteral("Emeka")] -= refund;
    }
    d.f.nowMs = at(16, 50);
    // Ngozi pays part of her debt in cash.
    ASSERT_NO_FATAL_FAILURE(d.debtPayment("who_owes_me", QStringLiteral("Ngozi"), 150000, QStringLiteral("cash")));
    d.owes[QStringLiteral("Ngozi")] -= 150000;
    d.ledger.cashDebtPaymentsKobo += 150000;
    // Two expenses from the drawer.
    d.f.nowMs = at(16, 55);
    ASSERT_NO_FATAL_FAILURE(d.expense(0, 350000, QStringLiteral("Okada to the market")));
    ASSERT_NO_FATAL_FAILURE(d.expense(2, 480050, QStringLiteral("Light bill")));
    // The supplier is paid part of the opening stock, by transfer.
    d.f.nowMs = at(17);
    ASSERT_NO_FATAL_FAILURE(d.debtPayment("who_i_owe", d.supplier, 5000000, QStringLiteral("transfer")));
    d.supplierOwedKobo -= 5000000;
    // A delivery in cartons, paid for: 5 cartons of Milo, 3 of Golden Morn.
    d.f.nowMs = at(17, 10);
    ASSERT_NO_FATAL_FAILURE(d.receive({{d.items[QStringLiteral("Milo")].barcode, QStringLiteral("5")},
                                       {d.items[QStringLiteral("Golden Morn")].barcode, QStringLiteral("3")}},
                                      false));
    d.items[QStringLiteral("Milo")].mainMilli += 60000;
    d.items[QStringLiteral("Golden Morn")].mainMilli += 36000;
    // A transfer to the Annex, received there with one line two short.
    d.f.nowMs = at(17, 20);
    const std::vector<std::pair<QString, int>> sent{{QStringLiteral("Provision 05"), 10},
                                                    {QStringLiteral("Provision 06"), 6},
                                                    {QStringLiteral("Stock line 007"), 4}};
    ASSERT_NO_FATAL_FAILURE(d.sendToAnnex(sent));
    d.f.nowMs = at(17, 30);
    // The owner sets this laptop to the Annex to take the goods in, then back.
    ASSERT_NO_FATAL_FAILURE(d.unlockAs(QStringLiteral("Bisi"), QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(d.workAt(true));
    ASSERT_NO_FATAL_FAILURE(d.confirmArrival({{sent[0].first, 10}, {sent[1].first, 4}, {sent[2].first, 4}}));
    ASSERT_NO_FATAL_FAILURE(d.workAt(false));
    ASSERT_NO_FATAL_FAILURE(d.unlockAs(QStringLiteral("Kunle"), QStringLiteral("2580")));
    // A blind count at the main shop: four items counted, two of them short.
    d.f.nowMs = at(17, 40);
    const QString shortA = QStringLiteral("Provision 11"), shortB = QStringLiteral("Stock line 050");
    const std::int64_t missingKobo = 2 * d.items[shortA].costKobo + 1 * d.items[shortB].costKobo;
    ASSERT_NO_FATAL_FAILURE(
        d.count({{QStringLiteral("Provision 10"), d.items[QStringLiteral("Provision 10")].mainMilli},
                 {shortA, d.items[shortA].mainMilli - 2000},
                 {QStringLiteral("Provision 12"), d.items[QStringLiteral("Provision 12")].mainMilli},
                 {shortB, d.items[shortB].mainMilli - 1000}}));
    std::cerr << "the day's events: " << clock.elapsed() << " ms\n";

    // --- evening: the shift closed with a counted amount ------------------------
    d.f.nowMs = at(18);
    ASSERT_NO_FATAL_FAILURE(d.openFromHome("shift"));
    {
        QWidget* page = d.waitTop(nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ShopDay::moneyIn(page, QStringLiteral("expectedInDrawer")) == d.ledger.expectedCashKobo(); },
            10000))
            << ShopDay::moneyIn(page, QStringLiteral("expectedInDrawer")) << " != " << d.ledger.expectedCashKobo();
        EXPECT_EQ(ShopDay::moneyIn(page, QStringLiteral("opening_float")), d.ledger.floatKobo);
        EXPECT_EQ(ShopDay::moneyIn(page, QStringLiteral("cash_sales")), d.ledger.cashSalesKobo);
        EXPECT_EQ(ShopDay::moneyIn(page, QStringLiteral("cash_debt_payments")), d.ledger.cashDebtPaymentsKobo);
        // Money out of the drawer shows with its minus sign.
        EXPECT_EQ(ShopDay::moneyIn(page, QStringLiteral("cash_refunds")), -d.ledger.cashRefundsKobo);
        EXPECT_EQ(ShopDay::moneyIn(page, QStringLiteral("cash_expenses")), -d.ledger.cashExpensesKobo);
        const std::int64_t counted = d.ledger.expectedCashKobo() - 75050;  // 750.50 naira short
        ASSERT_TRUE(typeInto(page, QStringLiteral("closingCash"), naira(counted)));
        ASSERT_TRUE(click(page, QStringLiteral("closeShift")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return visibleChild<InfoBanner>(page, QStringLiteral("shiftResult")) != nullptr; }, 10000));
        const QString result = visibleChild<InfoBanner>(page, QStringLiteral("shiftResult"))->text();
        EXPECT_EQ(result, d.app->container().read(trProvider)("cash_short",
                                                              {{QStringLiteral("amount"), figureText(75050, {})}}));
    }

    // --- evening: the owner reads the day's report --------------------------------
    ASSERT_NO_FATAL_FAILURE(d.unlockAs(QStringLiteral("Bisi"), QStringLiteral("1234")));
    ReportScreen* report = nullptr;
    ASSERT_NO_FATAL_FAILURE(report = d.expectReport());
    ASSERT_NE(report, nullptr);
    const Ledger& L = d.ledger;
    const std::int64_t owedToShop = d.owedToShop();
    // The count's missing stock: the two short items at cost.
    {
        auto* tabs = report->findChild<QTabWidget*>(QStringLiteral("reportTabs"));
        tabs->setFocus();
        tavo::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(tabs->currentIndex(), 1);
        auto* summary = report->findChild<InfoBanner*>(QStringLiteral("missingSummary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->text().contains(figureText(missingKobo, {}))) << summary->text().toStdString();
        tavo::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // The WhatsApp summary names the day's sales and money made.
    {
        const int before = static_cast<int>(d.urls.size());
        ASSERT_TRUE(click(report, QStringLiteral("sendWhatsapp")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.urls.size() > before; }, 10000));
        const QUrl url(d.urls.back().args.value(QStringLiteral("url")).toString());
        const QString text = QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
        EXPECT_TRUE(text.contains(figureText(L.salesKobo, {}))) << text.toStdString();
        EXPECT_TRUE(text.contains(figureText(L.salesKobo - L.costKobo - L.expensesKobo, {}))) << text.toStdString();
    }
    // The report PDF and CSV, read back by the project's own PDF reader and CSV parser.
    {
        QMenu* menu = report->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        int before = static_cast<int>(d.shares.size());
        menu->findChild<QAction*>(QStringLiteral("savePdf"))->trigger();
        const auto [pdfPath, pdf] = d.lastShared(before);
        EXPECT_TRUE(pdfPath.endsWith(QStringLiteral("tavo-report-2026-12-14.pdf"))) << pdfPath.toStdString();
        const QString text = ShopDay::pdfText(pdf);
        for (const std::int64_t figure : {L.salesKobo, L.refundsKobo, L.vatKobo, L.costKobo, L.expensesKobo,
                                          L.salesKobo - L.costKobo - L.expensesKobo, owedToShop, d.supplierOwedKobo})
            EXPECT_TRUE(ShopDay::showsAmount(text, figure))
                << figureText(figure, {}).toStdString() << " in " << text.left(600).toStdString();
        for (const auto& [method, kobo] : L.byMethod)
            EXPECT_TRUE(ShopDay::showsAmount(text, kobo)) << method.toStdString();

        before = static_cast<int>(d.shares.size());
        menu->findChild<QAction*>(QStringLiteral("exportCsv"))->trigger();
        const auto [csvPath, csv] = d.lastShared(before);
        EXPECT_TRUE(csvPath.endsWith(QStringLiteral("tavo-report-2026-12-14.csv"))) << csvPath.toStdString();
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(csv.startsWith("\xEF\xBB\xBF") ? csv.mid(3) : csv));
        const Tr tr = d.app->container().read(trProvider);
        std::map<QString, QString> cells;
        for (const QStringList& row : rows)
            if (row.size() >= 2) cells[row[0].trimmed()] = row[1];
        EXPECT_EQ(cells[tr("sales_total")], figureText(L.salesKobo, {}));
        EXPECT_EQ(cells[tr("refunds")], figureText(L.refundsKobo, {}));
        EXPECT_EQ(cells[tr("vat_collected")], figureText(L.vatKobo, {}));
        EXPECT_EQ(cells[tr("cost_of_goods")], figureText(L.costKobo, {}));
        EXPECT_EQ(cells[tr("expenses")], figureText(L.expensesKobo, {}));
        EXPECT_EQ(cells[tr("money_made")], figureText(L.salesKobo - L.costKobo - L.expensesKobo, {}));
        EXPECT_EQ(cells[tr("number_of_sales")], QStringLiteral("150"));
        EXPECT_EQ(cells[tr("owed_to_you")], figureText(owedToShop, {}));
        EXPECT_EQ(cells[tr("you_owe")], figureText(d.supplierOwedKobo, {}));
        for (const char* m : {"cash", "transfer", "pos", "credit"}) {
            const QString method = QString::fromLatin1(m);
            EXPECT_EQ(cells[tr(("method_" + std::string(m)).c_str())],
                      figureText(L.byMethod.count(method) ? L.byMethod.at(method) : 0, {}))
                << m;
        }
    }
    std::cerr << "evening: " << clock.elapsed() << " ms\n";

    // --- reconciliation ------------------------------------------------------------
    // Each customer's and the supplier's balance on the debts pages.
    ASSERT_NO_FATAL_FAILURE(d.expectBalances());
    // Ngozi's statement, shared as text and (where the page offers it) as a PDF, closes on her balance.
    {
        QWidget* sheet = d.partySheet("who_owes_me", QStringLiteral("Ngozi"));
        ASSERT_NE(sheet, nullptr);
        const QRegularExpression amount(QStringLiteral("-?\u20A6[0-9,]+(\\.[0-9]+)?"));
        auto lastAmount = [&](const QString& text) {
            QString last;
            for (auto it = amount.globalMatch(text); it.hasNext();) last = it.next().captured(0);
            return last;
        };
        int before = static_cast<int>(d.shares.size());
        ASSERT_TRUE(click(sheet, QStringLiteral("statement")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.shares.size() > before; }, 10000));
        const QString text = d.shares.back().args.value(QStringLiteral("text")).toString();
        EXPECT_EQ(lastAmount(text), figureText(d.owes[QStringLiteral("Ngozi")], {})) << text.toStdString();
        if (visibleChild<QAbstractButton>(sheet, QStringLiteral("statementPdf"))) {
            before = static_cast<int>(d.shares.size());
            ASSERT_TRUE(click(sheet, QStringLiteral("statementPdf")));
            const auto [path, pdf] = d.lastShared(before);
            EXPECT_TRUE(path.endsWith(QStringLiteral("statement-Ngozi.pdf"))) << path.toStdString();
            const QString pdfText = ShopDay::pdfText(pdf);
            EXPECT_EQ(lastAmount(pdfText), figureText(d.owes[QStringLiteral("Ngozi")], {}))
                << pdfText.right(300).toStdString();
        } else {
            std::cerr << "The debts page offers no statement PDF here; its text statement was checked.\n";
        }
        tavo::keyClick(sheet, Qt::Key_Escape);
    }
    // Every item's stock at both locations, as the items page lists it.
    ASSERT_NO_FATAL_FAILURE(d.expectStock());
    // No sale was recorded twice: the newest receipt is the day's 150th, and the history's
    // latest hundred are a hundred different receipts (every scanned piece is in the stock above).
    ASSERT_NO_FATAL_FAILURE(d.openFromHome("sales_history"));
    {
        QWidget* page = d.waitTop(nullptr);
        auto* list = page->findChild<QListView*>(QStringLiteral("salesList"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() >= 100; }, 10000));
        QSet<QString> numbers;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            numbers.insert(list->model()->index(r, 0).data(SalesListModel::numberRole).toString());
        EXPECT_EQ(numbers.size(), list->model()->rowCount());
        const QString newest = list->model()->index(0, 0).data(SalesListModel::numberRole).toString();
        EXPECT_TRUE(newest.endsWith(QStringLiteral("-150"))) << newest.toStdString();
        EXPECT_TRUE(d.sales.back().receipt.contains(newest));
    }

    // --- backup: the owner signs in on the account page; a second laptop restores the shop ---
    d.f.nowMs = at(18, 30);
    ASSERT_NO_FATAL_FAILURE(d.openFromHome("account"));
    {
        auto* account = d.waitTop<AccountScreen>();
        ASSERT_NE(account, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->backedUp() == false; }, 15000));
        ASSERT_NO_FATAL_FAILURE(d.signInByEmail(account, QStringLiteral("bisi@iyabisi.ng")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->backedUp() == true && !account->isBusy(); }, 120000))
            << toastText(account).toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const SyncStatus status = d.app->container().read(syncProvider);
                return status.state == SyncState::synced && status.pending == 0;
            },
            120000));
    }
    std::cerr << "backed up: " << clock.elapsed() << " ms\n";
    {
        ShopDay e(cloud, QStringLiteral("till-2"), at(18, 45));
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.app->shown() == TavoApp::Screen::setup; }, 10000));
        ASSERT_TRUE(click(e.app.get(), QStringLiteral("restoreMyShop")));
        auto* restore = e.waitTop<RestoreOrJoinScreen>();
        ASSERT_NE(restore, nullptr);
        ASSERT_NO_FATAL_FAILURE(e.signInByEmail(restore, QStringLiteral("bisi@iyabisi.ng")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.app->shown() == TavoApp::Screen::lock; }, 120000))
            << toastText(e.app.get()).toStdString();
        ASSERT_NO_FATAL_FAILURE(e.logIn(QStringLiteral("Bisi"), QStringLiteral("1234")));
        std::cerr << "restored: " << clock.elapsed() << " ms\n";
        // The restored shop is the same shop: the same report, balances and stock.
        e.items = d.items;
        e.ledger = d.ledger;
        e.owes = d.owes;
        e.supplierOwedKobo = d.supplierOwedKobo;
        ReportScreen* restored = nullptr;
        ASSERT_NO_FATAL_FAILURE(restored = e.expectReport());
        ASSERT_NE(restored, nullptr);
        ASSERT_NO_FATAL_FAILURE(e.expectBalances());
        ASSERT_NO_FATAL_FAILURE(e.expectStock());
        // And no table differs in its number of rows.
        EXPECT_EQ(e.rowCounts(), d.rowCounts());
        e.home();
    }
    ASSERT_NO_FATAL_FAILURE(d.home());
    std::cerr << "whole day: " << clock.elapsed() << " ms\n";
}

}  // namespace
}  // namespace tavo
