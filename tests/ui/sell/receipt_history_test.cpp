/*
 * Drives the sales screens through their widgets and checks what they show and store: the
 * receipt's figures and wrapping, the sales history list, the sale detail page's returns and
 * mending, and the sales export. Most tests build a Shop fixture. It stocks items, records sales
 * through SalesRepo and captures every call on the url-opener and share channels. Tests then push
 * screens onto its Navigator and wait with QTest::qWaitFor for loading to end before pressing keys
 * or buttons. Database rows are read back through the context's Db to confirm what a dialog
 * stored. ExportShop extends Shop with a time zone, in-memory fonts and a second user for the
 * export tests.
 */
#include "ui/keys.h"
#include "ui/sell/receipt_screen.h"

#include "sell_fixture.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/widgets.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/sell/sales_export.h"
#include "ui/sell/sales_history_screen.h"
#include "ui/sell/sell_screen.h"
#include "domain/intake/csv.h"
#include "engine/asset_bundle.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>

namespace tavo {
namespace {

using namespace testing_support;

// Fixture over SellFixture with the shop's items added. Each message sent on the url-opener or
// share channel is appended to calls and answered with success, so the screens carry on and tests
// can read the arguments afterwards.
struct Shop : SellFixture {
    // Every channel call in arrival order. Tests clear it before an action, or note its size, and
    // then wait for it to grow.
    QList<MethodCall> calls;

    Shop() {
        addShopItems();
        for (const char* channel : {"tavo/url_opener", "tavo/share"}) {
            // The handler captures this, so the fixture must outlive every screen that sends on
            // these two channels.
            channels.setHandler(QString::fromLatin1(channel), [this](const MethodCall& call, MethodReply reply) {
                calls << call;
                reply.success();
            });
        }
    }

