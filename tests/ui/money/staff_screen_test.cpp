/*
 * Checks the staff page and the report page for one user. The staff page has two tabs: a list of
 * users, each with a context menu, and a log of activity. The Staff fixture opens the page on a
 * chosen tab and waits for its users. It also finds rows by name, waits for the staff menu, and
 * reads users back through the setup service. Report extends it to write closed stock counts for
 * one product. Tests seed rows by SQL or through the services and read the card models behind the
 * lists. They also call the pure text helpers activityDetail and activityTitle directly, with
 * loaded translations, to check the wording in several languages.
 */
#include "ui/money/staff_screen.h"

#include "money_fixture.h"
#include "ui/money/expenses_screen.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/floating_button.h"
#include "ui/kit/tab_pane.h"
#include "ui/kit/widgets.h"

#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

struct Staff : MoneyShop {
    StaffScreen* page = nullptr;
    // Waits for a non-empty user list, the sign that the page's first read has finished.
    StaffScreen* openPage(int tab = 0) {
        page = open(new StaffScreen(*state, tab));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->users().empty(); }, 10000));
        return page;
    }
    // Finds a user's row by card title; indexOf gives −1 when the name is absent, which callers
    // assert against.
    int rowOf(const QString& name) const {
        const QStringList titles = cardTitles(page->staffList());
        return static_cast<int>(titles.indexOf(name));
    }
    // The wait's outcome is dropped: callers get the pointer it last found, possibly null, and
    // assert on it.
    QMenu* menu() {
        QMenu* found = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (found = page->findChild<QMenu*>(QStringLiteral("staffMenu"))) && found->isVisible(); },
            10000);
        return found;
    }
    // Reads all users through the setup service and returns the first whose name matches exactly.
    std::optional<User> userNamed(const QString& name) {
        for (const User& u : await(setup()->users()))
            if (u.name == name) return u;
        return std::nullopt;
    }
};

TEST(StaffScreen, TheOwnerHasNoMenuButOpensTheReport) {
    Staff s;
    s.openPage();
    // The fixture's owner is listed as Nkechi.
    const int row = s.rowOf(QStringLiteral("Nkechi"));
    ASSERT_GE(row, 0);
    const CardItem& owner = s.page->staffList()->cards()->item(row);
    // The owner's card carries no menu, so Shift+F10 on it must open nothing.
    EXPECT_FALSE(owner.menu);
    EXPECT_EQ(owner.subtitle, QStringLiteral("Owner"));
    // Enter on the owner's card opens the report; the test later checks the report is for the
    // owner's id.
    enterOnCard(s.page->staffList(), row);
    press(Qt::Key_F10, Qt::ShiftModifier);  // no menu for the owner
    // A short fixed wait, since the absence of a menu cannot be polled for.
    QTest::qWait(20);
    EXPECT_EQ(s.page->findChild<QMenu*>(QStringLiteral("staffMenu")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<StaffReportScreen*>(s.navigator.top()) != nullptr; }, 10000));
    EXPECT_EQ(qobject_cast<StaffReportScreen*>(s.navigator.top())->user().id, s.owner.id);
}

TEST(StaffScreen, ASwitchedOffUserIsGreyAndCanBeSwitchedOn) {
    Staff s;
    const QString musa = await(s.setup()->addUser(QStringLiteral("Musa"), QStringLiteral("1111"), Role::sales));
    // Switched off before the page opens, so the first read already shows the grey card.
    await(s.setup()->setUserActive(musa, false));
    s.openPage();
    const int row = s.rowOf(QStringLiteral("Musa"));
    ASSERT_GE(row, 0);
    CardItem card = s.page->staffList()->cards()->item(row);
    EXPECT_EQ(card.titleColor, theme::kMutedText);
    EXPECT_EQ(card.subtitle, QStringLiteral("Sales · switched off"));
    EXPECT_TRUE(card.menu);
    // The list takes focus and Musa's row becomes current, so Shift+F10 opens the menu for that
    // row.
    s.page->staffList()->setFocus();
    s.page->staffList()->setCurrentIndex(s.page->staffList()->cards()->index(row));
    press(Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = s.menu();
    ASSERT_NE(menu, nullptr);
    QAction* on = menu->findChild<QAction*>(QStringLiteral("switchOn"));
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->text(), QStringLiteral("Switch on"));
    on->trigger();
    // The menu is closed by hand after trigger so it does not stay open over the following checks.
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // rowOf is looked up again on each poll, so the check still finds Musa if the row
            // moves after the reload.
            return s.page->staffList()->cards()->item(s.rowOf(QStringLiteral("Musa"))).titleColor == theme::kDarkText;
        },
        10000));
    EXPECT_TRUE(s.userNamed(QStringLiteral("Musa"))->active);
}

