/*
 * Tests the snap flow. SnapScreen collects up to five pages, each picked through a faked file
 * selector channel and passed through the photo editor, then sends them to a local HTTP reader.
 * Snaps wait in a queue when the reader is unreachable or refuses them, and a successful read
 * opens SnapReviewScreen, whose kept rows are saved as products and stock movements. FakeReader is
 * an httplib server on a loopback port, running on its own thread and scripted through answer().
 * SnapPage points an AccountRepo at it, or at a dead port when offline, overrides the snap repo
 * provider, signs in and seeds sync settings. ReviewPage opens the review screen alone over rows
 * built with row().
 */
#include "ui/keys.h"
#include "ui/intake/snap_screen.h"

#include "data/items_repo.h"
#include "ui/app_fixture.h"
#include "ui/intake/photo_edit_screen.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"
#include "ui/state/sync_status.h"

#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;
using testing_support::click;
using testing_support::toastText;
using testing_support::typeInto;
using testing_support::visibleChild;

/// The reading function, scripted: each request gets the status and body set.
struct FakeReader {
    // The server runs on its own thread, so status, reply and requests are shared with the test
    // thread under mutex.
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    int status = 200;
    std::string reply = R"({"rows":[]})";
    int requests = 0;

    FakeReader() {
        // Each post to the snap path counts one request and replies with the status and body set
        // at that moment.
        http.Post(SnapRepo::kPath, [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            ++requests;
            res.status = status;
            res.set_content(reply, "application/json");
        });
        // Binding to any port picks a free one, so parallel runs do not clash; the chosen port
        // goes into the account's base URL.
        port = http.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread, and the loop below waits until
        // the server accepts connections so the first request cannot arrive too early.
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop must come before join, since the listening thread only returns once the server stops.
    ~FakeReader() {
        http.stop();
        thread.join();
    }
    // The change applies only to requests made after the call.
    void answer(int s, std::string body) {
        std::lock_guard<std::mutex> lock(mutex);
        status = s;
        reply = std::move(body);
    }
};

/// The snap page in a window over a store, a fake file picker and the reader.
struct SnapPage {
    // reader is declared before account because the account's URL uses reader.port; members are
    // destroyed in reverse order, so the page and container go before the server stops.
    AppFixture f;
    FakeReader reader;
    std::shared_ptr<AccountRepo> account;
    std::shared_ptr<SnapRepo> repo;
    std::unique_ptr<ProviderContainer> container;
    Navigator navigator;
    SnapScreen* page = nullptr;
    QStringList nextPick;

    // For offline, the base URL uses loopback port 1, which nothing in the test listens on.
    explicit SnapPage(bool online = true) {
        QStandardPaths::setTestModeEnabled(true);
        account = std::make_shared<AccountRepo>(
            f.ctx,
            online ? QStringLiteral("http://127.0.0.1:%1").arg(reader.port) : QStringLiteral("http://127.0.0.1:1"),
            QStringLiteral("key"));
        repo = std::make_shared<SnapRepo>(f.ctx, account, f.dir.filePath(QStringLiteral("snaps")));
        std::vector<Override> overrides =
            appOverrides(f.ctx, Tr::load(f.assets, QStringLiteral("en")), &f.assets, &f.channels);
        overrides.push_back(snapRepoProvider.overrideWithValue(repo));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // The file selector handler answers every pick with nextPick, which add() fills before
        // clicking.
        f.channels.setHandler(QStringLiteral("tavo/file_selector"),
                              [this](const MethodCall&, MethodReply reply) { reply.success(nextPick); });
        container->notifier(sessionProvider).login(f.user(QStringLiteral("Nkechi"), QStringLiteral("owner")));
        // These settings are what a read needs: access and refresh tokens, an expiry one hour past
        // the fixture's clock, and a business id. RefusalsShowTheirTextAndKeepTheSnap removes the
        // business id to reach the needs-account path.
        for (auto [k, v] :
             {std::pair{"auth_access", QStringLiteral("token")}, std::pair{"auth_refresh", QStringLiteral("r")},
              std::pair{"auth_expires", QString::number(f.nowMs + 3600 * 1000)},
              std::pair{"sync_business_id", QStringLiteral("shop-1")}})
            await(f.db->setSetting(QLatin1String(k), v));
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        page = new SnapScreen(*container);
        navigator.push(page);
    }