    // Records a sale through a fresh SalesRepo and blocks until it is stored. The sale belongs to
    // whatever ctx->userId holds at the call, which tests switch to sell as the owner or as a
    // sales person; customer stays empty unless given.
    SavedSale sell(std::vector<CartLine> lines, std::vector<PaymentPart> pay, std::optional<QString> customer = {}) {
        return await(SalesRepo(*ctx).recordSale({.lines = std::move(lines), .customerId = customer, .payments = pay}));
    }
    // Builds a cart line for a stocked item by name; qty is in thousandths of the unit, so 1000 is
    // one and 1537 is 1.537. The price comes from the given unit when it has a sell price of its
    // own, else from the product, and the cost is always the product's cost price; the unit
    // defaults to the base unit.
    CartLine line(const QString& name, std::int64_t qty, std::optional<UnitDef> unit = {}) {
        // The lookup is dereferenced without a check, so the name must be one the fixture added.
        ItemView item = *await(ItemsRepo(*ctx).item(ids[name]));
        return {.productId = item.product.id,
                .name = item.product.name,
                .unit = unit.value_or(item.baseUnit()),
                .qtyMilli = qty,
                .unitPriceKobo = unit && unit->sellPriceKobo ? *unit->sellPriceKobo : item.product.sellPriceKobo,
                .costKobo = item.product.costPriceKobo};
    }
};

// The rate is in hundredths of a percent of the line total. With lines worth 10000 kobo, VAT of
// 760 is 7.60%, nearer 7.50 than 7.75, so it gives 750. VAT of 763 is 7.63%, 0.12 from 7.75 and
// 0.13 from 7.50, so it gives 775. No VAT gives 0.
TEST(Receipt, VatRateRoundsToAQuarterPercent) {
    for (const auto& [vat, rate] : {std::pair{750, 750}, std::pair{760, 750}, std::pair{763, 775}, std::pair{0, 0}}) {
        SavedSale s;
        s.sale.vatKobo = vat;
        s.lines.resize(1);
        s.lines[0].lineTotalKobo = 10000;
        // The streamed VAT value names the failing case in the output.
        EXPECT_EQ(ReceiptInputs::rate(s), rate) << vat;
    }
}

// An old sale whose stored figures are past their bounds (rows from before the
// store refused them): each such figure of its receipt reads "Needs a fix",
// computed wide, never a wrapped or saturated sum printed as money.
TEST(Receipt, HeldFiguresOfAnOldSalePrintNeedsAFix) {
    Shop shop;
    // Opening the app as the owner gives the state from which the translation table is read on the
    // next line.
    shop.open(true);
    const Tr& tr = shop.state->read(trProvider);
    // Adding the 200 kobo discount back to this line total goes 100 past the 64-bit maximum, so a
    // narrow sum would wrap round to a huge negative figure.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 100;
    // A small sale whose figures agree: one line of 50000 kobo, paid in full in cash. Any "Needs a
    // fix" text therefore comes only from the one figure a case changes.
    const auto base = [] {
        SavedSale s;
        s.sale.number = QStringLiteral("N-1");
        s.sale.subtotalKobo = s.sale.totalKobo = 50000;
        s.lines.resize(1);
        s.lines[0].productName = QStringLiteral("Rice");
        s.lines[0].unitName = QStringLiteral("bag");
        s.lines[0].qtyMilli = 1000;
        s.lines[0].lineTotalKobo = 50000;
        s.payments.push_back(
            Payment{.method = QStringLiteral("cash"), .amountKobo = 50000, .kind = QStringLiteral("sale")});
        return s;
    };
    struct Case {
        const char* what;
        std::function<void(SavedSale&)> make;
    };
    // Each case changes one figure of a fresh base sale. The negative line and the negative fee
    // check the lower bounds as well as the upper ones.
    const Case cases[] = {
        {"line total near the limit plus its discount",
         [&](SavedSale& s) {
             s.lines[0].lineTotalKobo = big;
             s.lines[0].discountKobo = 200;
         }},
        {"line total past its bound", [](SavedSale& s) { s.lines[0].lineTotalKobo = bounds::kAmountKobo + 1; }},
        {"negative line past its bound", [&](SavedSale& s) { s.lines[0].lineTotalKobo = -big; }},
        {"held quantity", [](SavedSale& s) { s.lines[0].qtyMilli = kHeldFigure; }},
        {"held total", [](SavedSale& s) { s.sale.totalKobo = kHeldFigure; }},
        {"held payment", [](SavedSale& s) { s.payments[0].amountKobo = kHeldFigure; }},
        {"held VAT", [](SavedSale& s) { s.sale.vatKobo = kHeldFigure; }},
        {"held discount", [](SavedSale& s) { s.sale.discountKobo = kHeldFigure; }},
        {"held fee", [](SavedSale& s) { s.sale.feeKobo = -kHeldFigure; }},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavedSale s = base();
        c.make(s);
        // The text is built with the shop's translations, so the wording checked is the one the
        // shop reads.
        const QString text = receiptFor(s, QStringLiteral("Shop"), {}, 0, tr);
        EXPECT_TRUE(text.contains(QStringLiteral("Needs a fix"))) << text.toStdString();
        // This is the start of the int64 maximum as the money format groups it; the next line
        // checks its plain digits. Either one would mean a saturated or wrapped value reached the
        // page.
        EXPECT_FALSE(text.contains(QStringLiteral("92,233"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("9223372036854775"))) << text.toStdString();
    }
    // The plain sale prints exactly.
    EXPECT_FALSE(receiptFor(base(), QStringLiteral("Shop"), {}, 0, tr).contains(QStringLiteral("Needs a fix")));
}

// The receipt's figures add up: the item lines, less the discount line, plus
// VAT added on top, plus the fee, give the total to the kobo.
TEST(Receipt, LinesDiscountVatAndFeeAddUpToTheTotal) {
    Shop shop;
    // Rice is sold by measure in kg at 105033 kobo a kg. The odd price makes a fractional quantity
    // give a figure that has to be rounded to the kobo.
    shop.addItem({.name = "Rice",
                  .measureType = MeasureType::measure,
                  .baseUnit = QStringLiteral("kg"),
                  .costPriceKobo = 50000,
                  .sellPriceKobo = 105033,
                  .openingMilli = 100000});
    // The fixture's phone item, taken in trade by the cases that have one.
    const QString phone = shop.ids["Tecno Phone"];
    struct Case {
        const char* what;
        VatRule vat;
        std::int64_t lineDiscount;
        std::int64_t saleDiscount;
        std::int64_t fee;
        std::int64_t tradeIn;
    };
    // The cases cover no discount; discounts of 7500 and 12345 kobo; VAT of 750 (7.5%) on top or
    // inclusive with a 20000 fee; and trade-ins of 400000 kobo with VAT on top or at 1500
    // inclusive.
    const Case cases[] = {
        {"plain", {}, 0, 0, 0, 0},
        {"line and sale discounts", {}, 7500, 12345, 0, 0},
        {"vat on top", {750, false}, 7500, 12345, 20000, 0},
        {"vat inclusive", {750, true}, 7500, 12345, 20000, 0},
        {"vat inclusive, no discount", {750, true}, 0, 0, 0, 0},
        {"vat on top with a trade-in", {750, false}, 0, 50000, 15000, 400'000},
        {"vat inclusive with a trade-in", {1500, true}, 333, 1001, 0, 400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three items of which the middle is 1.537 kg of Rice. Only the first line carries the
        // line discount.
        std::vector<CartLine> lines{shop.line("Bread", 3000), shop.line("Rice", 1537), shop.line("Peak Milk", 7000)};
        lines[0].discountKobo = c.lineDiscount;
        // saleTotals works out the VAT and total from the same inputs the repo gets, so the
        // payment can be set from them before the sale exists.
        const SaleTotals totals = saleTotals(lines, c.saleDiscount, c.vat, c.fee);
        std::vector<TradeIn> tradeIns;
        // A phone of its own for each trade-in.
        if (c.tradeIn > 0)
            tradeIns.push_back(
                {phone, QString::fromLatin1(c.vat.inclusive ? "352099001761499" : "352099001761481"), c.tradeIn});
        // Cash covers the total less the trade-in, plus 100000 kobo more. That matches the 100000
        // of change passed to receiptFor below.
        const SavedSale sale = await(
            SalesRepo(*shop.ctx).recordSale({.lines = lines,
                                             .feeKobo = c.fee,
                                             .feeNote = QStringLiteral("Delivery"),
                                             .payments = {{PaymentMethod::cash, totals.totalKobo - c.tradeIn + 100000}},
                                             .saleDiscountKobo = c.saleDiscount,
                                             .vat = c.vat,
                                             .tradeIns = tradeIns}));
        // The receipt is built from the sale as read back, so it checks the stored figures and not
        // the ones held in memory.
        const SavedSale stored = *await(SalesRepo(*shop.ctx).saleDetail(sale.sale.id));
        // With a default Tr, the VAT line is matched below on its key prefix vat_added.
        const QStringList text = receiptFor(stored, QStringLiteral("Shop"), QString(), 100000, Tr()).split(u'\n');
        // The item lines sit between the first two rows of dashes.
        const qsizetype first = text.indexOf(QStringLiteral("----------------"));
        const qsizetype second = text.indexOf(QStringLiteral("----------------"), first + 1);
        // Three items must give exactly three rows, so no item line wrapped or split.
        ASSERT_EQ(second - first - 1, 3) << text.join(u'\n').toStdString();
        // Reads the money figure in a piece of text. An unreadable one counts as -1, so it spoils
        // the sum rather than being skipped.
        const auto amount = [](const QString& s) { return readTypedKobo(s).number().value_or(-1); };
        std::int64_t sum = 0;
        // Each item line ends with its amount after its last double space.
        for (qsizetype i = first + 1; i < second; ++i) sum += amount(text[i].section(QStringLiteral("  "), -1));
        // "1.537 kg Rice  ₦1,614.36": the line format is unchanged.
        EXPECT_TRUE(text[first + 2].startsWith(QStringLiteral("1.537 kg Rice  ₦"))) << text[first + 2].toStdString();
        // total starts at -1, so a missing total line fails the comparison instead of matching a
        // zero.
        std::int64_t discount = 0, added = 0, fee = 0, total = -1;
        for (qsizetype i = second + 1; i < text.size(); ++i) {
            const QString& l = text[i];
            // The mid offsets are the prefix lengths: 11 for "Discount: -", 10 for "Delivery: "
            // and 8 for "*Total: ". chopped(1) then drops the total's closing star.
            if (l.startsWith(QStringLiteral("Discount: -"))) discount = amount(l.mid(11));
            else if (l.startsWith(QStringLiteral("vat_added"))) added = amount(l.section(QStringLiteral(": "), -1));
            else if (l.startsWith(QStringLiteral("Delivery: "))) fee = amount(l.mid(10));
            else if (l.startsWith(QStringLiteral("*Total: "))) total = amount(l.mid(8).chopped(1));
        }
        EXPECT_EQ(total, stored.sale.totalKobo);
        EXPECT_EQ(discount, c.lineDiscount + c.saleDiscount);
        // Inclusive VAT prints no added line, so added stays 0.
        EXPECT_EQ(added, c.vat.inclusive ? 0 : totals.vatKobo);
        EXPECT_EQ(fee, c.fee);
        // The receipt must add up on its own. With VAT on top, the item lines, less both
        // discounts, plus the added VAT, plus the 20000 fee, equal the stored total to the kobo.
        EXPECT_EQ(sum - discount + added + fee, total) << text.join(u'\n').toStdString();
        // A trade-in shows as a payment line with its figure, and only when the case has one.
        EXPECT_EQ(text.contains(QStringLiteral("Paid by Trade-in: ") + figureText(c.tradeIn, {})), c.tradeIn > 0);
    }
}

// Every receipt line shows whole, on the page and in the shared picture, at
// any length: the paper wraps the text and grows to hold it.
TEST(Receipt, LongLinesShowWholeOnThePageAndInThePicture) {
    Shop shop;
    // A long name with spaces, which can wrap at word breaks.
    shop.addItem({.name = "Tecno Spark 10 Pro 8GB/256GB Starry Black (356932100010002)",
                  .costPriceKobo = 8'000'000,
                  .sellPriceKobo = 9'800'000,
                  .openingMilli = 5000});
    // A 90-character run with no space at all, which can only be broken mid-word.
    const QString unbroken(90, u'X');
    shop.addItem({.name = unbroken, .sellPriceKobo = 100, .openingMilli = 5000});
    std::vector<CartLine> lines{shop.line("Tecno Spark 10 Pro 8GB/256GB Starry Black (356932100010002)", 1000),
                                shop.line(unbroken, 1000)};
    lines[0].discountKobo = 300000;
    // Cash of 9'600'000 covers the phone less its 300'000 discount (9'500'000) plus the 100 kobo
    // item.
    const SavedSale sale = shop.sell(lines, {{PaymentMethod::cash, 9'600'000}});
    // A wide and a narrow window. Each round opens the app again, so the receipt is laid out fresh
    // at that size.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        shop.open(true);
        shop.nav->resize(size);
        // A change of 0 gives a receipt with no change banner.
        auto* receipt = new ReceiptScreen(*shop.state, sale.sale.id, 0);
        shop.nav->push(receipt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
        QWidget* text = visibleChild(receipt, QStringLiteral("receiptText"));
        QWidget* paper = visibleChild(receipt, QStringLiteral("receiptPaper"));
        ASSERT_TRUE(text && paper);
        // Shared the moment it shows, before the page has laid the paper out,
        // the picture still holds the whole wrapped text.
        shop.calls.clear();
        QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sharePicture")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 1; }, 10000));
        // The share call carries the PNG's path in paths, and the image is read straight from that
        // file.
        const QImage early(shop.calls[0].args.value(QStringLiteral("paths")).toStringList().value(0));
        // The picture keeps 40 pixels of width and 40 of height around the text. For a
        // 400-pixel-wide picture, the text is measured at 360 and the picture must be that height
        // plus 40.
        EXPECT_EQ(early.height(), 40 + text->heightForWidth(early.width() - 40));
        // The text has room for all of itself at the width it has (once the
        // page has laid it out).
        const auto fits = [&] {
            return text->hasHeightForWidth() ? text->heightForWidth(text->width()) <= text->height()
                                             : text->sizeHint().width() <= text->width();
        };
        EXPECT_TRUE(QTest::qWaitFor(fits, 10000)) << text->width() << " x " << text->height();
        // The text stays 20 pixels inside the paper's right edge, and the paper's right edge stays
        // within the receipt page.
        EXPECT_LE(text->geometry().right(), paper->width() - 20);
        EXPECT_LE(paper->mapTo(receipt, QPoint(paper->width(), 0)).x(), receipt->width());

        // The picture is the whole paper, as tall as the wrapped text needs.
        shop.calls.clear();
        QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sharePicture")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 1; }, 10000));
        const QImage picture(shop.calls[0].args.value(QStringLiteral("paths")).toStringList().value(0));
        // Shared after layout, the picture has exactly the paper's size.
        EXPECT_EQ(picture.size(), paper->size());
        EXPECT_GE(picture.height(), text->height() + 40);
    }
}

TEST(Receipt, ShowsTheSaleAndSendsItsText) {
    Shop shop;
    // 4.5 Bread paid with 500000 kobo. The screen below is told a change of 50000 kobo, which the
    // banner shows as ₦500, at 100 kobo to the naira.
    const SavedSale sale = shop.sell({shop.line("Bread", 4500)}, {{PaymentMethod::cash, 500000}});
    // With userId cleared and the app opened as a sales person, the receipt is shown by someone
    // other than its seller.
    shop.ctx->userId.clear();
    shop.open(false);  // reprinted by the sales person: still the owner served
    auto* receipt = new ReceiptScreen(*shop.state, sale.sale.id, 50000);
    shop.nav->push(receipt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
    // A short wait lets the banner and the text settle after loading.
    QTest::qWait(20);
    EXPECT_EQ(visibleChild<InfoBanner>(receipt, QStringLiteral("changeBanner"))->text(),
              QStringLiteral("Give change: ₦500"));
    const QString shown = visibleChild<ReceiptText>(receipt, QStringLiteral("receiptText"))->text();
    // Stars mark bold in the text that is sent; the page shows the same text without them.
    EXPECT_FALSE(shown.contains(QLatin1Char('*')));
    EXPECT_TRUE(receipt->text().contains(QLatin1Char('*')));
    // The name shown is the one stored on the sale, not the session's user.
    EXPECT_TRUE(shown.contains(QStringLiteral("Nkechi"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Tunde")));

    QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sendWhatsApp")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 1; }, 10000));
    // Sending opens a share address holding the sent text, percent-encoded with !~*'() left as
    // they are, passed to the url opener as url.
    EXPECT_EQ(shop.calls[0].args.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://wa.me/?text=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(receipt->text(), "!~*'()")));

    QTest::mouseClick(visibleChild<QPushButton>(receipt, QStringLiteral("sharePicture")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.calls.size() == 2; }, 10000));
    // The second call is the picture share; its first path is the written image.
    const QString path = shop.calls[1].args.value(QStringLiteral("paths")).toStringList().value(0);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/receipt.png")));
    // The picture sits in its own folder, named with tavo-, that neither the group nor others may
    // read.
    EXPECT_TRUE(QFileInfo(path).absolutePath().contains(QStringLiteral("tavo-")));
    EXPECT_EQ(QFile::permissions(QFileInfo(path).absolutePath()) & (QFile::ReadOther | QFile::ReadGroup), 0);
    // The picture is the paper as the page shows it once laid out.
    const QImage picture(path);
    QWidget* paper = receipt->findChild<QWidget*>(QStringLiteral("receiptPaper"));
    // The page lays the paper out after loading, so the size is waited for rather than compared
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture.size() == paper->size(); }, 10000))
        << picture.height() << " vs " << paper->height();

    // Opened again from the history: no change banner.
    auto* again = new ReceiptScreen(*shop.state, sale.sale.id, 0);
    shop.nav->push(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->isLoaded(); }, 10000));
    // A change of 0 shows no banner at all, not a banner of ₦0.
    EXPECT_EQ(visibleChild<InfoBanner>(again, QStringLiteral("changeBanner")), nullptr);
}

// Every language fits the counter's pages at the window sizes a shop uses:
// the sell page with a cart, the receipt and the sale's detail show every
// word whole, inside the page.
TEST(CounterPages, EveryLanguageFitsTheSellPageTheReceiptAndTheSaleDetail) {
    ProgramLook look;
    Shop shop;
    const QString phone = QStringLiteral("Tecno Spark 10 Pro 256GB Starry Black");
    shop.addItem({.name = phone,
                  .barcode = QStringLiteral("555"),
                  .costPriceKobo = 8'500'000,
                  .sellPriceKobo = 9'800'000,
                  .openingMilli = 5000});
    // The cart the receipt and the detail show: the phone less 300'000 kobo, and 2 Bread.
    std::vector<CartLine> lines{shop.line(phone, 1000), shop.line("Bread", 2000)};
    lines[0].discountKobo = 300'000;
    const SavedSale sale = shop.sell(lines, {{PaymentMethod::cash, 9'700'000}});
    // Five languages at two window sizes give ten layouts of each page.
    for (const char* language : {"en", "ha", "ig", "pcm", "yo"}) {
        for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(size.width()));
            shop.language = QString::fromLatin1(language);
            // The language is set before the app opens, so every page below is built in it.
            shop.open(true);
            shop.nav->resize(size);

            auto* sell = new SellScreen(*shop.state);
            shop.nav->push(sell);
            QLineEdit* search = visibleChild<QLineEdit>(sell, QStringLiteral("search"));
            ASSERT_NE(search, nullptr);
            // Each code is typed and entered as a scan is. 555 is the phone's barcode, and the
            // wait below expects two different lines in the cart.
            for (const char* code : {"555", "222"}) {
                tavo::keyClicks(search, QString::fromLatin1(code));
                tavo::keyClick(search, Qt::Key_Return);
            }
            // The sell page must finish its lookups and hold both lines before its layout is
            // judged.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sell->isBusy() && sell->cart().size() == 2; }, 10000));
            QTest::qWait(20);
            // cutWidgets lists widgets whose text does not show whole. Compared as strings, any
            // names found print in the failure.
            EXPECT_EQ(cutWidgets(sell).join(QStringLiteral(" | ")).toStdString(), "") << "sell page";

            auto* receipt = new ReceiptScreen(*shop.state, sale.sale.id, 50000);
            shop.nav->push(receipt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
            QTest::qWait(20);
            EXPECT_EQ(cutWidgets(receipt).join(QStringLiteral(" | ")).toStdString(), "") << "receipt";

            auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
            shop.nav->push(detail);
            // The detail reads the sale in steps, so it waits both for loaded and for no read
            // still running.
            ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
            QTest::qWait(20);
            EXPECT_EQ(cutWidgets(detail).join(QStringLiteral(" | ")).toStdString(), "") << "sale detail";
        }
    }
}

TEST(SalesHistory, OwnAndAllWithShortTimes) {
    Shop shop;
    qputenv("TZ", "Africa/Lagos");
    // 5 March 2025, 09:07 in Lagos.
    shop.nowMs = QDateTime(QDate(2025, 3, 5), QTime(9, 7), QTimeZone("Africa/Lagos")).toMSecsSinceEpoch();
    shop.addItem({.name = "Water", .sellPriceKobo = 10000, .openingMilli = 1'000'000});
    // The first sale is the oldest of all. It is made before ctx->userId is switched to the sales
    // person.
    shop.sell({shop.line("Water", 1000)}, {{PaymentMethod::cash, 10000}});
    shop.ctx->userId = shop.salesId;
    // 101 sales by the sales person, a minute apart. That is one more than the list holds.
    for (int i = 0; i < 101; ++i) {
        shop.nowMs += 60'000;
        shop.sell({shop.line("Water", 1000)}, {{PaymentMethod::cash, 10000}});
    }
    // shortTime gives day/month and 24-hour time, with no year and no leading zero on the day.
    EXPECT_EQ(SalesListModel::shortTime(QDateTime(QDate(2025, 3, 5), QTime(9, 7)).toMSecsSinceEpoch()),
              QStringLiteral("5/3 09:07"));
    struct Case {
        bool owner;
        int rows;
    };
    // Both the owner and the sales person get exactly 100 rows, so the cap holds for either view.
    for (const Case& c : {Case{true, 100}, Case{false, 100}}) {
        shop.ctx->userId.clear();
        // userId is cleared first so each round's open sets the session by role alone.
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
        // Each sale is a minute later than the last, so the list order is certain.
        shop.nowMs += 60'000;
        ids << shop.sell({shop.line("Bread", 1000)}, {{PaymentMethod::cash, 100000}}).sale.id;
    }
    shop.open(true);
    shop.nav->activateWindow();
    // Key clicks reach the list only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    auto* history = new SalesHistoryScreen(*shop.state);
    shop.nav->push(history);
    auto* list = history->findChild<QListView*>(QStringLiteral("salesList"));
    // Once the sales show, the list has the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->hasFocus(); }, 10000));
    EXPECT_EQ(list->currentIndex().row(), 0);  // the newest
    // Down from the newest, ids[2], selects the middle sale, ids[1], which Return opens on the
    // detail page.
    tavo::keyClick(list, Qt::Key_Down);
    tavo::keyClick(list, Qt::Key_Return);
    SaleDetailScreen* detail = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (detail = qobject_cast<SaleDetailScreen*>(shop.nav->top())) != nullptr; }, 10000));
    EXPECT_EQ(detail->saleId(), ids[1]);
}

