/*
 * Drives the debts page through its widgets, keys and platform channels against a seeded money
 * store, checking list order, totals, banners, the add-party and payment dialogs, statements,
 * reminder links and the mending of out-of-bound entries. Each test builds a Debts fixture and
 * seeds parties and entries through debts(), moving the fixture clock f.nowMs to back-date them.
 * It then opens the page with openPage and waits with shows before reading cards. Tests that swap
 * providers replace d.state and log the owner in again before opening the page. Handlers set on
 * f.channels record what the page would share or open.
 */
#include "ui/keys.h"
#include "ui/money/debts_screen.h"

#include "data/sql.h"
#include "domain/debts.h"
#include "domain/money.h"
#include "money_fixture.h"
#include "ui/kit/fix_lead.h"
#include "ui/money/expenses_screen.h"
#include "ui/kit/floating_button.h"
#include "ui/kit/rows.h"
#include "ui/kit/tab_pane.h"
#include "ui/kit/widgets.h"

#include "domain/intake/pdf_table.h"
#include "domain/intake/pdf_text.h"
#include "engine/asset_bundle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QPushButton>
#include <QUrl>

namespace tavo {
namespace {

using namespace testing_support;

// One day in milliseconds (24 × 60 × 60 × 1000), the unit of f.nowMs, so back-dating an entry by n
// days is nowMs - n * kDay.
constexpr std::int64_t kDay = 86'400'000;

// Test fixture over MoneyShop that remembers the opened page, so tab() and shows() can read
// whichever tab is current.
struct Debts : MoneyShop {
    using MoneyShop::MoneyShop;
    // Set by openPage, or directly by a test; tab() dereferences it, so it must be set before
    // tab() or shows() is called.
    DebtsScreen* page = nullptr;

    // Opens the page on the given tab, 0 for customers and 1 for suppliers. It treats a non-empty
    // empty-state text on the customers list as the sign that the page has built its list, and
    // gives up after 10 seconds.
    DebtsScreen* openPage(int tab = 0) {
        page = open(new DebtsScreen(*state, tab));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->customers()->list()->emptyText().isEmpty(); }, 10000));
        return page;
    }
    // Follows the tab the user is on, so tests that switch tabs by key or open on tab 1 read the
    // suppliers list without naming it.
    PartyList* tab() const { return page->tabs()->currentIndex() == 0 ? page->customers() : page->suppliers(); }
    /// Waits until the shown tab lists `n` parties.
    bool shows(std::size_t n) {
        // The list loads asynchronously, so this polls the event loop rather than reading the
        // count once.
        return QTest::qWaitFor([&] { return tab()->parties().size() == n; }, 10000);
    }
    // Opening balance 0, so no debt entry is booked; callers add debts themselves.
    QString addCustomer(const QString& name, const QString& phone = {}) {
        return await(debts()->addCustomer(name, phone, 0));
    }
};

// Checks the order of cards, the money total, overdue text and colours on the customers tab, then
// the total and banner on an empty suppliers tab.
TEST(DebtsScreen, OrderTotalAndBannerFollowTheBalances) {
    Debts d;
    // The real current time is kept so it can be restored before the page reads "days overdue"
    // against it.
    const std::int64_t now = d.f.nowMs;
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::int64_t>> entries;  // days ago, signed amount
    };
    // Ada and Bola owe the same; Bola's debt is older. Zero and overpaid parties
    // come after the debtors, by name, and add nothing to the total.
    const std::vector<Case> cases{{"Zainab", {{5, 100000}, {2, -100000}}},
                                  {"Ada", {{3, 50000}}},
                                  {"Emeka", {{4, 10000}, {1, -30000}}},
                                  {"Chidi", {{1, 80000}}},
                                  {"Femi", {}},
                                  {"Bola", {{9, 50000}}}};
    // Each entry is booked with the clock set to its own day, so created_at carries the age. Net
    // balances: Zainab 100000 - 100000 = 0, Ada 50000, Emeka 10000 - 30000 = -20000, Chidi 80000,
    // Femi 0, Bola 50000.
    for (const Case& c : cases) {
        const QString id = d.addCustomer(QString::fromLatin1(c.name));
        for (const auto& [daysAgo, amount] : c.entries) {
            // Back-dates the next entry; for example daysAgo 9 puts Bola's debt nine days before
            // now, which the card later shows as "9 days overdue".
            d.f.nowMs = now - daysAgo * kDay;
            // A positive amount is a debt; a negative one is booked as a cash payment of its
            // absolute value, with no shift.
            if (amount > 0) await(d.debts()->addDebt(kCustomer, id, amount));
            else await(d.debts()->recordPayment(kCustomer, id, -amount, QStringLiteral("cash"), std::nullopt));
        }
    }
    // Restored before opening, or every overdue count would be measured from the last back-dated
    // time.
    d.f.nowMs = now;
    d.openPage();
    ASSERT_TRUE(d.shows(6));
    PartyList* list = d.page->customers();
    EXPECT_EQ(cardTitles(list->list()), (QStringList{"Chidi", "Bola", "Ada", "Emeka", "Femi", "Zainab"}));
    // Only positive balances count: Chidi 80000 + Bola 50000 + Ada 50000 = 180000 kobo, shown as
    // ₦1,800 because 100 kobo make a naira. Emeka's -20000 does not reduce it.
    EXPECT_EQ(list->total()->amount(), 180000);
    EXPECT_EQ(list->total()->text(), QString::fromUtf8("₦1,800"));
    EXPECT_FALSE(list->banner()->isVisible());
    // Cards by position after the ordering: 1 is Bola, 3 is Emeka, 5 is Zainab.
    const auto& cards = list->list()->cards()->items();
    EXPECT_EQ(cards[1].subtitle, QStringLiteral("9 days overdue"));
    EXPECT_EQ(cards[1].trailing, QString::fromUtf8("₦500"));
    EXPECT_EQ(cards[1].trailingColor, theme::kError);
    EXPECT_EQ(cards[3].subtitle, QStringLiteral("Owes nothing"));
    // Emeka's overpayment of 20000 kobo is shown as -₦200 in the muted colour, and his subtitle
    // says he owes nothing.
    EXPECT_EQ(cards[3].trailing, QString::fromUtf8("-₦200"));
    EXPECT_EQ(cards[3].trailingColor, theme::kMutedText);
    // Zainab's debt and payment cancel out, so her card shows a plain zero with no sign.
    EXPECT_EQ(cards[5].trailing, QString::fromUtf8("₦0"));

    // Nobody on the suppliers tab owes: ₦0 and the ok banner.
    tavo::keyClick(d.page->tabs()->currentPage(), Qt::Key_Tab, Qt::ControlModifier);
    // Ctrl+Tab on the current page must move the tab widget to suppliers; the later checks read
    // that tab.
    ASSERT_EQ(d.page->tabs()->currentIndex(), 1);
    // The banner shows only after the suppliers list has loaded, so it is awaited rather than read
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.page->suppliers()->banner()->isVisible(); }, 10000));
    EXPECT_EQ(d.page->suppliers()->total()->amount(), 0);
    EXPECT_EQ(d.page->suppliers()->banner()->text(), QStringLiteral("You owe no one."));
}