    // A 60x80 white PNG in the fixture folder, returned as a full path for the fake picker.
    QString picture(const QString& name) {
        const QString path = f.dir.filePath(name);
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    /// Adds pictures through the add button, using (or, for false, leaving) each in the editor.
    void add(const QStringList& names, const QList<bool>& use = {}) {
        nextPick.clear();
        for (const QString& n : names) nextPick << picture(n);
        ASSERT_TRUE(click(page, QStringLiteral("addPhoto")));
        for (int i = 0; i < names.size(); ++i) {
            // The wait is for the next editor to be on top, and the one below for it to leave, so
            // each picture is handled in order.
            ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PhotoEditScreen*>(navigator.top()); }, 10000));
            QWidget* editor = navigator.top();
            if (use.value(i, true)) {
                ASSERT_TRUE(click(editor, QStringLiteral("usePhoto")));
            } else {
                ASSERT_TRUE(click(editor, QStringLiteral("back")));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return navigator.top() != editor; }, 10000));
        }
        // The short wait lets the screen take in the last returned path before the test checks it.
        QTest::qWait(5);
    }
    int thumbs() const {
        int n = 0;
        // Thumbnails are counted by visibility, since hidden "snapPage" widgets can remain among
        // the page's children.
        for (QWidget* w : page->findChildren<QWidget*>(QStringLiteral("snapPage"))) n += w->isVisible();
        return n;
    }
    bool addVisible() const { return visibleChild<QPushButton>(page, QStringLiteral("addPhoto")) != nullptr; }
    std::int64_t count(const char* sql) {
        return await(
            f.db->run([sql](Db& d) { return d.queryOne(QString::fromLatin1(sql)).at(0).toInteger().value_or(0); }));
    }
    // busy() is true while a read or queue action runs, and toasts and the queue are checked only
    // after it clears.
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, 10000));
    }
};

// b's editor is left without using it, so only a and c become pages, and the second page is c's
// edited copy. With d, e and f the page count reaches five, which hides the add button and enables
// reading.
TEST(SnapScreen, TheAddButtonGoesAtFivePagesAndPagesAreRemovedOrReplaced) {
    SnapPage p;
    EXPECT_TRUE(p.addVisible());
    EXPECT_FALSE(p.page->findChild<QPushButton*>(QStringLiteral("readNow"))->isEnabled());
    p.add({"a.png", "b.png", "c.png"}, {true, false, true});  // b's editor is left: b is skipped
    EXPECT_EQ(p.page->pages().size(), 2);
    const QRegularExpression edited(QStringLiteral("/(a|c)-[0-9a-f]{32}\\.jpg$"));
    EXPECT_TRUE(edited.match(p.page->pages()[1]).captured(1) == u'c') << p.page->pages()[1].toStdString();
    p.add({"d.png", "e.png", "f.png"});  // one choice may pass five
    EXPECT_EQ(p.thumbs(), 5);
    EXPECT_FALSE(p.addVisible());
    EXPECT_TRUE(p.page->findChild<QPushButton*>(QStringLiteral("readNow"))->isEnabled());

    // Re-editing the first page puts the new file in its place; leaving the editor keeps it.
    const QStringList before = p.page->pages();
    QFile::copy(p.picture("a2.png"), before[0] + ".png");
    ASSERT_TRUE(click(p.page, QStringLiteral("editPage")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PhotoEditScreen*>(p.navigator.top()); }, 10000));
    // Leaving the re-editor through back keeps the old list, and using it below swaps only the
    // first entry for a new edited copy of a.
    ASSERT_TRUE(click(p.navigator.top(), QStringLiteral("back")));
    QTest::qWait(20);
    EXPECT_EQ(p.page->pages(), before);
    ASSERT_TRUE(click(p.page, QStringLiteral("editPage")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PhotoEditScreen*>(p.navigator.top()); }, 10000));
    ASSERT_TRUE(click(p.navigator.top(), QStringLiteral("usePhoto")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.navigator.top() == p.page; }, 10000));
    QTest::qWait(5);
    EXPECT_EQ(p.page->pages().size(), 5);
    EXPECT_TRUE(edited.match(p.page->pages()[0]).captured(1) == u'a') << p.page->pages()[0].toStdString();
    EXPECT_NE(p.page->pages()[0], before[0]);
    EXPECT_EQ(p.page->pages().mid(1), before.mid(1));

    // Removing a page brings the count under five, so the add button shows again.
    ASSERT_TRUE(click(p.page, QStringLiteral("removePage")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.thumbs() == 4 && p.addVisible(); }, 10000));
}