// More than is left waits in the dialog with its reason, the typing kept; a
// Return pressed twice on the answer stores one return and opens no second.
TEST(SaleDetail, TooMuchWaitsInTheDialogAndASecondReturnOpensNothing) {
    Shop shop;
    // 3 Bread sold, so 4 is more than is left of the line.
    const SavedSale sale = shop.sell({shop.line("Bread", 3000)}, {{PaymentMethod::cash, 1'000'000}});
    shop.open(true);
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return visibleChild<QPushButton>(detail, QStringLiteral("returnLine")) != nullptr; }, 10000));
    QTest::mouseClick(visibleChild<QPushButton>(detail, QStringLiteral("returnLine")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
    QDialog* d = shop.dialog(QStringLiteral("returnDialog"));
    auto* qty = d->findChild<QtyField*>(QStringLiteral("returnQty"));
    // typeInto replaces the field's text with the given characters.
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("4"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    EXPECT_EQ(qty->error(), QStringLiteral("You cannot return more than is left of this line."));
    EXPECT_EQ(qty->text(), QStringLiteral("4"));
    EXPECT_EQ(shop.dialog(QStringLiteral("returnDialog")), d);
    // Counts stored return rows straight from the table, independent of what the page shows.
    const auto returns = [&] {
        return await(shop.ctx->db->run([](Db& db) {
            return db.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sale_returns")).integer(QStringLiteral("n"));
        }));
    };
    EXPECT_EQ(returns(), 0);
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("1"));
    // Return pressed in the quantity field submits the dialog.
    tavo::keyClick(qty->lineEdit(), Qt::Key_Return);
    // A second press of the line's Return before the page has read the sale again.
    if (QPushButton* again = visibleChild<QPushButton>(detail, QStringLiteral("returnLine"))) again->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(detail, QStringLiteral("3 piece · 1 returned")); }, 10000));
    // A short wait gives a second dialog time to appear if the second press had opened one.
    QTest::qWait(50);
    EXPECT_EQ(shop.dialog(QStringLiteral("returnDialog")), nullptr);
    EXPECT_EQ(returns(), 1);
}