// Day boundaries of the overdue wording: a debt booked now reads "Owed since today", and one
// booked kDay earlier reads "1 day overdue", in the singular.
TEST(DebtsScreen, ADebtOfTodayIsNotOverdueAndOneDayIsSingular) {
    Debts d;
    const std::int64_t now = d.f.nowMs;
    // Ada's debt is booked at the current time; Bola's is booked with the clock moved back exactly
    // one day.
    const QString today = d.addCustomer(QStringLiteral("Ada"));
    await(d.debts()->addDebt(kCustomer, today, 90000));
    const QString yesterday = d.addCustomer(QStringLiteral("Bola"));
    d.f.nowMs = now - kDay;
    await(d.debts()->addDebt(kCustomer, yesterday, 50000));
    // Restored before the page opens, so both ages are measured from now.
    d.f.nowMs = now;
    d.openPage();
    ASSERT_TRUE(d.shows(2));
    const auto& cards = d.page->customers()->list()->cards()->items();
    // Cards are read by position: with equal-age rules aside, the larger 90000 debt comes first.
    EXPECT_EQ(cards[0].subtitle, QStringLiteral("Owed since today"));
    EXPECT_EQ(cards[1].subtitle, QStringLiteral("1 day overdue"));
}

// Walks the add dialog by keyboard: Ctrl+N opens it, Tab moves from name to phone to opening
// balance, and Return saves only once the fields read cleanly.
TEST(DebtsScreen, AddCustomerWithAnOpeningBalanceAndRefuseATypo) {
    Debts d;
    d.openPage();
    // Ctrl+N is the add button.
    press(Qt::Key_N, Qt::ControlModifier);
    // The dialog is found by object name among the open windows; the test stops if it did not
    // open.
    QuestionDialog* dialog = dialogNamed(QStringLiteral("addPartyDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("save"));
    EXPECT_FALSE(save->isEnabled());  // no name yet
    // Surrounding spaces are typed on purpose; the saved name must come back trimmed to "Ngozi".
    typeKeys(QStringLiteral("  Ngozi "));
    press(Qt::Key_Tab);
    typeKeys(QStringLiteral("0803 123 4567"));
    press(Qt::Key_Tab);
    // Three decimal places cannot be kobo, so the field is refused and Save stays off.
    typeKeys(QStringLiteral("1,500.505"));
    // Three decimals: never read as an amount; the dialog waits.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(showsText(dialog, QStringLiteral("Type an amount, like 1500 or 1,500.50.")));
    // Return on a refused field must not save or close the dialog.
    press(Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    // Removing the last digit leaves "1,500.50", which reads as 150050 kobo and enables Save.
    press(Qt::Key_Backspace);
    EXPECT_TRUE(save->isEnabled());
    press(Qt::Key_Return);
    press(Qt::Key_Return);  // a second Enter does not save twice
    // Exactly one party and one customers row prove the second Return did not add a duplicate.
    ASSERT_TRUE(d.shows(1));
    EXPECT_EQ(d.rowsIn("customers"), 1);
    const PartyBalance ngozi = d.tab()->parties().front();
    EXPECT_EQ(ngozi.name, QStringLiteral("Ngozi"));
    EXPECT_EQ(ngozi.phone, QStringLiteral("0803 123 4567"));
    const std::vector<DebtRow> entries = await(d.debts()->entries(ngozi.id));
    ASSERT_EQ(entries.size(), 1u);
    // The opening balance is booked as one debt entry of 150050 kobo with the note "Debt".
    EXPECT_EQ(entries[0].amountKobo, 150050);
    EXPECT_EQ(entries[0].note, QStringLiteral("Debt"));

    // A typo left in the field and Escape: it asks first, on keeping what was
    // typed; discarded on purpose, nothing at all.
    d.page->addButton()->click();
    dialog = dialogNamed(QStringLiteral("addPartyDialog"));
    ASSERT_NE(dialog, nullptr);
    typeKeys(QStringLiteral("Obi"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    typeKeys(QStringLiteral("1.2.3"));
    // Return with the bad amount neither saves nor closes.
    press(Qt::Key_Return);
    press(Qt::Key_Escape);
    // Declining the leave question must keep the dialog open with the typed name intact.
    ASSERT_TRUE(answerLeave(false));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("name"))->findChild<QLineEdit*>()->text(),
              QStringLiteral("Obi"));
    press(Qt::Key_Escape);
    // Accepting the leave question discards the dialog without saving.
    ASSERT_TRUE(answerLeave(true));
    EXPECT_TRUE(QTest::qWaitFor(noDialogOpen, 10000));
    // A short wait gives any late save a chance to land before the row counts are read; both must
    // still be 1, from the first party only.
    QTest::qWait(50);
    EXPECT_EQ(d.rowsIn("customers"), 1);
    EXPECT_EQ(d.rowsIn("debt_entries"), 1);
}

// The add button follows the current tab: on suppliers it opens "Add supplier", which has no
// credit limit field and writes to suppliers only.
TEST(DebtsScreen, TheAddButtonOnTheSuppliersTabAddsASupplier) {
    Debts d;
    d.openPage(0);
    // The arrow key only moves tabs while the tab bar has focus.
    d.page->tabs()->tabBar()->setFocus();
    tavo::keyClick(d.page->tabs()->tabBar(), Qt::Key_Right);
    ASSERT_EQ(d.page->tabs()->currentIndex(), 1);
    d.page->addButton()->click();
    QuestionDialog* dialog = dialogNamed(QStringLiteral("addPartyDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add supplier"));
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("creditLimit")), nullptr);
    typeKeys(QStringLiteral("Dangote Depot"));
    // Only a name is typed, so Return saves with the phone and opening balance left blank.
    press(Qt::Key_Return);
    ASSERT_TRUE(d.shows(1));
    EXPECT_EQ(d.rowsIn("suppliers"), 1);
    EXPECT_EQ(d.rowsIn("customers"), 0);
    // Checks that no customer row was written alongside the supplier.
    EXPECT_EQ(d.rowsIn("debt_entries"), 0);  // a blank opening balance books nothing
}

// A failing store read raised while a card is being opened must end in a toast, with the page
// still on top, no sheet open and the list unchanged.
TEST(DebtsScreen, AStoreFailingWhenACustomerIsTappedShowsAnErrorAndThePageStays) {
    Debts d;
    const QString ada = d.addCustomer(QStringLiteral("Ada"));
    // The party and debt are written before the providers are swapped, so the page has one card to
    // tap.
    await(d.debts()->addDebt(kCustomer, ada, 500000));
    // The store answers the shop's details with an error no page expects (a
    // disk that fails to read).
    std::vector<Override> overrides =
        appOverrides(d.f.ctx, Tr::load(d.f.assets, QStringLiteral("en")), &d.f.assets, &d.f.channels);
    // Only the setup store is replaced; every other provider stays as appOverrides builds it.
    overrides.push_back(setupRepoProvider.overrideWith([](Ref&) -> std::shared_ptr<SetupRepo> {
        throw DbError(10, "disk I/O error");  // SQLITE_IOERR
    }));
    // A new container drops the old login, so the owner is logged in again before the page is
    // opened on it.
    d.state = std::make_unique<ProviderContainer>(std::move(overrides));
    d.state->notifier(sessionProvider).login(d.owner);
    d.openPage();
    ASSERT_TRUE(d.shows(1));

    // Enter on the first card starts the read that the overridden provider makes fail.
    enterOnCard(d.tab()->list(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(d.page) == QStringLiteral("That did not work, so nothing was saved. Please try again.");
        },
        10000))
        << toastText(d.page).toStdString();
    // The failure must not push or pop anything; the debts page stays on top of the navigator.
    EXPECT_EQ(d.navigator.top(), d.page);
    for (BottomSheet* sheet : d.page->window()->findChildren<BottomSheet*>()) EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(d.tab()->parties().size(), 1u);
}