// Focus after the editor goes to the next useful action: addPhoto when there are no pages, readNow
// once there is one, including after re-editing a page.
TEST(SnapScreen, AfterTheEditorTheKeyboardIsOnTheNextAction) {
    SnapPage p;
    p.add({"a.png"}, {false});  // left: nothing to read, so adding again
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("addPhoto"));
    p.add({"a.png"});
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("readNow"));
    ASSERT_TRUE(click(p.page, QStringLiteral("editPage")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<PhotoEditScreen*>(p.navigator.top()); }, 10000));
    ASSERT_TRUE(click(p.navigator.top(), QStringLiteral("usePhoto")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.navigator.top() == p.page; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "readNow"; }, 10000));
}

// Offline, readNow queues the snap: a toast says so, the thumbnails clear, and the queued entry
// shows the chosen kind's title and its page count.
TEST(SnapScreen, WithoutAConnectionTheSnapWaitsInTheList) {
    SnapPage p(false);
    p.add({"o1.png", "o2.png"});
    ASSERT_TRUE(click(p.page, QStringLiteral("kindInvoice")));
    EXPECT_EQ(p.page->kind(), QStringLiteral("invoice"));
    ASSERT_TRUE(click(p.page, QStringLiteral("readNow")));
    p.waitIdle();
    EXPECT_EQ(toastText(p.page), p.container->read(trProvider)("snap_queued"));
    EXPECT_EQ(p.thumbs(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.page->queued().size() == 1 && visibleChild<QLabel>(p.page, QStringLiteral("queuedTitle")); },
        10000));
    auto* title = visibleChild<QLabel>(p.page, QStringLiteral("queuedTitle"));
    auto* pages = visibleChild<QLabel>(p.page, QStringLiteral("queuedPages"));
    ASSERT_TRUE(title && pages);
    EXPECT_EQ(title->text(), QStringLiteral("Supplier invoice"));
    EXPECT_EQ(pages->text(), QStringLiteral("2 pages"));

    // Deleting it takes it off the list and removes its copies.
    ASSERT_TRUE(click(p.page, QStringLiteral("deleteSnap")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.page->queued().isEmpty(); }, 10000));
    EXPECT_TRUE(QDir(p.f.dir.filePath(QStringLiteral("snaps"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(visibleChild<QWidget>(p.page, QStringLiteral("queuedSnap")), nullptr);
}

// The first read meets the 422 answer set just before it; the loop then checks that toast and, for
// the 500 case, retries through readSnap. In both cases the snap stays queued. Without the
// business id, readSnap sends no request at all, shows the needs-account toast and raises the
// banner.
TEST(SnapScreen, RefusalsShowTheirTextAndKeepTheSnap) {
    SnapPage p;
    p.add({"r1.png"});
    struct Case {
        int status;
        const char* key;
    } cases[] = {{422, "snap_could_not_read"}, {500, "acct_failed"}};
    p.reader.answer(422, R"({"error":"unreadable"})");
    ASSERT_TRUE(click(p.page, QStringLiteral("readNow")));
    p.waitIdle();
    for (const Case& c : cases) {
        p.reader.answer(c.status, "{}");
        if (c.status != 422) {
            ASSERT_TRUE(click(p.page, QStringLiteral("readSnap")));
            p.waitIdle();
        }
        EXPECT_EQ(toastText(p.page), p.container->read(trProvider)(c.key));
        EXPECT_EQ(p.page->queued().size(), 1);
    }
    EXPECT_EQ(visibleChild<InfoBanner>(p.page, QStringLiteral("snapNeedsAccount")), nullptr);
    await(p.f.db->removeSetting(QStringLiteral("sync_business_id")));
    const int sent = p.reader.requests;
    ASSERT_TRUE(click(p.page, QStringLiteral("readSnap")));
    p.waitIdle();
    EXPECT_EQ(toastText(p.page), p.container->read(trProvider)("snap_needs_account"));
    // Without a backup the page says so above everything.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<InfoBanner>(p.page, QStringLiteral("snapNeedsAccount")); }, 10000));
    EXPECT_EQ(p.reader.requests, sent);
    EXPECT_EQ(p.page->queued().size(), 1);
}

// The milk item costs 50000 kobo a tin and has a carton unit of 12000 milli, that is, 12 tins. The
// rows cover a match by name whose unit is written with a capital, a unit the item lacks
// ("crate"), a row with no confidence and a note, a blank name, and a row that is unticked below.
TEST(SnapScreen, ReadRowsAreReviewedAndSavedAsItemsAndStock) {
    SnapPage p;
    ItemsRepo items(*p.f.ctx);
    ItemInput milk;
    milk.name = QStringLiteral("Peak Milk Tin");
    milk.costPriceKobo = 50000;
    milk.extraUnits = {UnitDef{QStringLiteral("carton"), 12000, std::nullopt, std::nullopt}};
    const QString milkId = await(items.addItem(milk));
    p.add({"inv.png"});
    ASSERT_TRUE(click(p.page, QStringLiteral("kindInvoice")));
    p.reader.answer(
        200, R"({"rows":[)"
             R"({"name":"Peak Milk","quantity":"2","unit":"Carton","unit_price_naira":"7200","confidence":"high"},)"
             R"({"name":"Peak Milk","quantity":"5","unit":"crate","unit_price_naira":"600","confidence":"high"},)"
             R"({"name":"Indomie Chicken","quantity":"40","unit":"","total_naira":"10,000","note":"smudged"},)"
             R"({"name":"  ","quantity":"1"},)"
             R"({"name":"Sugar","quantity":"1"}]})");
    ASSERT_TRUE(click(p.page, QStringLiteral("readNow")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SnapReviewScreen*>(p.navigator.top()); }, 10000));
    auto* review = qobject_cast<SnapReviewScreen*>(p.navigator.top());
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->itemsLoaded(); }, 10000));
    EXPECT_EQ(p.page->queued().size(), 1);  // still queued while it is reviewed

    // All five rows get cards, the blank-name one included; the third row, with no confidence and
    // a note, is marked low and shows its note.
    const QList<QWidget*> cards = review->findChildren<QWidget*>(QStringLiteral("snapRow"));
    ASSERT_EQ(cards.size(), 5);
    EXPECT_FALSE(cards[0]->property("low").toBool());
    EXPECT_TRUE(cards[2]->property("low").toBool());
    EXPECT_TRUE(visibleChild<QLabel>(cards[2], QStringLiteral("rowNote")));
    EXPECT_EQ(cards[0]->findChild<QComboBox*>(QStringLiteral("rowMatch"))->currentText(),
              QStringLiteral("Peak Milk Tin"));
    EXPECT_EQ(cards[2]->findChild<QLineEdit*>()->text(), QStringLiteral("Indomie Chicken"));
    // Untick the last row; correct the third row's price by typing.
    QTest::mouseClick(cards[4]->findChild<QCheckBox*>(QStringLiteral("keepRow")), Qt::LeftButton);
    ASSERT_TRUE(typeInto(cards[2], QStringLiteral("rowPrice"), QStringLiteral("260")));
    auto* confirm = review->findChild<QPushButton*>(QStringLiteral("confirmRows"));
    // Four rows stay ticked, the blank-name row among them, yet only the two milk rows and the
    // third row are saved: products ends at two, the milk item and one new item.
    EXPECT_EQ(confirm->text(), QStringLiteral("Save 4 rows"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.navigator.top() == p.page; }, 10000));
    EXPECT_EQ(toastText(p.page), QStringLiteral("Saved: 1 new items, 2 items received"));
    p.waitIdle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.page->queued().isEmpty(); }, 10000));

    // 2 cartons at 7,200 a carton (600 a tin); 5 "crate" falls to tins at 600 naira.
    EXPECT_EQ(p.count("SELECT SUM(qty_milli) FROM stock_movements WHERE type = 'received'"), 24000 + 5000);
    const ItemView m = *await(items.item(milkId));
    // The carton price of 7,200 over 12 tins is 600 naira, 60000 kobo, which replaces the starting
    // 50000.
    EXPECT_EQ(m.product.costPriceKobo, 60000);
    // The unmatched invoice row: cost = its price, selling price 0, opening stock its quantity.
    const auto indomie = await(items.items(ItemsFilter{.search = QStringLiteral("Indomie")}));
    ASSERT_EQ(indomie.size(), 1u);
    // The typed 260 naira becomes 26000 kobo and replaces the 10,000 total read for the row.
    EXPECT_EQ(indomie[0].product.costPriceKobo, 26000);
    EXPECT_EQ(indomie[0].product.sellPriceKobo, 0);
    EXPECT_EQ(indomie[0].stockMilli, 40000);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 2);
}