// A phone sold, received again and then returned would stand twice: the
// return asks which stands. Cancel writes nothing; "Refund only" pays the
// money back and keeps the phone received as the one unit.
TEST(SaleDetail, AReturnOfAPhoneReceivedAgainAsksWhichStands) {
    Shop shop;
    ItemsRepo items(*shop.ctx);
    // Serial-tracked stock. The first unit is sold by its serial, so the sale line is bound to it.
    const std::vector<SerialItem> units = await(items.serialsInStock(shop.ids["Tecno Phone"]));
    ASSERT_FALSE(units.empty());
    CartLine l = shop.line("Tecno Phone", 1000);
    l.serialId = units.front().id;
    l.serialLabel = units.front().serial;
    const SavedSale sale = shop.sell({l}, {{PaymentMethod::cash, 8'000'000}});
    // The same unit is received again with its serial in lower case. The live-unit count then
    // still finds exactly one row under the stored serial.
    await(items.receive({{.productId = shop.ids["Tecno Phone"],
                          .unit = {QStringLiteral("piece"), 1000, {}, {}},
                          .qtyMilli = 1000,
                          .serials = {units.front().serial.toLower()}}}));
    // Runs a one-value query and reads its first column as an integer, 0 when it reads none.
    const auto number = [&](const char* sql) {
        return await(shop.ctx->db->run(
            [sql](Db& db) { return db.queryOne(QString::fromLatin1(sql)).at(0).toInteger().value_or(0); }));
    };
    const auto liveUnits = [&] {
        // Live units: rows of this serial neither deleted nor sold.
        return number("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold' AND serial = 'SN-A1'");
    };
    ASSERT_EQ(liveUnits(), 1);
    shop.open(true);
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    // Waits for the button and for loading to end, opens the return dialog, accepts the offered
    // quantity, and waits for the question. ASSERTs inside a lambda only leave the lambda, so each
    // call is wrapped in ASSERT_NO_FATAL_FAILURE.
    const auto askReturn = [&] {
        QPushButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (button = visibleChild<QPushButton>(detail, QStringLiteral("returnLine"))) &&
                       !detail->isLoading();
            },
            10000));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
        QTest::mouseClick(
            shop.dialog(QStringLiteral("returnDialog"))->findChild<QPushButton*>(QStringLiteral("returnOk")),
            Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnReceivedAgain")) != nullptr; }, 10000));
    };
    ASSERT_NO_FATAL_FAILURE(askReturn());
    QDialog* which = shop.dialog(QStringLiteral("returnReceivedAgain"));
    EXPECT_TRUE(showsText(which, QStringLiteral("SN-A1 was received again")));
    // cutWidgets must find no answer whose text is cut.
    EXPECT_EQ(cutWidgets(which), QStringList()) << "every answer whole";
    QTest::mouseClick(which->findChild<QPushButton*>(QStringLiteral("returnAgainCancel")), Qt::LeftButton);
    // Cancel is checked by waiting a fixed time and then finding nothing written.
    QTest::qWait(100);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sale_returns"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM payments WHERE kind = 'refund'"), 0);
    EXPECT_EQ(liveUnits(), 1);

    ASSERT_NO_FATAL_FAILURE(askReturn());
    QTest::mouseClick(
        shop.dialog(QStringLiteral("returnReceivedAgain"))->findChild<QPushButton*>(QStringLiteral("returnRefundOnly")),
        Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return number("SELECT COUNT(*) FROM sale_returns") == 1; }, 10000));
    // Refunds are stored as negative amounts, so the negated sum is the 8'000'000 paid.
    EXPECT_EQ(number("SELECT -SUM(amount_kobo) FROM payments WHERE kind = 'refund'"), 8'000'000);
    // The unit received again stays the one live unit after the refund.
    EXPECT_EQ(liveUnits(), 1);
}