// Records a 1,000 naira payment from both tabs. A customer's payment goes to payments with the
// open shift; a supplier's appears only as a negative debt entry.
TEST(DebtsScreen, PaymentsCarryTheOpenShiftOnlyForCustomers) {
    Debts d;
    const QString ada = d.addCustomer(QStringLiteral("Ada"));
    await(d.debts()->addDebt(kCustomer, ada, 500000));
    // The supplier starts with an opening balance of 900000 kobo, so its card shows a debt to be
    // paid.
    const QString depot = await(d.debts()->addSupplier(QStringLiteral("Depot"), QString(), 900000));
    // An open shift must exist before the payment, so the customer's payment can carry its id.
    const QString shift = await(d.staff()->startShift(0));

    // Tab 0 is customers and tab 1 is suppliers. Reminder and PDF statement rows appear only on
    // tab 0, and the pay row's title differs by tab.
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        d.openPage(tab);
        ASSERT_TRUE(d.shows(1));
        enterOnCard(d.tab()->list(), 0);
        BottomSheet* sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<ListRow*>(QStringLiteral("sendReminder")) != nullptr, tab == 0);
        EXPECT_EQ(sheet->findChild<ListRow*>(QStringLiteral("statementPdf")) != nullptr, tab == 0);
        auto* pay = sheet->findChild<ListRow*>(QStringLiteral("recordPayment"));
        ASSERT_NE(pay, nullptr);
        EXPECT_EQ(pay->title(), tab == 0 ? QStringLiteral("Record payment") : QStringLiteral("I paid"));
        QTest::mouseClick(pay, Qt::LeftButton);
        QuestionDialog* dialog = dialogNamed(QStringLiteral("paymentDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Record payment"));
        // "1,000" reads as 100000 kobo, so the customer's balance falls to 400000 and the
        // supplier's to 800000.
        typeKeys(QStringLiteral("1,000"));
        press(Qt::Key_Return);
        // The balance is polled until it falls below its starting value, which shows the payment
        // was booked and the list read again.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !d.tab()->parties().empty() &&
                       d.tab()->parties().front().balanceKobo < (tab == 0 ? 500000 : 900000);
            },
            10000));
        // The page is popped so the next loop pass opens a fresh page on the other tab.
        d.navigator.pop();
    }
    // Only one payments row exists in all: the customer's. The supplier's payment added none.
    EXPECT_EQ(d.rowsIn("payments"), 1);
    // Checks that the customer's payment row carries the open shift, the customer, cash, the
    // debt-payment kind and exactly 100000 kobo.
    EXPECT_EQ(d.number("SELECT COUNT(*) AS n FROM payments WHERE shift_id = ? AND customer_id = ? AND method = 'cash'"
                       " AND kind = 'debt_payment' AND amount_kobo = 100000",
                       {shift, ada}),
              1);
    // The supplier's payment is its latest debt entry, with the amount negative.
    EXPECT_EQ(await(d.debts()->entries(depot)).back().amountKobo, -100000);
}