/// The review page alone, over rows given.
struct ReviewPage {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Navigator navigator;
    SnapReviewScreen* page = nullptr;
    QFuture<Navigator::Result> popped;

    ReviewPage(std::vector<SnapRow> rows, bool invoice, const std::function<void(AppFixture&)>& seed = {}) {
        container->notifier(sessionProvider).login(f.user(QStringLiteral("Nkechi"), QStringLiteral("owner")));
        if (seed) seed(f);
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        page = new SnapReviewScreen(*container, std::move(rows), invoice);
        popped = navigator.push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->itemsLoaded(); }, 10000));
    }
    void confirm() { ASSERT_TRUE(click(page, QStringLiteral("confirmRows"))); }
    std::int64_t count(const char* sql) {
        return await(
            f.db->run([sql](Db& d) { return d.queryOne(QString::fromLatin1(sql)).at(0).toInteger().value_or(0); }));
    }
};

// Rows come with high confidence, so none is flagged low, and a productId, when given, presets the
// row's match.
SnapRow row(const char* name, const char* qty, const char* unit, const char* price,
            std::optional<QString> productId = std::nullopt) {
    SnapRow r;
    r.name = QString::fromUtf8(name);
    r.quantity = QString::fromUtf8(qty);
    r.unit = QString::fromUtf8(unit);
    r.unitPrice = QString::fromUtf8(price);
    r.confidence = QStringLiteral("high");
    r.productId = productId;
    return r;
}