TEST(SaleDetail, ReturnsShowAtOnce) {
    Shop shop;
    ItemView milk = *await(ItemsRepo(*shop.ctx).item(shop.ids["Peak Milk"]));
    // allUnits()[1] is the item's second unit, which the line is sold in.
    const UnitDef carton = milk.allUnits()[1];
    const SavedSale sale = shop.sell({shop.line("Peak Milk", 3000, carton)}, {{PaymentMethod::cash, 1'800'000}});
    // 18000 base thousandths are given back in cash. The page then shows 1.5 returned of 3, so
    // this unit holds 12 base units: 18000 / 12000 = 1.5.
    await(SalesRepo(*shop.ctx).returnLine(sale.lines[0].id, 18000, PaymentMethod::cash, std::nullopt));
    shop.open(true);
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(visibleChild<QLabel>(detail, QStringLiteral("lineQty"))->text(),
              QStringLiteral("3 Carton · 1.5 returned"));
    QTest::mouseClick(visibleChild<QPushButton>(detail, QStringLiteral("returnLine")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
    QDialog* d = shop.dialog(QStringLiteral("returnDialog"));
    // The dialog offers what is left: 3 less 1.5.
    EXPECT_EQ(d->findChild<QtyField*>(QStringLiteral("returnQty"))->text(), QStringLiteral("1.5"));
    // No customer on the sale: no refund to credit.
    auto* method = d->findChild<QComboBox*>(QStringLiteral("refundBy"));
    // findText gives -1 when no entry reads Credit.
    EXPECT_EQ(method->findText(QStringLiteral("Credit")), -1);
    // A typo waits with its error; the rest returns.
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("."));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    EXPECT_EQ(d->findChild<QtyField*>(QStringLiteral("returnQty"))->error(),
              QStringLiteral("Quantity: that is not a quantity. Check it and try again."));
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("1.5"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    // Once nothing is left of the only line, its return button is gone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return visibleChild<QPushButton>(detail, QStringLiteral("returnLine")) == nullptr; }, 10000));
    // The page reloads once the return is saved: the refund joins the payments.
    const auto payments = [&] {
        QStringList shown;
        for (KV* kv : detail->findChildren<KV*>(QStringLiteral("paymentRow")))
            if (kv->isVisible()) shown << static_cast<MoneyText*>(kv->value())->text();
        return shown;
    };
    // Three rows: the sale's cash payment and the two refunds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return payments().size() == 3; }, 10000)) << payments().join(" | ").toStdString();
    EXPECT_TRUE(showsText(detail, QStringLiteral("Refund (Cash)")));
}

// Return in any field of the return dialog returns the line when the fields
// read; otherwise the quantity says why and the dialog stays. Only Escape asks
// "Close without saving?".
// The page a "needs a fix" lead opens holds the fix: a sale with a payment
// past its bound shows it as needing a fix (not as money, however far from
// the total's bound) with Fix, which the owner confirms; the figure becomes 0
// and the banner goes. A sales person sees the banner without Fix.
TEST(SaleDetail, ASaleWithAFigurePastItsBoundIsMendedHere) {
    Shop shop;
    const SavedSale sale = shop.sell({shop.line("Peak Milk", 1000)}, {{PaymentMethod::cash, 50000}});
    // The cash payment is set straight in the table to a figure past its bound, which recordSale
    // would not store.
    shop.exec(QStringLiteral("UPDATE payments SET amount_kobo = 2000000000001 WHERE sale_id = ?"), {sale.sale.id});
    // Joins the visible payment figures, so a single row reads as just its text.
    const auto paid = [&](SaleDetailScreen* detail) {
        QStringList shown;
        for (KV* kv : detail->findChildren<KV*>(QStringLiteral("paymentRow")))
            if (kv->isVisible()) shown << static_cast<MoneyText*>(kv->value())->text();
        return shown.join(QStringLiteral(" | "));
    };
    // A sales person first: the banner shows, but without an action button.
    shop.open(false);
    auto* seen = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(seen);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<InfoBanner>(seen, QStringLiteral("needsFixBanner")); }, 10000));
    EXPECT_EQ(visibleChild<InfoBanner>(seen, QStringLiteral("needsFixBanner"))->actionButton(), nullptr);
    EXPECT_EQ(paid(seen), QStringLiteral("Needs a fix"));
    // The sales person's page is popped before the app opens again as the owner.
    shop.nav->pop();

    shop.open(true);
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    QPushButton* fix = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (fix = visibleChild<QPushButton>(detail, QStringLiteral("mendSale"))); }, 10000));
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    fix->setFocus(Qt::TabFocusReason);
    tavo::keyClick(fix, Qt::Key_Space);  // by keys, as an owner reaches it from the lead
    QDialog* asked = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (asked = shop.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
    // The change is written only after the owner confirms.
    QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !visibleChild<InfoBanner>(detail, QStringLiteral("needsFixBanner")); }, 10000));
    // The payment becomes 0 and shows as money again, no longer held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paid(detail) == QString::fromUtf8("₦0"); }, 10000))
        << paid(detail).toStdString();
    // The repo agrees the sale no longer needs mending.
    EXPECT_FALSE(await(SalesRepo(*shop.ctx).saleNeedsFix(sale.sale.id)));
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("Fixed: the figures too large were set to 0."));
    // The Fix went with the banner: the page keeps the keyboard, and Escape leaves it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* f = QApplication::focusWidget();
            return f && (f == detail || detail->isAncestorOf(f)) && f->isVisible();
        },
        10000));
    // The depth is noted so Escape's pop can be seen as one page less.
    const int depth = shop.nav->depth();
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shop.nav->depth() == depth - 1; }, 10000));
}

// A line retired after the sale was written (a Fix on another device): the
// live lines no longer add up to the total. The page shows the live lines
// with the total as needing a fix, the receipt is marked and not sent, and
// the owner's Fix takes the whole sale out, leaving the page.
TEST(SaleDetail, ASaleWhoseLinesNoLongerAddUpIsHeldAndItsFixTakesItOut) {
    Shop shop;
    const SavedSale sale =
        shop.sell({shop.line("Peak Milk", 1000), shop.line("Bread", 1000)}, {{PaymentMethod::cash, 5000000}});
    // The second line is marked deleted, so the remaining live line no longer adds up to the
    // stored total.
    shop.exec(QStringLiteral("UPDATE sale_lines SET deleted = 1 WHERE id = ?"), {sale.lines[1].id});
    shop.open(true);
    auto* receipt = new ReceiptScreen(*shop.state, sale.sale.id, 0);
    shop.nav->push(receipt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
    // The receipt carries a marker widget for a sale whose figures are held.
    EXPECT_TRUE(visibleChild(receipt, QStringLiteral("receiptNeedsFix")));
    EXPECT_TRUE(receipt->text().contains(QStringLiteral("Needs a fix"))) << receipt->text().toStdString();
    // Each of the three share buttons is shown but disabled, so the held receipt cannot leave the
    // device.
    for (const char* share : {"sendWhatsApp", "sharePicture", "shareText"})
        EXPECT_FALSE(visibleChild<QPushButton>(receipt, QLatin1String(share))->isEnabled()) << share;
    shop.nav->pop();

    // The depth before the detail is pushed. Mending takes the page away and returns to this
    // depth.
    const int depth = shop.nav->depth();
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    QPushButton* fix = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (fix = visibleChild<QPushButton>(detail, QStringLiteral("mendSale"))); }, 10000));
    QStringList lines;
    // Only visible line names count, so the deleted line must not be listed.
    for (QLabel* name : detail->findChildren<QLabel*>(QStringLiteral("lineName")))
        if (name->isVisible()) lines << name->text();
    EXPECT_EQ(lines, QStringList{QStringLiteral("Peak Milk")});
    auto* total = detail->findChild<KV*>(QStringLiteral("totalRow"));
    ASSERT_TRUE(total);
    EXPECT_EQ(static_cast<MoneyText*>(total->value())->text(), QStringLiteral("Needs a fix"));
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    fix->setFocus(Qt::TabFocusReason);
    tavo::keyClick(fix, Qt::Key_Space);
    QDialog* asked = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (asked = shop.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
    QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    // The page pops itself once the sale is taken out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.nav->depth() == depth; }, 10000));
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("Fixed: the sale was taken out of the figures."));
    // saleDetail finds nothing for the sale any more.
    EXPECT_EQ(await(SalesRepo(*shop.ctx).saleDetail(sale.sale.id)), std::nullopt);
}