// The statement row shares text through the share channel, and that text equals what the store's
// statement builder returns for the same customer and shop name.
TEST(DebtsScreen, TheStatementReachesTheShareChannelUnchanged) {
    Debts d;
    const QString ada = d.addCustomer(QStringLiteral("Ada"));
    await(d.debts()->addDebt(kCustomer, ada, 250000, QStringLiteral("Rice")));
    QVariantMap shared;
    QString method;
    // The handler stands in for the platform share sheet, recording the method and arguments and
    // answering success.
    d.f.channels.setHandler(QStringLiteral("tavo/share"), [&](const MethodCall& call, MethodReply reply) {
        method = call.method;
        shared = call.args;
        reply.success();
    });
    d.openPage();
    ASSERT_TRUE(d.shows(1));
    enterOnCard(d.tab()->list(), 0);
    BottomSheet* sheet = openSheet(d.page);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("statement")), Qt::LeftButton);
    // Sharing happens asynchronously, so the test waits for the handler to have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shared.isEmpty(); }, 10000));
    EXPECT_EQ(method, QStringLiteral("shareText"));
    EXPECT_EQ(shared.value(QStringLiteral("text")).toString(),
              await(d.debts()->statement(ada, QStringLiteral("Mama Nkechi Stores"))));
    EXPECT_TRUE(sheet->isVisible());  // the sheet stays for the next action
}

// A raw debt entry past its bound (written before the store refused such
// numbers): the total names the person behind it (and how many more) and
// Open shows their sheet, whose "Balance: Needs a fix" names the entry.
TEST(DebtsScreen, ATotalThatNeedsAFixNamesThePersonAndTheEntry) {
    // Ada gets a clean 250000 debt and a tiny Salt entry; Bola gets an Oil entry; Chidi gets
    // nothing. The two small entries are then rewritten below.
    Debts d;
    const QString ada = d.addCustomer(QStringLiteral("Ada"));
    const QString bola = d.addCustomer(QStringLiteral("Bola"));
    d.addCustomer(QStringLiteral("Chidi"));
    await(d.debts()->addDebt(kCustomer, ada, 250000, QStringLiteral("Rice")));
    await(d.debts()->addDebt(kCustomer, ada, 100, QStringLiteral("Salt")));
    await(d.debts()->addDebt(kCustomer, bola, 100, QStringLiteral("Oil")));
    // 9223372036854775807 is the largest signed 64-bit value, so both rewritten entries lie past
    // any amount bound and their owners' balances can no longer be shown as a figure.
    d.f.exec(QStringLiteral("UPDATE debt_entries SET amount_kobo = 9223372036854775807 WHERE note IN ('Salt', 'Oil')"));
    // Salt's stored time is read back, so the expected date in the sheet's banner matches what the
    // store wrote.
    const std::int64_t salted = await(d.f.db->run([](Db& db) {
        return db.queryOne(QStringLiteral("SELECT created_at FROM debt_entries WHERE note = 'Salt'"))
            .integer(QStringLiteral("created_at"));
    }));
    d.openPage();
    ASSERT_TRUE(d.shows(3));
    // One held balance is enough to turn the whole total into "Needs a fix" rather than a sum.
    EXPECT_EQ(d.tab()->total()->text(), QStringLiteral("Needs a fix"));
    FixLeadBanner* fix = d.tab()->fixLead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fix->isVisible(); }, 10000));
    const QString first = d.tab()->parties().front().name;  // the order of the list
    // Two parties are held, so the lead names the first in list order and counts the other as "1
    // more"; Chidi is not counted.
    EXPECT_EQ(fix->text(), QStringLiteral("Needs a fix: the balance of ") + first + QStringLiteral(", and 1 more"));
    // Open, by the keyboard, shows that person's sheet.
    QPushButton* open = fix->actionButton();
    ASSERT_NE(open, nullptr);
    // Focus and Space press the button the way a keyboard user would, rather than by a click.
    open->setFocus(Qt::TabFocusReason);
    tavo::keyClick(open, Qt::Key_Space);
    BottomSheet* sheet = openSheet(d.page);
    ASSERT_NE(sheet, nullptr);
    // The sheet fills in after its own read, so the balance label is awaited before its text is
    // read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sheet->findChild<QLabel*>(QStringLiteral("partyBalance")) != nullptr; }, 10000));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("partyBalance"))->text(),
              QStringLiteral("Balance: Needs a fix"));
    auto* entry = sheet->findChild<FixLeadBanner*>(QStringLiteral("fixLead"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    // Only Ada has the Salt entry, so its date is checked only when she is the one named first;
    // Bola's held entry is Oil, whose date was not read.
    if (first == QLatin1String("Ada")) {
        EXPECT_EQ(entry->text(), QStringLiteral("Needs a fix: the debt entry of ") +
                                     QDateTime::fromMSecsSinceEpoch(salted).toString(QStringLiteral("d/M/yyyy")));
    }
    // The reminder is never sent with the held balance.
    QList<MethodCall> opened;
    // From here any launch request is recorded, so an empty list proves the reminder did not go
    // out.
    d.f.channels.setHandler(QStringLiteral("tavo/url_opener"), [&](const MethodCall& call, MethodReply reply) {
        opened.append(call);
        reply.success(true);
    });
    QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("sendReminder")), Qt::LeftButton);
    // A reminder would go out only after the store had read the items on credit: let it answer first.
    await(d.f.db->run([](Db&) {}));
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
}