// Unticking the only row still lets the save go through: the screen pops with a zero-count toast
// and writes no products and no activity log.
TEST(SnapReviewScreen, NothingKeptSavesNothingAndSaysSo) {
    ReviewPage p({row("Rice", "2", "bag", "61000")}, false);
    QTest::mouseClick(p.page->findChild<QCheckBox*>(QStringLiteral("keepRow")), Qt::LeftButton);
    p.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    EXPECT_EQ(toastText(&p.navigator), QStringLiteral("Saved: 0 new items, 0 items received"));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 0);
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM activity_log"), 0);
}

// Unchanged rows leave on Escape at once. After an edit, Escape asks first, with the focus on
// confirmCancel, so Return keeps editing and keeps the typed text; confirmOk pops with no value
// and saves nothing.
TEST(SnapReviewScreen, LeavingCorrectedRowsAsksFirstAndSavesNothing) {
    // Rows as read leave at once: the snap stays in the list to be read again.
    ReviewPage read({row("Rice", "2", "bag", "61000")}, false);
    tavo::keyClick(read.page, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return read.popped.isFinished(); }, 10000));

    ReviewPage p({row("Rice", "2", "bag", "61000")}, false);
    QLineEdit* name = p.page->findChildren<TextField*>().first()->lineEdit();
    name->setFocus();
    tavo::keyClicks(name, QStringLiteral(" 50kg"));
    tavo::keyClick(name, Qt::Key_Escape);
    QWidget* question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = tavo::frontDialog()) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->focusWidget() != nullptr; }, 10000));
    EXPECT_EQ(question->focusWidget()->objectName(), QStringLiteral("confirmCancel"));
    tavo::keyClick(question->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tavo::frontDialog() == nullptr; }, 10000));
    EXPECT_FALSE(p.popped.isFinished());
    EXPECT_EQ(p.page->rows()[0].name, QStringLiteral("Rice 50kg"));
    tavo::keyClick(name, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = tavo::frontDialog()) != nullptr; }, 10000));
    QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    EXPECT_FALSE(p.popped.result().has_value());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 0);
}