TEST(SaleDetail, ALineWhoseSizeNeedsAFixOffersNoReturn) {
    // A Fix sets a unit size past its bound to 0; no quantity of such a line
    // can be given back in its unit, so the page offers no return for it
    // (it used to offer one that ended in a general error).
    Shop shop;
    const SavedSale sale =
        shop.sell({shop.line("Peak Milk", 1000), shop.line("Bread", 1000)}, {{PaymentMethod::cash, 5000000}});
    // Both a zero size and the int64 maximum are tried. The second round runs after the first page
    // was popped, on a freshly opened app.
    for (const char* size : {"0", "9223372036854775807"}) {
        shop.exec(QStringLiteral("UPDATE sale_lines SET unit_factor_milli = %1 WHERE id = ?").arg(QLatin1String(size)),
                  {sale.lines[0].id});
        shop.open(true);
        auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
        shop.nav->push(detail);
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
        QStringList offered;
        // Each return button carries its line's id as saleLineId. Only the second line's may be
        // offered.
        for (QPushButton* b : detail->findChildren<QPushButton*>(QStringLiteral("returnLine")))
            offered << b->property("saleLineId").toString();
        EXPECT_EQ(offered.join(u' ').toStdString(), sale.lines[1].id.toStdString()) << size;
        shop.nav->pop();
    }
}

TEST(SaleDetail, ReturnByKeysInEachFieldState) {
    FakeKeyClock clock(200);  // a person's typing, never a scanner's code
    Shop shop;
    // 9 Bread sold. The successful cases return 1, then 2, then the 6 left, reaching 9000 base
    // thousandths.
    const SavedSale sale = shop.sell({shop.line("Bread", 9000)}, {{PaymentMethod::cash, 900000}});
    shop.open(true);
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    // Sums the base thousandths of every stored return, 0 when there are none and -1 if the value
    // cannot be read.
    const auto returned = [&] {
        return await(shop.db->run([](Db& d) {
            return d.queryOne(QStringLiteral("SELECT COALESCE(SUM(base_qty_milli), 0) FROM sale_returns"))
                .at(0)
                .toInteger()
                .value_or(-1);
        }));
    };
    struct Case {
        const char* what;
        const char* qty;     // typed over the quantity; null keeps what it offers
        const char* reason;  // typed into the reason
        const char* focus;   // the field Return is pressed in
        const char* error;   // the quantity's message; null when the line returns
        std::int64_t returnedAfter;
    };
    // The error cases come first and store nothing, so the running total stays 0 until the
    // one-piece case. need_quantity is a translation key looked up below.
    const Case cases[] = {
        {"typo with a comma", "0,5", "", "returnQty", "Quantity: that is not a quantity. Check it and try again.", 0},
        {"exponent", "1e9", "", "returnQty", "Quantity: that is not a quantity. Check it and try again.", 0},
        {"blank", "", "", "returnQty", "need_quantity", 0},
        {"nought", "0", "", "returnQty", "need_quantity", 0},
        {"a typo with the reason focused", "2,50", "Torn", "returnReason",
         "Quantity: that is not a quantity. Check it and try again.", 0},
        {"one, in the quantity", "1", "", "returnQty", nullptr, 1000},
        {"two, in the reason", "2", "Stale", "returnReason", nullptr, 3000},
        {"what it offers, in the refund choice", nullptr, "", "refundBy", nullptr, 9000},
    };
    // The line's quantity text, empty while the page has no such label.
    const auto lineText = [&] {
        const QLabel* qty = visibleChild<QLabel>(detail, QStringLiteral("lineQty"));
        return qty ? qty->text() : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Noted so a successful return can be seen to change the line's text.
        const QString before = lineText();
        QPushButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (button = visibleChild<QPushButton>(detail, QStringLiteral("returnLine"))) != nullptr &&
                       !detail->isLoading();
            },
            10000));
        // Keys go where a person's keys go: to the widget with the keyboard.
        const auto press = [](Qt::Key key) {
            QWidget* at = QApplication::focusWidget();
            if (!at) return false;
            tavo::keyClick(at, key);
            return true;
        };
        button->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), button);
        // Space on the focused line button opens the return dialog.
        ASSERT_TRUE(press(Qt::Key_Space));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
        QDialog* d = shop.dialog(QStringLiteral("returnDialog"));
        // The dialog's window has the keyboard before keys go to it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d->window()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()); }, 10000));
        // A null qty keeps the quantity the dialog offers.
        if (c.qty) {
            ASSERT_TRUE(typeInto(d, QStringLiteral("returnQty"), QString::fromLatin1(c.qty)));
            // Quick keys wait a moment while they could still be a scan: the
            // quantity shows them before the next field is clicked, as a
            // person sees them land.
            QtyField* qty = d->findChild<QtyField*>(QStringLiteral("returnQty"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return qty->lineEdit()->text() == QString::fromLatin1(c.qty); }, 10000));
        }
        // An empty reason leaves that field untouched.
        if (*c.reason) ASSERT_TRUE(typeInto(d, QStringLiteral("returnReason"), QString::fromLatin1(c.reason)));
        QWidget* focus = d->findChild<QWidget*>(QString::fromLatin1(c.focus));
        // A TextField's inner line edit is the widget that takes the keys.
        if (auto* field = qobject_cast<TextField*>(focus)) focus = field->lineEdit();
        ASSERT_TRUE(focus);
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        ASSERT_TRUE(press(Qt::Key_Return));
        // A short wait gives any confirmation dialog time to appear before its absence is checked.
        QTest::qWait(20);
        // Never the question about losing what was typed.
        EXPECT_EQ(shop.dialog(QStringLiteral("confirmDialog")), nullptr);
        if (c.error) {
            const Tr& tr = shop.state->read(trProvider);
            // need_quantity is filled in with the translated word for quantity, so the message
            // matches in the shop's language.
            const QString message = QString::fromLatin1(c.error) == QLatin1String("need_quantity")
                                        ? tr("need_quantity", {TrArg(QStringLiteral("what"), tr("quantity"))})
                                        : QString::fromLatin1(c.error);
            EXPECT_EQ(shop.dialog(QStringLiteral("returnDialog")), d);
            EXPECT_EQ(d->findChild<QtyField*>(QStringLiteral("returnQty"))->error(), message);
            EXPECT_EQ(returned(), c.returnedAfter);
            // The keyboard stays in the dialog, whatever the page behind it does
            // meanwhile (a reload after the last return rebuilds its rows).
            QTest::qWait(50);
            ASSERT_TRUE(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
            // Escape with typed work asks first; discarding closes with nothing stored.
            ASSERT_TRUE(press(Qt::Key_Escape));
            QDialog* leave = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return (leave = shop.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
            QTest::mouseClick(leave->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) == nullptr; }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) == nullptr; }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return returned() == c.returnedAfter; }, 10000)) << returned();
            // The page shows the return before the next one is asked for, as
            // the cashier sees it (the next dialog offers what is left).
            ASSERT_TRUE(QTest::qWaitFor([&] { return lineText() != before && !detail->isLoading(); }, 10000));
        }
        EXPECT_EQ(returned(), c.returnedAfter);
        // Every dialog frame is gone and the keyboard is back on the line's
        // button before the next try.
        if (c.returnedAfter < 9000)
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* f = shop.nav->focusWidget();
                    return shop.nav->findChildren<DialogFrame*>().isEmpty() && f &&
                           f->objectName() == QLatin1String("returnLine") && !detail->isLoading();
                },
                10000));
    }
}