// Shares the statement as a PDF in three ways: kept and shared, kept but refused by the share
// sheet, and refused because the folder cannot be made. Each way's toast is checked, and the
// shared file's table and closing text are read back.
TEST(DebtsScreen, TheStatementPdfIsKeptAndSharedAsAFileAndAFailureIsShown) {
    Debts d;
    const QString id = d.addCustomer(QStringLiteral("Blue Gate & Co."));
    // 1,250,000 kobo is ₦12,500 and the payment of 500,000 is ₦5,000, leaving ₦7,500; these are
    // the figures the table must hold.
    await(d.debts()->addDebt(kCustomer, id, 1'250'000, QStringLiteral("Rice on credit")));
    await(d.debts()->recordPayment(kCustomer, id, 500'000, QStringLiteral("cash"), std::nullopt));
    // The shop's bundle as shipped: the fonts of the documents beside the texts.
    MemoryAssetBundle bundle;
    // The PDF writer needs the document fonts, so both are copied from the source tree into an
    // in-memory bundle under assets/fonts/.
    for (const char* font : {"Roboto-Regular.ttf", "Roboto-Bold.ttf"}) {
        QFile file(QStringLiteral(TAVO_FONT_DIR "/") + QLatin1String(font));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << font;
        bundle.add(QStringLiteral("assets/fonts/") + QLatin1String(font), file.readAll());
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString documents = scratch.filePath(QStringLiteral("Documents"));
    // Runs of characters that are not letters or digits become one hyphen, so "Blue Gate & Co."
    // ends "Blue-Gate-Co-"; the trailing dot leaves a trailing hyphen, as PureRules also checks.
    const QString kept = QDir(documents).filePath(QStringLiteral("statement-Blue-Gate-Co-.pdf"));

    // How the share goes: kept and shared, the share sheet refusing (the file
    // stays kept), the file not writable (a plain file stands where the
    // documents folder should be).
    enum class Way { shared, sheetFails, writeFails };
    struct Case {
        Way way;
        QString toast;
    };
    const std::vector<Case> cases{{Way::shared, QStringLiteral("Saved to Documents/statement-Blue-Gate-Co-.pdf")},
                                  {Way::sheetFails, QStringLiteral("Could not share this.")},
                                  {Way::writeFails, QStringLiteral("The file could not be saved")}};
    // Each case starts with the kept file removed, so a file found later was written in that pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way));
        QFile::remove(kept);
        const QString notADir = scratch.filePath(QStringLiteral("plain-file"));
        // A plain file is created at this path, so the documents folder beneath it cannot be
        // created and the write fails.
        if (c.way == Way::writeFails) {
            QFile plain(notADir);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        // The providers are rebuilt each pass with the font bundle and a documents folder chosen
        // by the case, and the owner is logged in again on the new container.
        std::vector<Override> overrides =
            appOverrides(d.f.ctx, Tr::load(d.f.assets, QStringLiteral("en")), &bundle, &d.f.channels);
        overrides.push_back(documentsFolderProvider.overrideWithValue(
            c.way == Way::writeFails ? notADir + QStringLiteral("/Documents") : documents));
        d.state = std::make_unique<ProviderContainer>(std::move(overrides));
        d.state->notifier(sessionProvider).login(d.owner);
        QString method;
        QStringList paths, types;
        QByteArray bytes;
        // Besides recording the call, the handler reads the first shared path at once, so the test
        // checks the bytes that were actually handed over; it answers with an error only in the
        // refused case.
        d.f.channels.setHandler(QStringLiteral("tavo/share"), [&](const MethodCall& call, MethodReply reply) {
            method = call.method;
            paths = call.args.value(QStringLiteral("paths")).toStringList();
            types = call.args.value(QStringLiteral("mimeTypes")).toStringList();
            QFile file(paths.value(0));
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
            if (c.way == Way::sheetFails) reply.error(QStringLiteral("share_failed"));
            else reply.success();
        });
        d.openPage();
        ASSERT_TRUE(d.shows(1));
        enterOnCard(d.tab()->list(), 0);
        BottomSheet* sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        auto* row = sheet->findChild<ListRow*>(QStringLiteral("statementPdf"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->title(), QStringLiteral("Share statement as PDF"));
        QTest::mouseClick(row, Qt::LeftButton);
        if (c.way == Way::writeFails) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText(d.page) == c.toast; }, 10000));
            // A failed write must stop before sharing, so the share handler was never called.
            EXPECT_TRUE(method.isEmpty());  // nothing reached the share sheet
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !method.isEmpty(); }, 10000));
            EXPECT_EQ(method, QStringLiteral("shareFiles"));
            // The kept file is the one shared.
            EXPECT_EQ(paths, QStringList{kept});
            EXPECT_EQ(types, QStringList{QStringLiteral("application/pdf")});
            // The file read back holds the customer's entries and the closing balance.
            ASSERT_TRUE(bytes.startsWith("%PDF"));
            // Rows are date, note, amount and running balance: the debt raises the balance to
            // ₦12,500, and the payment shows as -₦5,000 and leaves ₦7,500.
            const QList<QStringList> table = pdfTable(bytes);
            EXPECT_TRUE(table.contains(QStringList{QStringLiteral("10/3/2026"), QStringLiteral("Rice on credit"),
                                                   QStringLiteral("₦12,500"), QStringLiteral("₦12,500")}));
            EXPECT_TRUE(table.contains(QStringList{QStringLiteral("10/3/2026"), QStringLiteral("Payment"),
                                                   QStringLiteral("-₦5,000"), QStringLiteral("₦7,500")}));
            // Glyphs are placed one by one: runs that touch on one line make one word.
            QString text;
            // Points into runs, which outlives the loop, so keeping the address of the previous
            // run is sound.
            const TextRun* last = nullptr;
            const QList<TextRun> runs = pdfTextRuns(bytes);
            for (const TextRun& r : runs) {
                // A run joins the previous one when both sit within 0.5 of the same baseline, the
                // gap from the previous run's end is under 0.15 of the font size, and the run does
                // not move left. At size 10, a gap of 1 joins and a gap of 2 starts a new word.
                const bool joins =
                    last && std::abs(last->y - r.y) < 0.5 && r.x - last->endX < 0.15 * r.size && r.x >= last->x;
                text += (joins ? QString() : QStringLiteral(" ")) + r.text;
                last = &r;
            }
            const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
            EXPECT_TRUE(words.contains(QStringLiteral("Mama")));
            // The statement's last two words must be the closing balance line.
            EXPECT_EQ(words.mid(words.size() - 2), (QStringList{QStringLiteral("Balance:"), QStringLiteral("₦7,500")}));
        }
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText(d.page) == c.toast; }, 10000));
        }
        // Even once the toast has appeared, this checks that it matches exactly, with no other
        // message shown after it.
        EXPECT_EQ(toastText(d.page), c.toast);
        // The row is disabled while the share runs and must be usable again afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row->isEnabled(); },
                                    10000));  // ready for another try  // ready for another try
        EXPECT_TRUE(sheet->isVisible());
        // Escape may delete the sheet, so a guarded pointer lets the wait see either a deleted or
        // a hidden sheet.
        QPointer<BottomSheet> open(sheet);
        tavo::keyClick(row, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 10000));
        // The page is popped, and a short wait lets it go before the next pass opens another.
        d.navigator.pop();
        QTest::qWait(20);
    }
}

