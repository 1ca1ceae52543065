// Serial search and the phone count by scanner.
#include "ui/keys.h"
#include "ui/stock/imei_screen.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/key_stream.h"

#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>

namespace tavo {
namespace {

using namespace testing_support;

struct SerialFixture : StockFixture {
    // Adds one serial-measured item with the given serials and waits for addItem's result.
    QString addPhones(const QStringList& serials) {
        ItemInput in;
        in.name = QStringLiteral("Tecno Spark");
        in.measureType = MeasureType::serial;
        in.serials = serials;
        return await(items->addItem(in));
    }
};

TEST(ImeiSearch, SearchesFromFourCharacters) {
    SerialFixture f;
    f.addPhones({QStringLiteral("ABCD1234"), QStringLiteral("XYZ91234")});
    auto* screen = f.open(new ImeiSearchScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("imeiField"))->lineEdit();
    EXPECT_TRUE(field->hasFocus());
    // Three characters start no search, and nothing is shown after 100 ms.
    tavo::keyClicks(field, QStringLiteral("234"));
    QTest::qWait(100);
    EXPECT_EQ(screen->shownCount(), 0);
    tavo::keyClicks(field, QStringLiteral("1"));  // "2341" ends nothing
    QTest::qWait(100);
    field->clear();
    // The lowercase "d1234" finds only ABCD1234. XYZ91234 also ends in 1234, but without the D
    // before it, so exactly one result shows.
    tavo::keyClicks(field, QStringLiteral("d1234"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownCount() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(screen, QStringLiteral("Tecno Spark")); }, 10000));
    // Let the last search finish before the store goes with the fixture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<BusyBar*>()->isBusy(); }, 10000));
    QTest::qWait(50);
}

TEST(ImeiSearch, EachScanIsLookedForWholeInPlaceOfTheOneBefore) {
    SerialFixture f;
    f.addPhones({QStringLiteral("AB-9876Y"), QStringLiteral("6151000000012")});
    auto* screen = f.open(new ImeiSearchScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("imeiField"))->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    // A FakeKeyClock sends keys close together, as a scanner does.
    FakeKeyClock scanner(5);
    scanner.scan(QStringLiteral("AB-9876Y"));
    EXPECT_EQ(field->text(), QStringLiteral("AB-9876Y"));
    // The second scan replaces the first in the field rather than being appended, so only the new
    // code is searched and one phone shows.
    scanner.scan(QStringLiteral("6151000000012"));
    EXPECT_EQ(field->text(), QStringLiteral("6151000000012"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownCount() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<BusyBar*>()->isBusy(); }, 10000));
    QTest::qWait(50);
}

// A search still running when its page closes, and then the store, is dropped:
// the page is gone before, while or after the store's worker ends the search.
TEST(ImeiSearch, ASearchEndingAfterThePageClosedIsDropped) {
    // Sixteen rounds vary the timing. Even rounds block the worker behind the gate, and round / 4
    // gives a wait of 0 to 3 ms before the page closes.
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        auto f = std::make_unique<SerialFixture>();
        f->addPhones({QStringLiteral("ABCD1234")});
        auto* screen = f->open(new ImeiSearchScreen(*f->container));
        QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("imeiField"))->lineEdit();
        // Even rounds hold the worker, so the search waits behind the gate until
        // the page is gone; odd rounds race the search against the closing page.
        auto gate = std::make_shared<QSemaphore>();
        // This job takes the store's worker and blocks in acquire until the release below, so the
        // search queues behind it.
        if (round % 2 == 0) f->db->run([gate](Db&) { gate->acquire(); });
        tavo::keyClicks(field, QStringLiteral("1234"));
        QTest::qWait(round / 4);
        // The page is destroyed first, then the gate opens. The worker then finishes a search
        // whose page no longer exists, and the round passes if nothing crashes.
        f->nav.reset();
        gate->release();
        f.reset();  // the store ends the search, then closes
    }
}

TEST(PhoneCount, ScannerCodesAddAndClearAndFinishingAsksFirst) {
    SerialFixture f;
    f.addPhones({QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")});
    auto* screen = f.open(new SerialCountScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    EXPECT_TRUE(field->hasFocus());
    // One entry with a comma gives two serials. Trailing spaces go, case stays as typed, and the
    // field empties on Return. The later A2 adds no second entry, so counted stays {a1, A2}.
    tavo::keyClicks(field, QStringLiteral("a1, A2  "));
    tavo::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty());
    tavo::keyClicks(field, QStringLiteral("A2"));
    tavo::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(screen->counted(), (QStringList{"a1", "A2"}));
    // By keys: Space on "Finish count".
    auto* finish = screen->findChild<QPushButton*>(QStringLiteral("finishCount"));
    finish->setFocus(Qt::TabFocusReason);
    tavo::keyClick(finish, Qt::Key_Space);
    QDialog* dialog = nullptr;
    // Finishing asks first: wait for the confirm dialog to be in front.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
    // Finishing marks every phone not counted as missing: the question opens on Cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() != nullptr; }, 10000));
    EXPECT_EQ(dialog->focusWidget()->objectName(), QStringLiteral("confirmCancel"));
    // Space on Cancel closes the question without finishing, so nothing is marked missing yet.
    tavo::keyClick(dialog->focusWidget(), Qt::Key_Space);
    // The keyboard is back on "Finish count", not on the back arrow, where a
    // Return would leave the page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finish->hasFocus(); }, 10000));
    EXPECT_FALSE(screen->finished());
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 0);
    // The second try is accepted. A3, never counted, becomes the one missing unit and is listed
    // under phonesMissing.
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->finished(); }, 10000));
    EXPECT_NE(shown(screen, QStringLiteral("phonesMissing")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(screen, QStringLiteral("A3")); }, 10000));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 1);
}