TEST(SaleDetail, RefundPreselectsTheWayTheSaleWasPaid) {
    // Builds a payment row whose kind defaults to a sale payment; refunds carry negative amounts.
    const auto pay = [](const char* method, std::int64_t amount, const char* kind = "sale") {
        return Payment{.method = QString::fromLatin1(method), .amountKobo = amount, .kind = QString::fromLatin1(kind)};
    };
    struct Case {
        const char* what;
        std::vector<Payment> payments;
        std::optional<PaymentMethod> method;
    };
    // The expectations: a single method is chosen as is; a split picks the first; a transfer
    // already refunded gives cash; a trade-in first gives pos; all refunded gives none; a 500 cash
    // refund still leaves credit.
    const Case cases[] = {
        {"cash", {pay("cash", 5000)}, PaymentMethod::cash},
        {"wholly on credit", {pay("credit", 5000)}, PaymentMethod::credit},
        {"split", {pay("transfer", 3000), pay("cash", 2000)}, PaymentMethod::transfer},
        {"transfer refunded already",
         {pay("transfer", 3000), pay("cash", 2000), pay("transfer", -3000, "refund")},
         PaymentMethod::cash},
        {"trade-in first", {pay("tradeIn", 4000), pay("pos", 1000)}, PaymentMethod::pos},
        {"all refunded", {pay("cash", 2000), pay("cash", -2000, "refund")}, std::nullopt},
        {"refund by another method", {pay("credit", 2000), pay("cash", -500, "refund")}, PaymentMethod::credit},
    };
    for (const Case& c : cases) EXPECT_EQ(refundMethodFor(c.payments), c.method) << c.what;
}

TEST(SaleDetail, ACreditSaleRefundsToCreditUnlessTheCashierChoosesAnother) {
    Shop shop;
    shop.open(true);
    // A customer is added so the sale can be paid on credit.
    const QString ada = await(shop.state->read(debtsRepoProvider)->addCustomer(QStringLiteral("Ada Okafor"), {}, 0));
    const SavedSale sale =
        shop.sell({shop.line("Bread", 2000), shop.line("Peak Milk", 1000)}, {{PaymentMethod::credit, 250000}}, ada);
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    const auto refunds = [&] {
        QStringList methods;
        const std::optional<SavedSale> now = await(SalesRepo(*shop.ctx).saleDetail(sale.sale.id));
        for (const Payment& p : now->payments)
            if (p.kind == QLatin1String("refund")) methods << p.method;
        return methods;
    };
    // The first round keeps the preselected credit; the second moves to cash by keys.
    for (const char* chosen : {"", "cash"}) {
        SCOPED_TRACE(chosen);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return visibleChild<QPushButton>(detail, QStringLiteral("returnLine")) != nullptr; }, 10000));
        QTest::mouseClick(visibleChild<QPushButton>(detail, QStringLiteral("returnLine")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000));
        QDialog* d = shop.dialog(QStringLiteral("returnDialog"));
        auto* method = d->findChild<QComboBox*>(QStringLiteral("refundBy"));
        EXPECT_EQ(method->currentData().toString(), QStringLiteral("credit"));
        if (*chosen) {
            // The choice stays free: the cashier picks Cash by keys.
            method->setFocus();
            // Up stops at the first entry, so the loop ends even if cash is not offered, and the
            // ASSERT then reports it.
            while (method->currentData().toString() != QLatin1String(chosen) && method->currentIndex() > 0)
                tavo::keyClick(method, Qt::Key_Up);
            ASSERT_EQ(method->currentData().toString(), QString::fromLatin1(chosen));
        }
        // 1 piece is returned each round, leaving Bread to return in the next one.
        typeInto(d, QStringLiteral("returnQty"), QStringLiteral("1"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
        // The refunds earlier rounds stored, so this round waits for exactly one more.
        const qsizetype before = *chosen ? 1 : 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return refunds().size() == before + 1; }, 10000));
        EXPECT_EQ(refunds().last(), *chosen ? QString::fromLatin1(chosen) : QStringLiteral("credit"));
        // Until the sale is read again, a line's Return opens nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->isLoading() && !detail->returnRunning(); }, 10000));
    }
}

// After the return dialog closes, the keyboard is on the line's return button,
// or the next line's once the line is wholly returned; Escape then leaves.
TEST(SaleDetail, FocusGoesBackToTheReturnButtons) {
    Shop shop;
    const SavedSale sale = shop.sell({shop.line("Bread", 1000), shop.line("Peak Milk", 2000), shop.line("Bread", 3000)},
                                     {{PaymentMethod::cash, 700000}});
    shop.open(true);
    shop.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shop.nav.get()));
    // An empty page under the detail, so Escape has somewhere to go back to.
    auto* history = new QWidget;  // a page under the detail, to go back to
    shop.nav->push(history);
    auto* detail = new SaleDetailScreen(*shop.state, sale.sale.id);
    shop.nav->push(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isLoaded() && !detail->isLoading(); }, 10000));
    // The window's focus widget: the one with the keyboard whenever the window is active.
    const auto focused = [&] { return shop.nav->focusWidget(); };
    // Finds the visible return button for a line by its saleLineId, null once that line is wholly
    // returned.
    const auto button = [&](int line) -> QPushButton* {
        for (QPushButton* b : detail->findChildren<QPushButton*>(QStringLiteral("returnLine")))
            if (b->isVisible() && b->property("saleLineId").toString() == sale.lines[line].id) return b;
        return nullptr;
    };
    // Focuses the line's button and presses Space, as a cashier by keys would. Returns null if the
    // button or the dialog never shows.
    const auto openDialog = [&](int line) -> QDialog* {
        QPushButton* b = nullptr;
        if (!QTest::qWaitFor([&] { return (b = button(line)) != nullptr; }, 10000)) return nullptr;
        b->setFocus();
        tavo::keyClick(b, Qt::Key_Space);
        if (!QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) != nullptr; }, 10000))
            return nullptr;
        return shop.dialog(QStringLiteral("returnDialog"));
    };
    // Cancelled: back on the same button.
    QDialog* d = openDialog(0);
    ASSERT_NE(d, nullptr);
    // Escape with nothing typed closes the dialog without asking.
    tavo::keyClick(d->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("returnDialog")) == nullptr; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == button(0); }, 10000));
    // Part of the middle line returned: its button keeps the keyboard after the reload.
    d = openDialog(1);
    ASSERT_NE(d, nullptr);
    typeInto(d, QStringLiteral("returnQty"), QStringLiteral("1"));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(detail, QStringLiteral("2 piece · 1 returned")); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button(1) && focused() == button(1); }, 10000));
    // The whole middle line returned: the next line's button takes the keyboard.
    d = openDialog(1);
    ASSERT_NE(d, nullptr);
    // Accepting the offered quantity returns the rest of the line.
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("returnOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(1) == nullptr && !detail->isLoading(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button(2) && focused() == button(2); }, 10000));
    // The keyboard works from there: Escape goes back.
    tavo::keyClick(focused(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shop.nav->top() == history; }, 10000));
}

TEST(SalesExport, WindowsStepByCalendarDays) {
    // Builds a local time at noon unless an hour is given.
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
    // The month's file stem carries the first day of the month and the period's name.
    EXPECT_EQ(exportFileStem(exportWindows(at(2025, 3, 17))[3]), QStringLiteral("sales-2025-03-01-this_month"));
}

TEST(SalesExport, ADaylightSavingDayIsOneWholeDay) {
    // The old TZ is saved and set back with tzset at the end, so later tests keep the zone they
    // had.
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", "Europe/London");
    tzset();
    // 30 March 2025 in London has 23 hours.
    const auto w = exportWindows(QDateTime(QDate(2025, 3, 30), QTime(15, 0)).toMSecsSinceEpoch());
    // 23 hours is 82'800'000 ms, not 86'400'000: the window spans calendar midnights, not a fixed
    // day length.
    EXPECT_EQ(w[0].toMs - w[0].fromMs, 23 * 3'600'000);
    // The window ends at the next day's midnight.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w[0].toMs).date(), QDate(2025, 3, 31));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(w[0].toMs).time(), QTime(0, 0));
    qputenv("TZ", old);
    tzset();
}