// Builds the reminder link for several phone spellings. Each must be the fixed prefix, the
// normalised number, "?text=", and the exact percent-encoded message.
TEST(DebtsScreen, TheReminderLinkIsExactForEachPhone) {
    // The fixture is given this shop name, which the reminder message includes.
    Debts d(QStringLiteral("Café Ada"));
    const QString name = QStringLiteral("Chidi O'Neil");
    // The text has the naira sign, line breaks, an apostrophe and an é.
    const QString encodedText = QStringLiteral(
        "Good%20day%20Chidi%20O'Neil%2C%0A%0AThis%20is%20a%20friendly%20reminder%20from%20Caf%C3%A9%20Ada."
        "%20Your%20balance%20with%20us%20is%20%E2%82%A61%2C500.50.%0A%0APlease%20pay%20when%20you%20can."
        "%20Thank%20you%20for%20your%20custom!");
    // Phone as typed against the number expected in the link. A leading 0 becomes 234, a leading +
    // is dropped, "00803" keeps one 0 after the 234, and an empty phone gives an empty number.
    const struct {
        const char* phone;
        const char* number;
    } phones[] = {{"0803 123 4567", "2348031234567"},
                  {"+234 803 123 4567", "2348031234567"},
                  {"00803 123 4567", "23408031234567"},
                  {"", ""}};
    QStringList opened;
    d.f.channels.setHandler(QStringLiteral("tavo/url_opener"), [&](const MethodCall& call, MethodReply reply) {
        if (call.method == QLatin1String("launch")) opened << call.args.value(QStringLiteral("url")).toString();
        reply.success(true);
    });
    for (const auto& p : phones) {
        SCOPED_TRACE(p.phone);
        // The same name is reused each pass; the table is emptied at the end of the pass, so only
        // one card is ever shown.
        const QString id = d.addCustomer(name, QString::fromUtf8(p.phone));
        // 150050 kobo is the ₦1,500.50 that appears encoded in the expected text.
        await(d.debts()->addDebt(kCustomer, id, 150050));
        d.openPage();
        ASSERT_TRUE(d.shows(1));
        enterOnCard(d.tab()->list(), 0);
        BottomSheet* sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        // Counting launches before the click lets the wait see just this pass's link.
        const qsizetype before = opened.size();
        QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("sendReminder")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() > before; }, 10000));
        const QString link = opened.back();
        EXPECT_EQ(link, QStringLiteral("https://wa.me/") + QString::fromLatin1(p.number) + QStringLiteral("?text=") +
                            encodedText);
        // The decoded text is the reminder; the opener hands on exactly this link.
        const QString decoded = QUrl::fromPercentEncoding(link.mid(link.indexOf(u'=') + 1).toUtf8());
        EXPECT_EQ(decoded, reminderMessage(QStringLiteral("Café Ada"), name, {}, 150050));
        // Parsing in strict mode and encoding again must give back the same bytes, so the link
        // needs no further encoding.
        EXPECT_EQ(QUrl(link, QUrl::StrictMode).toEncoded(), link.toUtf8());
        sheet->answer();
        d.navigator.pop();
        // Entries are deleted before customers, leaving both tables empty for the next phone.
        await(d.f.db->run([](Db& db) {
            db.execute(QStringLiteral("DELETE FROM debt_entries"));
            db.execute(QStringLiteral("DELETE FROM customers"));
        }));
    }
}