// For a book (invoice false), a row's price is the selling price, and the cost stays 0.
TEST(SnapReviewScreen, BookRowsBecomeItemsAtTheirSellingPrice) {
    ReviewPage p({row("  Golden Penny Semovita 1kg ", "", "Bag", ""), row("Rice 50kg", "3", "bag", "61,000"),
                  row("Omo", "4", "", "1200")},
                 false);
    p.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    ItemsRepo items(*p.f.ctx);
    const std::vector<ItemView> all = await(items.items());
    // items() lists by name, so all[1] is the row with no unit, kept as a count item in pieces,
    // and all[2] is the rice row, whose "61,000" reads as 61000 naira, 6100000 kobo. The first
    // name is trimmed, and its unit "Bag" is kept in lower case.
    ASSERT_EQ(all.size(), 3u);
    // By name: a blank quantity is no stock and a blank price none; no unit is "piece".
    EXPECT_EQ(all[0].product.name, QStringLiteral("Golden Penny Semovita 1kg"));
    EXPECT_EQ(all[0].stockMilli, 0);
    EXPECT_EQ(all[0].product.sellPriceKobo, 0);
    EXPECT_EQ(all[0].product.baseUnit, QStringLiteral("bag"));
    EXPECT_EQ(all[1].product.baseUnit, QStringLiteral("piece"));
    EXPECT_EQ(all[1].product.measureType, QStringLiteral("count"));
    EXPECT_EQ(all[2].product.sellPriceKobo, 6100000);
    EXPECT_EQ(all[2].product.costPriceKobo, 0);
    EXPECT_EQ(all[2].product.measureType, QStringLiteral("measure"));
}