// An IMEI typed in groups is one phone; one typed short is named, not cut
// into fragments, and the count does not finish (marking that phone missing)
// until it is kept or mended.
TEST(PhoneCount, AnImeiTypedInGroupsCountsAsOnePhoneAndAShortOneIsNamedFirst) {
    SerialFixture f;
    f.addPhones({QStringLiteral("352099001761481")});
    auto* screen = f.open(new SerialCountScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    // The groups join to 13 digits, so nothing is counted. The entry is named in serialUnsureText
    // instead.
    tavo::keyClicks(field, QStringLiteral("35 209900 1761 1"));
    tavo::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(screen->counted().isEmpty());
    QLabel* note = shown<QLabel>(screen, QStringLiteral("serialUnsureText"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("35 209900 1761 1 is not an IMEI: check it, or keep it as one serial."));
    // Finishing is refused with the same note as a toast, and no question opens.
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(screen) == note->text(); }, 10000))
        << toastText(screen).toStdString();
    EXPECT_EQ(frontDialog(), nullptr);
    // mendSerial returns the unsure text to the field, with the keyboard on it.
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("mendSerial")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    EXPECT_EQ(field->text(), QStringLiteral("35 209900 1761 1"));
    field->clear();
    // The mended groups join to the stored serial, so one phone is counted. After finishing, none
    // is missing and no negative stock movement is written.
    tavo::keyClicks(field, QStringLiteral("35 209900 176148 1"));
    tavo::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(screen->counted(), QStringList{"352099001761481"});
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->finished(); }, 10000));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 0);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE qty_milli < 0")), 0);
}

// Only what the page shows as counted is counted: text typed in the field
// and not entered stops "Finish count", named, with the keyboard there.
TEST(PhoneCount, ASerialTypedButNotEnteredStopsFinishNamed) {
    SerialFixture f;
    f.addPhones({QStringLiteral("352099001761481"), QStringLiteral("490154203237518")});
    auto* screen = f.open(new SerialCountScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    tavo::keyClicks(field, QStringLiteral("352099001761481"));
    tavo::keyClick(field, Qt::Key_Return);
    tavo::keyClicks(field, QStringLiteral("4901 5420 3237 518"));
    // The footprint taken before the refused finish must be unchanged after it.
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    const QString said = QStringLiteral("4901 5420 3237 518 is typed but not entered: enter it or clear it");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(screen) == said; }, 10000)) << toastText(screen).toStdString();
    EXPECT_EQ(frontDialog(), nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(f.footprint(), before);
    // Return enters the pending text, and it is counted without its spaces.
    tavo::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->finished(); }, 10000));
    EXPECT_EQ(screen->counted(), (QStringList{"352099001761481", "490154203237518"}));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 0);
}