// A debt entry of no sale past its bound is mended on its person's sheet: the
// owner's Fix asks, takes out exactly that entry, says what it did and gives
// the keyboard back to the page; the reminder then goes out. A manager sees
// no Fix and is told who can mend it.
TEST(DebtsScreen, ADebtEntryPastItsBoundIsFixedOnItsPersonsSheet) {
    // Runs once as a manager and once as the owner; only the owner may mend, and the manager's
    // pass must leave the table as it was.
    for (const bool owner : {false, true}) {
        SCOPED_TRACE(owner);
        Debts d;
        if (!owner) d.loginAs(QStringLiteral("Bisi"), Role::manager);
        const QString ada = d.addCustomer(QStringLiteral("Ada"));
        await(d.debts()->addDebt(kCustomer, ada, 250000, QStringLiteral("Rice")));
        await(d.debts()->addDebt(kCustomer, ada, 100, QStringLiteral("Salt")));
        // Only Salt is pushed past the bound; Rice stays a normal 250000 debt.
        d.f.exec(QStringLiteral("UPDATE debt_entries SET amount_kobo = 9223372036854775807 WHERE note = 'Salt'"));
        // Dumps every column of every entry in rowid order as a '|'-joined line, with NULL for
        // null cells, so any change to any column shows up in a comparison.
        const auto entries = [&] {
            return await(d.f.db->run([](Db& db) {
                QStringList out;
                for (const ResultRow& r : db.query(QStringLiteral("SELECT * FROM debt_entries ORDER BY rowid"))) {
                    QStringList cells;
                    for (int i = 0; i < r.size(); ++i) cells << r.at(i).toText().value_or(QStringLiteral("NULL"));
                    out << cells.join(u'|');
                }
                return out;
            }));
        };
        const QStringList before = entries();
        d.openPage();
        ASSERT_TRUE(d.shows(1));
        enterOnCard(d.tab()->list(), 0);
        BottomSheet* sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        FixLeadBanner* entry = nullptr;
        // The banner is looked up inside the wait, because the sheet adds it only after its read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (entry = sheet->findChild<FixLeadBanner*>(QStringLiteral("fixLead"))) && entry->isVisible(); },
            10000));
        QPushButton* mend = sheet->findChild<QPushButton*>(QStringLiteral("mendEntry"));
        if (!owner) {
            // The manager may have the button hidden or not created at all; either passes.
            EXPECT_TRUE(mend == nullptr || !mend->isVisible());
            EXPECT_TRUE(entry->text().endsWith(QStringLiteral("Only the owner can fix this.")))
                << entry->text().toStdString();
            sheet->answer();
            EXPECT_EQ(entries(), before);
            // The manager's pass ends here, after checking the table, without pressing anything.
            continue;
        }
        ASSERT_NE(mend, nullptr);
        QTest::mouseClick(mend, Qt::LeftButton);
        QuestionDialog* asked = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (asked = dialogNamed(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
        // Mending asks first; nothing changes until the confirm button is pressed.
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return toastText(d.page) == QStringLiteral("Fixed: the entry was taken out of the balance."); },
            10000));
        const QStringList after = entries();
        // Still two rows: the Salt entry is changed in place, not deleted, while Rice is
        // untouched.
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after[0], before[0]);  // Rice stands as it was
        EXPECT_NE(after[1], before[1]);
        const QStringList salt = after[1].split(u'|');
        EXPECT_TRUE(salt.contains(QStringLiteral("Salt")));
        // The rewritten row no longer holds the out-of-bound amount.
        EXPECT_FALSE(after[1].contains(QStringLiteral("9223372036854775807")));
        // After the dialog and sheet close, focus must return to the page or a widget inside it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return d.page->isAncestorOf(QApplication::focusWidget()) || d.page->hasFocus(); }, 10000));
        // The balance is a figure again: the reminder goes out.
        QStringList opened;
        d.f.channels.setHandler(QStringLiteral("tavo/url_opener"), [&](const MethodCall& call, MethodReply reply) {
            if (call.method == QLatin1String("launch")) opened << call.args.value(QStringLiteral("url")).toString();
            reply.success(true);
        });
        // With Salt out, Ada's balance is Rice's 250000 alone, shown as ₦2,500 in the reminder.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !d.tab()->parties().empty() && d.tab()->parties().front().balanceKobo == 250000; }, 10000));
        enterOnCard(d.tab()->list(), 0);
        sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("sendReminder")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
        EXPECT_TRUE(QUrl::fromPercentEncoding(opened.back().toUtf8()).contains(QString::fromUtf8("₦2,500")))
            << opened.back().toStdString();
        sheet->answer();
    }
}