TEST(StaffScreen, AddStaffStoresTheNameTrimmedAndLogsItAsTyped) {
    Staff s;
    s.openPage();
    // Ctrl+N opens the add-staff dialog with the name field focused; the name is typed with two
    // leading spaces.
    press(Qt::Key_N, Qt::ControlModifier);
    QuestionDialog* dialog = dialogNamed(QStringLiteral("addStaffDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("save"));
    typeKeys(QStringLiteral("  Ada"));
    press(Qt::Key_Tab);
    auto* pin = dialog->findChild<QWidget*>(QStringLiteral("pin"))->findChild<QLineEdit*>();
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    // Letters are dropped and input stops at four digits, leaving 4321.
    typeKeys(QStringLiteral("4a3b21"));  // letters cannot go in; at most four digits
    EXPECT_EQ(pin->text(), QStringLiteral("4321"));
    // Backspace leaves three digits, too few to save; the next digit makes four again.
    press(Qt::Key_Backspace);
    EXPECT_FALSE(save->isEnabled());
    typeKeys(QStringLiteral("1"));
    EXPECT_TRUE(save->isEnabled());
    press(Qt::Key_Tab);
    // Right moves the role choice from its first option to manager, whose description is then
    // shown.
    press(Qt::Key_Right);  // the role: manager
    // What a manager may do, and may not: change prices.
    EXPECT_TRUE(showsText(dialog, QStringLiteral("Can sell and see all sales, receive, count and send stock, record "
                                                 "expenses and debts, and see reports. Cannot change prices.")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.rowOf(QStringLiteral("Ada")) >= 0; }, 10000));
    const std::optional<User> ada = s.userNamed(QStringLiteral("Ada"));
    ASSERT_TRUE(ada.has_value());
    // The role is stored by its key, not by its label.
    EXPECT_EQ(ada->role, QStringLiteral("manager"));
    EXPECT_EQ(await(s.setup()->checkPin(ada->id, QStringLiteral("4321")))->id, ada->id);
    const std::vector<ActivityEntry> log = await(s.staff()->activity());
    // The newest log entry is the add_staff one this dialog wrote.
    EXPECT_EQ(log.front().row.action, QStringLiteral("add_staff"));
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    // The English detail shows the name without the typed leading spaces and the role by its
    // label.
    EXPECT_EQ(activityDetail(Tr::load(assets, QStringLiteral("en")), log.front()), QStringLiteral("Ada (Manager)"));
}

TEST(StaffScreen, APinResetSavesOnlyFourDigits) {
    Staff s;
    const QString musa = await(s.setup()->addUser(QStringLiteral("Musa"), QStringLiteral("1111"), Role::sales));
    s.openPage();
    // Runs once dismissing the dialog and once saving, checking each outcome against the same PIN
    // and toast.
    for (const bool dismiss : {true, false}) {
        SCOPED_TRACE(dismiss);
        // openMenu is called directly with Musa's row instead of going through a key press.
        s.page->openMenu(s.rowOf(QStringLiteral("Musa")));
        QMenu* menu = s.menu();
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(QStringLiteral("resetPin"))->trigger();
        menu->close();
        QuestionDialog* dialog = dialogNamed(QStringLiteral("newPinDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("save"));
        typeKeys(QStringLiteral("987"));
        EXPECT_FALSE(save->isEnabled());
        // With three digits Save is disabled and Return leaves the dialog open.
        press(Qt::Key_Return);  // three digits: nothing
        EXPECT_TRUE(dialog->isVisible());
        // Snapshot of the tick value, so the wait below knows the dialog's outcome has been
        // handled either way.
        const std::int64_t tick = s.state->read(tickProvider);
        if (dismiss) {
            // Typed digits are work: Escape asks, and only Discard drops them.
            press(Qt::Key_Escape);
            ASSERT_TRUE(answerLeave(true));
        } else {
            typeKeys(QStringLiteral("6"));
            press(Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.state->read(tickProvider) > tick; }, 10000));
        // 9876 only works when the dialog was saved; Musa's old PIN stays after a dismiss.
        EXPECT_EQ(await(s.setup()->checkPin(musa, QStringLiteral("9876"))).has_value(), !dismiss);
        // The toast appears only after a save.
        EXPECT_EQ(toastText(s.page) == QStringLiteral("The new PIN is saved."), !dismiss);
    }
}

TEST(StaffScreen, ActivityRowsShowWhoWhenAndWhichDevice) {
    Staff s;
    const struct {
        const char* action;
        const char* user;
        const char* device;
    } rows[] = {{"expense", "owner", "abcdef12"}, {"mystery", "gone-user", "xy"}};
    // The first activity row is stamped at this time; each following row is one minute (60,000 ms)
    // later.
    std::int64_t at = lagos(2026, 3, 3, 9, 5);
    // The expense the first row names: the page says it from this row.
    const QString expense = newId();
    s.f.exec(
        QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo)"
                       " VALUES (?,?,?,'abcdef12',?,'rent',50000)"),
        {expense, at, at, s.owner.id});
    // "owner" maps to the fixture owner's id; any other user value is written as it stands, so it
    // matches no user.
    for (const auto& r : rows) {
        s.f.exec(
            QStringLiteral("INSERT INTO activity_log (id, created_at, updated_at, device_id, user_id, action, entity,"
                           " entity_id, detail) VALUES (?,?,?,?,?,?,?,?,?)"),
            {newId(), at, at, QString::fromLatin1(r.device),
             QString::fromLatin1(r.user) == QLatin1String("owner") ? s.owner.id : QString::fromLatin1(r.user),
             QString::fromLatin1(r.action), QString::fromLatin1(r.action), expense, QStringLiteral("rent ₦500")});
        at += 60'000;
    }
    // Opens straight on the activity tab.
    s.openPage(1);
    ASSERT_EQ(s.page->tabs()->currentIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->activityList()->cards()->rowCount() >= 2; }, 10000));
    // Newest first; an unknown action shows its key, an unknown user "?".
    const auto& items = s.page->activityList()->cards()->items();
    const auto find = [&](const QString& title) {
        for (const CardItem& c : items)
            if (c.title == title) return c.subtitle;
        return QStringLiteral("(none)");
    };
    // The known expense takes its wording from the expense row; the device id abcdef12 shows as
    // abcd.
    EXPECT_EQ(find(QString::fromUtf8("Expense  Rent ₦500")), QStringLiteral("Nkechi · 3/3 09:05 · device abcd"));
    // The unknown action shows its act_ key and the detail as stored; the unknown user shows as
    // "?" and the short device id xy in full.
    EXPECT_EQ(find(QString::fromUtf8("act_mystery  rent ₦500")), QStringLiteral("? · 3/3 09:06 · device xy"));
}