// --- the export, as the cashier runs it from the history page ----------------

struct ExportShop : Shop {
    QString atId;  // a sales person named "@x"
    // The two font files in memory, handed to the app as its assets when fonts are wanted.
    MemoryAssetBundle fonts;

    ExportShop() {
        // tzset makes the C library pick up the new zone, so local dates and file names follow it.
        qputenv("TZ", "Africa/Lagos");
        tzset();
        // Each font is read from TAVO_FONT_DIR. A failed open is reported, but the bundle still
        // gets the empty data.
        for (const char* name : {"Roboto-Regular.ttf", "Roboto-Bold.ttf"}) {
            QFile f(QStringLiteral(TAVO_FONT_DIR "/") + QString::fromLatin1(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            fonts.add(QStringLiteral("assets/fonts/") + QString::fromLatin1(name), f.readAll());
        }
        // A sales person named @x. Both this name and the item name =SUM(A1) begin with characters
        // the CSV export must defuse.
        atId = await(SetupRepo(*ctx).addUser(QStringLiteral("@x"), QStringLiteral("4321"), Role::sales));
        addItem({.name = "=SUM(A1)", .costPriceKobo = 150000, .sellPriceKobo = 250000, .openingMilli = 10000});
        ctx->userId = atId;
        // 2 of the item at 250000 kobo is a 500000 kobo cash sale by @x, which shows as 5,000.
        sell({line("=SUM(A1)", 2000)}, {{PaymentMethod::cash, 500000}});
        ctx->userId = ownerId;
        // The owner's 1 Bread, paid 100000 kobo by transfer, brings the owner's view to 6,000.
        sell({line("Bread", 1000)}, {{PaymentMethod::transfer, 100000}});
        // Cleared so that each openHistory sets the session alone.
        ctx->userId.clear();
    }

    /// The history page opened by the owner or by "@x"; with `withFonts` the
    /// app's assets hold the two PDF fonts, else they have none.
    SalesHistoryScreen* openHistory(bool owner, bool withFonts = true) {
        // Each call builds a new state, session and Navigator, replacing the previous ones.
        // Screens from an earlier call go with the old Navigator and must not be used after.
        state = std::make_unique<ProviderContainer>(
            appOverrides(ctx, Tr::load(assets, QStringLiteral("en")),
                         withFonts ? static_cast<const AssetBundle*>(&fonts) : &assets, &channels));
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
        // click presses the named visible button; the ASSERT stops if there is none.
        ASSERT_TRUE(click(history, QStringLiteral("exportSales")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(QStringLiteral("exportDialog")) != nullptr; }, 10000));
        QDialog* d = dialog(QStringLiteral("exportDialog"));
        auto* radio = d->findChild<QRadioButton*>(QStringLiteral("period_") + period);
        ASSERT_NE(radio, nullptr);
        // Clicked at x = 8 so the press lands on the button's round mark.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));  // on its round mark
        ASSERT_TRUE(radio->isChecked());
        // Counting from here lets the wait see a new share call even when earlier calls are kept.
        const qsizetype before = calls.size();
        QTest::mouseClick(d->findChild<QPushButton*>(format), Qt::LeftButton);
        // Either a file was shared or a toast explains why not.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() > before || !toastText(nav.get()).isEmpty(); }, 10000));
        // Export must also have finished, so the next run starts from a quiet page.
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
    // The owner sees both sales and a Gain column; @x sees only their own sale and no gain.
    for (const Case& c : {Case{true, {"'=SUM(A1)", "Bread"}, true}, Case{false, {"'=SUM(A1)"}, false}}) {
        SCOPED_TRACE(c.owner);
        shop.calls.clear();
        SalesHistoryScreen* history = shop.openHistory(c.owner);
        shop.runExport(history, QStringLiteral("today"), QStringLiteral("exportCsv"));
        ASSERT_EQ(shop.calls.size(), 1);
        const MethodCall& call = shop.calls[0];
        // The file goes to the share channel, with its path and a CSV type.
        EXPECT_EQ(call.method, QStringLiteral("shareFiles"));
        EXPECT_EQ(call.args.value(QStringLiteral("mimeTypes")).toStringList(), QStringList{QStringLiteral("text/csv")});
        const QString path = call.args.value(QStringLiteral("paths")).toStringList().value(0);
        // 1.7e12 ms is 14 November 2023, 23:13 in Lagos. Kept in the shop's
        // documents folder, which the page names.
        EXPECT_EQ(
            path,
            QDir(shop.state->read(documentsFolderProvider)).filePath(QStringLiteral("sales-2023-11-14-today.csv")));
        EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("Saved to ") + keptPlace(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.remove();  // the next run keeps the same name
        // The file must start with the three-byte marker checked here, which is dropped before
        // parsing.
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> cells = parseCsv(QString::fromUtf8(bytes.mid(3)));
        ASSERT_GE(cells.size(), 4);
        SCOPED_TRACE(QString::fromUtf8(bytes).toStdString());
        // The first row holds the shop's name and the period's label.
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
        // r + 1 < size keeps the last row, the totals, out of the items.
        for (qsizetype r = first + 1; r + 1 < cells.size(); ++r) {
            items << cells[r][item];
            // The item and the staff name "@x" are defused; amounts stay as they are.
            if (cells[r][item] == QStringLiteral("'=SUM(A1)")) {
                EXPECT_EQ(cells[r][amount], QStringLiteral("5,000"));
                EXPECT_EQ(cells[r].last(), QStringLiteral("'@x"));
            }
        }
        // Totals: the owner's 5,000 plus 1,000 is 6,000; @x's is 5,000.
        EXPECT_EQ(cells.last().value(amount), c.owner ? QStringLiteral("6,000") : QStringLiteral("5,000"));
        // Both lists are sorted, so the order of rows in the file does not matter.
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
    // The month's first day names the PDF, as for the CSV.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("sales-2023-11-01-this_month.pdf"));
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // %PDF is the header every PDF file begins with.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    // An empty period: an error toast, no file.
    shop.calls.clear();
    // A new history page for each run, since openHistory replaces the state and the page.
    history = shop.openHistory(true);
    shop.runExport(history, QStringLiteral("last_month"), QStringLiteral("exportCsv"));
    EXPECT_TRUE(shop.calls.isEmpty());
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("No sales in this period."));
    // The empty period leaves no CSV named for it in the same folder.
    EXPECT_FALSE(QFile::exists(QFileInfo(path).dir().filePath(QStringLiteral("sales-2023-10-01-last_month.csv"))));

    // The document cannot be made (no fonts): an error toast, no file.
    QFile::remove(path);
    history = shop.openHistory(true, false);
    shop.runExport(history, QStringLiteral("this_month"), QStringLiteral("exportPdf"));
    EXPECT_TRUE(shop.calls.isEmpty());
    EXPECT_EQ(toastText(shop.nav.get()), QStringLiteral("The export could not be made."));
    EXPECT_FALSE(QFile::exists(path));
    // After the failure the export button is enabled again for another try.
    EXPECT_TRUE(visibleChild<QPushButton>(history, QStringLiteral("exportSales"))->isEnabled());

    // Dismissed: nothing at all.
    ASSERT_TRUE(click(history, QStringLiteral("exportSales")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.dialog(QStringLiteral("exportDialog")) != nullptr; }, 10000));
    // Escape on the export dialog closes it without exporting.
    tavo::keyClick(shop.dialog(QStringLiteral("exportDialog")), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(shop.calls.isEmpty());
    // A dismissed dialog leaves no export running.
    EXPECT_FALSE(history->isExporting());
}

}  // namespace
}  // namespace tavo