// The entries a customer's balance can be held by that no sale page mends:
// a payment's entry (its cash goes with it) and an entry whose sale the store
// does not have (it came in before its sale). Each is named on the sheet, its
// Fix takes it out, and the reminder goes out with the balance that is left.
TEST(DebtsScreen, EveryHeldEntryOfASheetIsMendedThereAndTheReminderGoesOut) {
    // Twice the amount bound, so each held entry is surely out of bounds while still fitting in 64
    // bits.
    const std::int64_t past = bounds::kAmountKobo * 2;
    struct Case {
        const char* name;
        const char* held;  // how the held entry is made, on the customer's entries
        // How many live payments rows the mend must leave behind.
        std::int64_t paymentsLeft;
    };
    // The first case puts both the payment's entry and its payments row past the bound, so mending
    // takes the cash row out too and leaves 0. The second case points Salt at a sale id the store
    // does not have, and the one payment stays.
    const Case cases[] = {
        {"a payment's entry",
         "UPDATE debt_entries SET amount_kobo = -?1 WHERE note = 'Payment';"
         " UPDATE payments SET amount_kobo = ?1 WHERE kind = 'debt_payment'",
         0},
        {"an entry of a sale not here",
         "UPDATE debt_entries SET amount_kobo = ?1, sale_id = 'not-here' WHERE note = 'Salt'", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Debts d;
        const QString ada = d.addCustomer(QStringLiteral("Ada"), QStringLiteral("08031234567"));
        await(d.debts()->addDebt(kCustomer, ada, 250000, QStringLiteral("Rice")));
        await(d.debts()->addDebt(kCustomer, ada, 100, QStringLiteral("Salt")));
        await(d.debts()->recordPayment(kCustomer, ada, 100, QStringLiteral("cash"), std::nullopt));
        // The case's SQL is split on ';' into separate statements, each run with the out-of-bound
        // amount bound to ?1.
        for (const QString& sql : QString::fromLatin1(c.held).split(u';')) d.f.exec(sql.trimmed(), {past});
        d.openPage();
        ASSERT_TRUE(d.shows(1));
        enterOnCard(d.tab()->list(), 0);
        BottomSheet* sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        auto* balance = sheet->findChild<QLabel*>(QStringLiteral("partyBalance"));
        ASSERT_NE(balance, nullptr);
        EXPECT_TRUE(balance->text().endsWith(QStringLiteral("Needs a fix")));
        // A held balance is drawn in the error colour, so the label's style sheet must carry that
        // colour's name.
        EXPECT_TRUE(balance->styleSheet().contains(QColor(theme::kError).name()))
            << balance->styleSheet().toStdString();
        QPushButton* mend = nullptr;
        // Waits for a mend button that is both present and visible, because the sheet adds it
        // after its read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (mend = visibleChild<QPushButton>(sheet, QStringLiteral("mendEntry"))); }, 10000));
        QTest::mouseClick(mend, Qt::LeftButton);
        QuestionDialog* asked = dialogNamed(QStringLiteral("confirmDialog"));
        ASSERT_NE(asked, nullptr);
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return toastText(d.page) == QStringLiteral("Fixed: the entry was taken out of the balance."); },
            10000));
        // No live entry may remain past the bound once the mend is done.
        EXPECT_EQ(d.number(QStringLiteral(
                               "SELECT count(*) AS n FROM debt_entries WHERE deleted = 0 AND abs(amount_kobo) > ?1"),
                           {bounds::kAmountKobo}),
                  0);
        EXPECT_EQ(d.number(QStringLiteral("SELECT count(*) AS n FROM payments WHERE deleted = 0")), c.paymentsLeft);

        // The list reads again by itself, and the reminder goes out with a figure.
        QStringList opened;
        d.f.channels.setHandler(QStringLiteral("tavo/url_opener"), [&](const MethodCall& call, MethodReply reply) {
            if (call.method == QLatin1String("launch")) opened << call.args.value(QStringLiteral("url")).toString();
            reply.success(true);
        });
        // The list reloads by itself after the mend; the test waits until the balance is back
        // within the total bound.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !d.tab()->parties().empty() && withinBound(Bound::total, d.tab()->parties().front().balanceKobo);
            },
            10000));
        enterOnCard(d.tab()->list(), 0);
        sheet = openSheet(d.page);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("sendReminder")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
        // The reminder must carry a figure, not the held wording.
        EXPECT_FALSE(QUrl::fromPercentEncoding(opened.back().toUtf8()).contains(QStringLiteral("Needs a fix")));
        sheet->answer();
    }
}

// For each of five languages and three stored category words, the lead text must use the
// translated category label in parentheses and must not contain the stored word itself.
TEST(DebtsScreen, AnExpenseThatNeedsAFixIsNamedInTheShopsLanguage) {
    // The lead names an expense by its category as the expenses page shows it,
    // never by the word the store keeps ("transport"), and as a name of its
    // own: never a capitalised chip word inside the sentence ("the Transport
    // expense", "kashe kuɗin Kuɗin mota").
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    const std::int64_t at = QDateTime(QDate(2026, 12, 17), QTime(9, 0)).toMSecsSinceEpoch();
    for (const char* code : {"en", "yo", "ha", "ig", "pcm"}) {
        SCOPED_TRACE(code);
        const Tr tr = Tr::load(assets, QString::fromLatin1(code));
        for (const char* word : {"transport", "rent", "salary"}) {
            // An expense lead with a count of 1, so the text names one expense with no "more".
            const FixLeads leads{FixLead{FixLead::Kind::expense, QStringLiteral("e1"), QString::fromLatin1(word), at},
                                 1};
            // Checked against the label the expenses page shows, so the two pages name a category
            // the same way.
            const QString text = fixLeadText(leads, tr);
            EXPECT_TRUE(text.contains(expenseCategoryLabel(tr, QString::fromLatin1(word)))) << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(word))) << text.toStdString();
            EXPECT_TRUE(text.contains(u'(' + expenseCategoryLabel(tr, QString::fromLatin1(word)) + u')'))
                << text.toStdString();
        }
    }
}

TEST(DebtsScreen, PureRules) {
    // Non-digits are dropped and a leading 0 becomes 234, giving 2348031234567. A number without a
    // leading 0 keeps its digits as they are, as the next line shows.
    EXPECT_EQ(reminderNumber(QStringLiteral("(0803) 123-4567")), QStringLiteral("2348031234567"));
    EXPECT_EQ(reminderNumber(QStringLiteral("803 123 4567")), QStringLiteral("8031234567"));
    // Spaces and " & " collapse into single hyphens; with no trailing punctuation, no trailing
    // hyphen is added.
    EXPECT_EQ(statementFileName(QStringLiteral("Corner Shop & Co")), QStringLiteral("statement-Corner-Shop-Co.pdf"));
    EXPECT_EQ(statementFileName(QStringLiteral("Ada Ltd.")), QStringLiteral("statement-Ada-Ltd-.pdf"));
}

// A sales user gets only the not-allowed notice; the tabs and the add button stay hidden.
TEST(DebtsScreen, WithoutPermissionOnlyANotice) {
    Debts d;
    d.loginAs(QStringLiteral("Musa"), Role::sales);
    // Opened directly rather than through openPage, which would wait on the customers list that
    // this user never sees.
    d.page = d.open(new DebtsScreen(*d.state, 0));
    auto* notice = visibleChild<QLabel>(d.page, QStringLiteral("notAllowed"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(d.page->tabs()->isVisible());
    EXPECT_FALSE(d.page->addButton()->isVisible());
}

}  // namespace
}  // namespace tavo