TEST(StaffScreen, TheWordsOfAnActivityDetailAreInTheShopsLanguage) {
    // The page says each entry's facts (read from the rows of what it names)
    // in the shop's language, every figure through the formatter; the stored
    // detail text only shows where there are no facts.
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    const Tr en = Tr::load(assets, QStringLiteral("en"));
    const Tr yo = Tr::load(assets, QStringLiteral("yo"));
    // Builds one entry with a stored detail of "999 items"; fill then adds the facts the case
    // gives.
    const auto entry = [](const char* action, const char* entity, auto&& fill) {
        ActivityEntry e;
        e.row.action = QString::fromLatin1(action);
        e.row.entity = QString::fromLatin1(entity);
        // A wrong stored detail, so any case whose facts exist must not echo it.
        e.row.detail = QStringLiteral("999 items");  // what the detail says never counts where there are facts
        fill(e);
        return e;
    };
    // Sets only the count of an entry.
    const auto count = [](std::int64_t n) { return [n](ActivityEntry& e) { e.count = n; }; };
    // Adds no facts, so the stored detail should show.
    const auto none = [](ActivityEntry&) {};
    const struct {
        ActivityEntry entry;
        const char* english;
        const char* yoruba;
    } cases[] = {
        {entry("stock_count", "stock_count", count(8)), "8 items", "ọjà 8"},
        {entry("stock_count", "stock_count", count(1)), "1 item", "ọjà 1"},
        {entry("transfer_out", "transfer", count(2)), "2 items", "ọjà 2"},
        {entry("receive", "receipt", count(3)), "3 lines", "ìlà 3"},
        {entry("stock_count", "serial_count", count(2)), "2 missing", "2 ló sọnù"},
        // What a transfer lacked: item by item with its unit, never one sum
        // over pieces and kilograms; many items, the lines short.
        {entry("transfer_in", "transfer",
               [](ActivityEntry& e) {
                   // Missing quantities are in thousandths: 2500 shows as 2.5 kg and 3000 as 3
                   // piece.
                   e.count = 2;
                   e.missing = {{QStringLiteral("Rice"), QStringLiteral("kg"), 2500},
                                {QStringLiteral("Coca-Cola"), QStringLiteral("piece"), 3000}};
               }),
         "Rice 2.5 kg, Coca-Cola 3 piece missing", "Rice 2.5 kg, Coca-Cola 3 piece ló sọnù"},
        {entry("transfer_in", "transfer",
               [](ActivityEntry& e) {
                   e.count = 1;
                   // kHeldFigure in a quantity shows the needs-a-fix words in place of a number.
                   e.missing = {{QStringLiteral("Rice"), QStringLiteral("kg"), kHeldFigure}};
               }),
         "Rice: Needs a fix missing", "Rice: Ó nílò àtúnṣe ló sọnù"},
        {entry("transfer_in", "transfer",
               [](ActivityEntry& e) {
                   // With four lines short the detail becomes a one-line summary, not a list of
                   // items.
                   e.count = 4;
                   for (const char* name : {"Rice", "Beans", "Garri", "Oil"})
                       e.missing.push_back({QString::fromLatin1(name), QStringLiteral("kg"), 1000});
               }),
         "4 lines arrived short.", "Ìlà 4 kò pé nígbà tí ó dé."},
        {entry("transfer_in", "transfer", count(0)), "0 missing", "0 ló sọnù"},
        {entry("shift_close", "shift",
               [](ActivityEntry& e) {
                   e.expectedKobo = 500000;
                   e.countedKobo = 450000;
               }),
         "Expected ₦5,000, counted ₦4,500", "A retí ₦5,000, a kà ₦4,500"},
        {entry("shift_close", "shift",
               [](ActivityEntry& e) {
                   // A held expected figure shows the needs-a-fix words beside a normal counted
                   // figure; this case has no Yoruba line and skips that check.
                   e.expectedKobo = kHeldFigure;
                   e.countedKobo = 450000;
               }),
         "Expected Needs a fix, counted ₦4,500", nullptr},
        {entry("expense", "expense",
               [](ActivityEntry& e) {
                   e.category = QStringLiteral("transport");
                   e.amountKobo = 200000;
               }),
         "Transport ₦2,000", "Owó ọkọ̀ ₦2,000"},
        {entry("expense", "expense",
               [](ActivityEntry& e) {
                   // The category fuel has no label in either language, so it is shown as stored.
                   e.category = QStringLiteral("fuel");
                   e.amountKobo = 70000;
               }),
         "fuel ₦700", "fuel ₦700"},
        {entry("price_change", "product", [](ActivityEntry& e) { e.priceKobo = 150000; }),
         "Price at this location: ₦1,500", "Iye owó ní ibí yìí: ₦1,500"},
        {entry("price_change", "product", [](ActivityEntry& e) { e.priceCleared = true; }),
         "Price at this location removed", "A yọ iye owó ibí yìí kúrò"},
        {entry("add_staff", "user",
               [](ActivityEntry& e) {
                   // Brackets in the name are kept; the role key is shown by its label in the
                   // shop's language.
                   e.staffName = QStringLiteral("Ada (Bisi)");
                   e.staffRole = QStringLiteral("sales");
               }),
         "Ada (Bisi) (Sales)", "Ada (Bisi) (Olùtajà)"},
        // No facts (names and figures only, or the rows are not in this store): as stored.
        {entry("price_change", "product", none), "999 items", "999 items"},
        {entry("expense", "expense", none), "999 items", "999 items"},
        {entry("receive", "receipt", none), "999 items", "999 items"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(activityDetail(en, c.entry), QString::fromUtf8(c.english)) << c.english;
        // Cases with a null Yoruba line are checked in English only.
        if (c.yoruba) EXPECT_EQ(activityDetail(yo, c.entry), QString::fromUtf8(c.yoruba)) << c.english;
    }
    // A held figure in Yoruba is the Yoruba words, never a number.
    EXPECT_EQ(activityDetail(yo, cases[6].entry),
              yo("act_detail_missing_qty", {{QStringLiteral("qty"), QStringLiteral("Rice: ") + yo("needs_fix")}}));
}

TEST(StaffScreen, AFixOfFiguresIsNamedInTheShopsLanguage) {
    // An expense stored past its bound is taken out by its Fix; the activity
    // list says so in the shop's words and names what was mended, never a
    // key or an English count of rows.
    Staff s;
    const QString expense = newId();
    const std::int64_t at = lagos(2026, 3, 3, 9, 5);
    s.f.exec(
        QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo)"
                       " VALUES (?,?,?,'abcdef12',?,'transport',?)"),
        {expense, at, at, s.owner.id, std::numeric_limits<std::int64_t>::max()});
    ASSERT_TRUE(await(s.sales()->mendExpense(expense)));
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    const std::vector<ActivityEntry> entries = await(s.staff()->activity());
    // The mend writes an activity entry with the action "mend"; the loop below checks its title in
    // each language.
    const auto mend = std::find_if(entries.begin(), entries.end(),
                                   [](const ActivityEntry& e) { return e.row.action == QLatin1String("mend"); });
    ASSERT_NE(mend, entries.end());
    // In each language the title is the mend label, two spaces, then the category's label.
    for (const char* code : {"en", "yo", "ha", "ig", "pcm"}) {
        const Tr tr = Tr::load(assets, QString::fromLatin1(code));
        EXPECT_EQ(activityTitle(tr, *mend),
                  tr("act_mend") + QStringLiteral("  ") + expenseCategoryLabel(tr, QStringLiteral("transport")))
            << code;
        // Checks the key has a translation, not a fallback to the raw key.
        EXPECT_FALSE(tr("act_mend").startsWith(QLatin1String("act_"))) << code;
    }
    // The page shows the same line.
    s.openPage(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->activityList()->cards()->rowCount() >= 1; }, 10000));
    QStringList titles;
    for (const CardItem& c : s.page->activityList()->cards()->items()) titles << c.title;
    // The English title shows the mend label with the category's label.
    EXPECT_TRUE(titles.contains(QStringLiteral("Figures fixed  Transport"))) << titles.join(u'|').toStdString();
}