// One phone is one phone on the count too, whatever reached the field: each
// row counts a shop holding 356932100010002 and 352099001761481, judged by
// what Finish says and by the units it marks missing.
TEST(PhoneCount, OnePhoneIsOnePhoneWhateverTheFieldWasGiven) {
    // name labels the trace and play drives the screen. said is the toast expected when Finish is
    // refused, and missing is the count of missing units expected at the end.
    struct Row {
        const char* name;
        std::function<void(SerialCountScreen*, QLineEdit*, FakeKeyClock&)> play;
        QString said;  // "" when the count finished
        int missing;
    };
    // paste puts the whole text in at once, with no key timing, then presses Return.
    const auto paste = [](QLineEdit* field, const QString& text) {
        field->setFocus();
        field->insert(text);
        tavo::keyClick(field, Qt::Key_Return);
    };
    const Row rows[] = {
        {"a fragment, then a scan",
         [](SerialCountScreen*, QLineEdit* field, FakeKeyClock& keys) {
             field->setFocus();
             // "3520" is typed 250 ms a key by hand before two scans. The fragment stays in the
             // field, so Finish is refused with its message and nothing is marked missing.
             for (QChar c : QStringLiteral("3520")) {
                 keys.now += 250;
                 tavo::keyClicks(field, QString(c));
             }
             keys.scan(QStringLiteral("356932100010002"), 900);
             keys.scan(QStringLiteral("352099001761481"), 900);
         },
         QStringLiteral("3520 is typed but not entered: enter it or clear it"), 0},
        {"Edit, then a scan",
         [&](SerialCountScreen* screen, QLineEdit* field, FakeKeyClock& keys) {
             // The first paste counts one phone, and the labelled second one is then mended. The
             // scan that follows must leave the field empty, and the count finishes with none
             // missing.
             paste(field, QStringLiteral("352099001761481"));
             paste(field, QStringLiteral("IMEI 356932100010002"));
             ASSERT_TRUE(clickSoon(screen, QStringLiteral("mendSerial")));
             ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
             keys.scan(QStringLiteral("356932100010002"), 900);
             EXPECT_EQ(field->text(), QString()) << "the old text went with its mend";
         },
         QString(), 0},
        {"Keep of an in-stock serial with a label",
         [&](SerialCountScreen* screen, QLineEdit* field, FakeKeyClock&) {
             // Keeping the labelled entry still counts 356932100010002: with both phones counted,
             // none is missing.
             paste(field, QStringLiteral("352099001761481"));
             paste(field, QStringLiteral("IMEI 356932100010002"));
             ASSERT_TRUE(clickSoon(screen, QStringLiteral("keepSerial")));
         },
         QString(), 0},
        {"full-width digits",
         [&](SerialCountScreen*, QLineEdit* field, FakeKeyClock&) {
             // Full-width digits in one comma-separated paste count both phones.
             paste(field, QStringLiteral("３５６９３２１０００１０００２, ３５２０９９００１７６１４８１"));
         },
         QString(), 0},
        {"Arabic-Indic digits",
         [&](SerialCountScreen*, QLineEdit* field, FakeKeyClock&) { paste(field, QStringLiteral("٣٥٦٩٣٢١٠٠٠١٠٠٠٢")); },
         QString(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerialFixture f;
        f.addPhones({QStringLiteral("356932100010002"), QStringLiteral("352099001761481")});
        auto* screen = f.open(new SerialCountScreen(*f.container));
        QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
        {
            // The key clock lives only while the row plays, and ends before Finish is clicked.
            FakeKeyClock keys(5);
            ASSERT_NO_FATAL_FAILURE(row.play(screen, field, keys));
        }
        ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
        if (!row.said.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(screen) == row.said; }, 10000))
                << toastText(screen).toStdString();
            EXPECT_EQ(frontDialog(), nullptr);
        } else {
            QDialog* dialog = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000))
                << toastText(screen).toStdString();
            dialog->accept();
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen->finished(); }, 10000));
        }
        EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), row.missing);
        // In every row the phone given as 356932100010002, in whatever writing, must not be
        // missing.
        EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing' AND "
                                          "serial = '356932100010002'")),
                  0)
            << "the phone given in another writing was counted";
    }
}

TEST(PhoneCount, AScanIsCountedAndNeverAnswersFinish) {
    SerialFixture f;
    f.addPhones({QStringLiteral("SPK40011"), QStringLiteral("SPK40012"), QStringLiteral("SPK40013")});
    auto* screen = f.open(new SerialCountScreen(*f.container));
    QLineEdit* field = screen->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    // A scanner's keys, 5 ms apart, each code ending with its Return.
    FakeKeyClock scanner;
    // Half a serial typed by hand stays in the field while a scan is counted.
    field->setFocus();
    // Two characters typed by hand, then a full scan. The scan is counted while the hand-typed SP
    // stays in the field.
    tavo::keyClicks(field, QStringLiteral("SP"));
    scanner.scan(QStringLiteral("SPK40011"), 2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->counted().size() == 1; }, 10000));
    EXPECT_EQ(screen->counted(), QStringList{"SPK40011"});
    EXPECT_EQ(field->text(), QStringLiteral("SP"));
    // The field is cleared, because typed text left in it would block Finish.
    field->clear();
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("finishCount")));
    QDialog* dialog = nullptr;
    // Wait until the dialog holds the keyboard, so the next scan's Return reaches it if anything
    // does.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = frontDialog()) && dialog->isAncestorOf(QApplication::focusWidget()); }, 10000));
    // A scan while "Finish?" shows is counted; its Return answers nothing.
    scanner.scan(QStringLiteral("SPK40012"), 2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->counted().size() == 2; }, 10000));
    QTest::qWait(100);
    scanner.stop();
    // The same question is still in front, the count has not finished, and nothing is missing. The
    // scan's Return answered nothing.
    EXPECT_EQ(frontDialog(), dialog);
    EXPECT_FALSE(screen->finished());
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 0);
    // Finished by the cashier: only the phone never scanned is missing.
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->finished(); }, 10000));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing'")), 1);
    EXPECT_EQ(
        f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'missing' AND serial LIKE '%013'")),
        1);
}

}  // namespace
}  // namespace tavo