// Each text is refused as a quantity and as a price. A row holding one is flagged as the page
// opens, with the same message fieldProblem gives for that reading. Confirming then saves nothing
// and moves focus to the field, while unticking the row clears the flag and lets the good row save
// alone.
TEST(SnapReviewScreen, ANumberThatDoesNotReadIsFlaggedOnItsRowAndNothingIsSaved) {
    // Each text in the quantity and in the price of a kept row, against a good row.
    const char* texts[] = {"1,5", "2,50", "0,5", "12,34", "1e9", "10000000000.01", "1000000000.001", "twelve", "-50"};
    for (const bool inPrice : {false, true}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(inPrice ? "price " : "quantity ") + text);
            ReviewPage p({row("Sugar", "2", "", "900"),
                          inPrice ? row("Rice", "3", "bag", text) : row("Rice", text, "bag", "61000")},
                         true);
            const Tr& tr = p.container->read(trProvider);
            TextField* field =
                p.page->findChildren<TextField*>(inPrice ? QStringLiteral("rowPrice") : QStringLiteral("rowQuantity"))
                    .value(1);
            ASSERT_TRUE(field);
            // Flagged as the page opens, with the field's own message.
            const FieldValue reading = fieldValueOf(inPrice ? readTypedKobo(QString::fromUtf8(text), bounds::kPriceKobo)
                                                            : readTypedMilli(QString::fromUtf8(text)));
            ASSERT_TRUE(reading.isInvalid());
            EXPECT_EQ(field->error(), fieldProblem(tr, reading, tr(inPrice ? "price" : "quantity"), inPrice));
            EXPECT_FALSE(field->error().isEmpty());
            p.confirm();
            QTest::qWait(50);
            EXPECT_FALSE(p.popped.isFinished());
            EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 0);
            EXPECT_EQ(QApplication::focusWidget(), field->lineEdit());
            // Ticked off, the row is no longer in the way; the good row saves alone.
            QTest::mouseClick(p.page->findChildren<QCheckBox*>(QStringLiteral("keepRow")).value(1), Qt::LeftButton);
            EXPECT_TRUE(field->error().isEmpty());
            p.confirm();
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
            EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 1);
            // This is an invoice, so the good row's 900 becomes its cost, and no product is saved
            // at cost 0.
            EXPECT_EQ(p.count("SELECT COUNT(*) FROM products WHERE cost_price_kobo = 0"), 0);
        }
    }
    // Corrected in place, the message goes as the text reads.
    ReviewPage p({row("Rice", "2,50", "bag", "61000")}, false);
    TextField* qty = p.page->findChild<TextField*>(QStringLiteral("rowQuantity"));
    EXPECT_FALSE(qty->error().isEmpty());
    qty->lineEdit()->setFocus();
    qty->lineEdit()->selectAll();
    tavo::keyClicks(qty->lineEdit(), QStringLiteral("2.50"));
    EXPECT_TRUE(qty->error().isEmpty());
    p.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    EXPECT_EQ(p.count("SELECT SUM(qty_milli) FROM stock_movements"), 2500);
}

// The seed adds a serial item and a trigger that aborts any product insert named 'Bad'. The failed
// save leaves only the seeded product, so Sugar's insert was undone with it and nothing is
// half-saved. The retry then adds Sugar and Bad once each.
TEST(SnapReviewScreen, AFailedSaveWritesNothingAndARetrySavesOnce) {
    QString phone;
    ReviewPage p({row("Sugar", "2", "", "900"), row("Bad", "1", "", "100"), row("Phone", "1", "", "90000")}, true,
                 [&phone](AppFixture& f) {
                     ItemsRepo items(*f.ctx);
                     ItemInput in;
                     in.name = QStringLiteral("Tecno Spark");
                     in.measureType = MeasureType::serial;
                     phone = await(items.addItem(in));
                     f.exec(
                         QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON products WHEN NEW.name = 'Bad' "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
                 });
    // Match the third row to the serial item through its drop-down.
    auto* drops = p.page->findChildren<QComboBox*>(QStringLiteral("rowMatch")).value(2);
    ASSERT_TRUE(drops);
    drops->setFocus();
    // One Down press moves the drop-down from no match to the serial item, the first item listed,
    // and sets the row's productId.
    tavo::keyClick(drops, Qt::Key_Down);
    EXPECT_EQ(drops->currentText(), QStringLiteral("Tecno Spark"));
    EXPECT_EQ(p.page->rows()[2].productId, std::optional<QString>(phone));

    p.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(&p.navigator).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(&p.navigator), p.container->read(trProvider)("import_fail_store"));
    EXPECT_FALSE(p.popped.isFinished());
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 1);
    // After the failure the save button is enabled again, so the same rows can be retried.
    ASSERT_TRUE(p.page->findChild<QPushButton*>(QStringLiteral("confirmRows"))->isEnabled());

    p.f.exec(QStringLiteral("DROP TRIGGER refuse_bad"));
    p.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM products"), 3);      // Sugar and Bad once each
    EXPECT_EQ(p.count("SELECT COUNT(*) FROM serial_items"), 0);  // the phone row is left to the receive page
    EXPECT_TRUE(toastText(&p.navigator).startsWith(QStringLiteral("Saved: 2 new items, 0 items received")));
}

}  // namespace
}  // namespace tavo