// ---------------------------------------------------------------------------

struct Report : Staff {
    // The product each count line is written for; tests set it before calling addCount.
    QString product;
    void addCount(std::int64_t closedAt, std::int64_t expected, std::int64_t counted) {
        const QString id = newId();
        // Each count is closed at closedAt, with its period starting one day (86,400,000 ms)
        // earlier.
        f.exec(QStringLiteral("INSERT INTO stock_counts (id, created_at, updated_at, device_id, user_id, location_id,"
                              " status, closed_at, period_from) VALUES (?,?,?,'d',?,?,'closed',?,?)"),
               {id, closedAt, closedAt, owner.id, f.ctx->locationId, closedAt, closedAt - 86'400'000});
        // One line per count, with a cost of 100,000 kobo and expected and counted figures in
        // thousandths.
        f.exec(QStringLiteral(
                   "INSERT INTO stock_count_lines (id, created_at, updated_at, device_id, user_id, count_id,"
                   " product_id, expected_milli, counted_milli, cost_kobo) VALUES (?,?,?,'d','u',?,?,?,?,100000)"),
               {newId(), closedAt, closedAt, id, product, expected, counted});
    }
};

TEST(StaffReportScreen, FiguresOfTheWeekAndCountsOfThirtyDays) {
    Report r;
    r.product = newId();
    r.f.exec(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type)"
                            " VALUES (?,1,1,'d','u','Rice','measure')"),
             {r.product});
    // Musa was on a shift all along and only took a debt payment in cash.
    const std::int64_t now = r.f.nowMs;
    // Musa's shift is started at an earlier time, then the clock is restored for the rows that
    // follow.
    r.f.nowMs = lagos(2026, 1, 1);
    const User musa = r.loginAs(QStringLiteral("Musa"), Role::sales);
    await(r.staff()->startShift(0));
    r.f.nowMs = now;
    const QString ada = await(r.debts()->addCustomer(QStringLiteral("Ada"), QString(), 0, 500000));
    // A cash debt payment taken while Musa is signed in, attached to no shift.
    await(r.debts()->recordPayment(kCustomer, ada, 200000, QStringLiteral("cash"), std::nullopt));
    // The owner signs back in, so the report is read by the owner.
    r.state->notifier(sessionProvider).login(r.owner);

    r.addCount(lagos(2026, 2, 9, 18, 0), 10'000, 7'500);   // 29 days back: in
    r.addCount(lagos(2026, 2, 8, 18, 0), 10'000, 1'000);   // 30 days back: out
    r.addCount(lagos(2026, 3, 5, 18, 0), 10'000, 10'000);  // nothing missing: not listed

    auto* page = r.open(new StaffReportScreen(*r.state, musa));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QLabel>(page, QStringLiteral("number_of_sales")); }, 10000));
    EXPECT_EQ(r.navigator.top()->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Musa"));
    // All four money figures read ₦0 for Musa, the cash debt payment included.
    for (const char* money : {"sales_total", "discounts_given", "refunds", "cash_taken"})
        EXPECT_EQ(page->findChild<MoneyText*>(QString::fromLatin1(money))->text(), QString::fromUtf8("₦0")) << money;
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("number_of_sales"))->text(), QStringLiteral("0"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("expenses"))->text(), QString::fromUtf8("₦0"));
    const QList<QLabel*> titles = page->findChildren<QLabel*>(QStringLiteral("missingTitle"));
    ASSERT_EQ(titles.size(), 1);
    // The count 29 days back is short by 10,000 − 7,500 = 2,500 thousandths, that is 2.5 units; at
    // 100,000 kobo each that is 250,000 kobo, ₦2,500.
    EXPECT_EQ(titles[0]->text(), QString::fromUtf8("1 missing, worth ₦2,500"));
    // The line names the product with its shortfall as a negative quantity.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("missingLines"))->text(), QStringLiteral("Rice -2.5"));
}

// A held figure of a user's week names that user's row behind it (not an
// older one of someone else), in red, and its Open leads to the row: an
// expense to the expenses page, chosen there with its Fix.
TEST(StaffReportScreen, AHeldFigureNamesTheUsersRowAndLeadsToIt) {
    Report r;
    // Musa is made a manager, then the owner signs back in to read the report.
    const User musa = r.loginAs(QStringLiteral("Musa"), Role::manager);
    r.state->notifier(sessionProvider).login(r.owner);
    // Writes a transport expense at the largest 64-bit amount by the given user at the given time,
    // and returns its id.
    const auto heldExpense = [&](const User& by, std::int64_t at) {
        const QString id = newId();
        r.f.exec(QStringLiteral(
                     "INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo)"
                     " VALUES (?,?,?,'abcdef12',?,'transport',?)"),
                 {id, at, at, by.id, std::numeric_limits<std::int64_t>::max()});
        return id;
    };
    // An older held expense by the owner, which Musa's report must not name.
    heldExpense(r.owner, lagos(2026, 3, 8, 9, 0));  // older, and the owner's
    const std::int64_t at = lagos(2026, 3, 9, 10, 30);
    const QString musas = heldExpense(musa, at);

    auto* page = r.open(new StaffReportScreen(*r.state, musa));
    FixLeadBanner* lead = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (lead = visibleChild<FixLeadBanner>(page, QStringLiteral("fixLead"))); }, 10000));
    // The lead names Musa's expense by its own time, formatted as d/M/yyyy HH:mm, with its
    // category label.
    EXPECT_EQ(lead->text(), QStringLiteral("Needs a fix: the expense of ") +
                                QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("d/M/yyyy HH:mm")) +
                                QStringLiteral(" (Transport)"));
    auto* expenses = page->findChild<MoneyText*>(QStringLiteral("expenses"));
    ASSERT_NE(expenses, nullptr);
    EXPECT_EQ(expenses->text(), QStringLiteral("Needs a fix"));
    // The held figure is drawn in the theme's error colour, found in its style sheet as a
    // #AARRGGBB name.
    EXPECT_TRUE(expenses->styleSheet().contains(QColor::fromRgba(theme::kError).name(QColor::HexArgb)));

    QTest::mouseClick(lead->actionButton(), Qt::LeftButton);
    ExpensesScreen* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = qobject_cast<ExpensesScreen*>(r.navigator.top())); }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<QPushButton>(shown, QStringLiteral("mendExpense")); }, 10000));
    // The expenses page opens with Musa's expense current, read from the list's data role.
    EXPECT_EQ(shown->list()->currentIndex().data(CardListModel::DataRole).toString(), musas);

    // Nothing held: no lead.
    r.navigator.pop();
    r.navigator.pop();
    // A user with no rows at all, so the report has nothing held and shows the nothing-missing
    // banner.
    const User idle = r.loginAs(QStringLiteral("Idle"), Role::sales);
    r.state->notifier(sessionProvider).login(r.owner);
    auto* quiet = r.open(new StaffReportScreen(*r.state, idle));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<InfoBanner>(quiet, QStringLiteral("nothingMissing")); }, 10000));
    EXPECT_EQ(visibleChild<FixLeadBanner>(quiet, QStringLiteral("fixLead")), nullptr);
}

TEST(StaffReportScreen, AnIdleUserSeesNothingMissing) {
    Report r;
    const User idle = r.loginAs(QStringLiteral("Idle"), Role::sales);
    r.state->notifier(sessionProvider).login(r.owner);
    auto* page = r.open(new StaffReportScreen(*r.state, idle));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return visibleChild<InfoBanner>(page, QStringLiteral("nothingMissing")); }, 10000));
    // With no sales, the sales total is 0.
    EXPECT_EQ(page->findChild<MoneyText*>(QStringLiteral("sales_total"))->amount(), 0);
}

}  // namespace
}  // namespace tavo
