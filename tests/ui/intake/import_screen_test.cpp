/*
 * Drives the import page end to end inside a real window. The `ImportPage` fixture builds a
 * container, stands in fake file-selector and share channels that record every call, logs in a
 * user, and pushes an `ImportScreen` onto a shown `Navigator`. Each test writes bytes into the
 * fixture's folder, sends them through the page's own pick button, and waits until that button is
 * enabled again. It then reads the page's labels, failure list, banners and focus, and queries the
 * database to see what was stored. Reading must finish before importing, and `nextPick` must be
 * set before the pick button is clicked.
 */
#include "ui/keys.h"
#include "ui/program_look.h"
#include "ui/intake/import_screen.h"

#include "ui/app_fixture.h"
#include "ui/kit/focus_rules.h"
#include "ui/kit/navigator.h"
#include "ui/kit/share.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;
using testing_support::click;
using testing_support::toastText;
using testing_support::visibleChild;

/// The import page pushed in a window, with fake file-selector and share channels.
struct ImportPage {
    // Declared first on purpose: members are built in declaration order, and the initializer of
    // `container` calls `f.makeContainer`, so `f` must already exist.
    AppFixture f;
    // Built for the page's language; the tests that compare translated text pass a language other
    // than the default "en".
    std::unique_ptr<ProviderContainer> container;
    // Members are destroyed in reverse order, so the window and the widgets it holds are torn down
    // before `container` and `f`.
    Navigator navigator;
    // Not owned here; it is handed to `navigator` by `push`. It stays null only until the
    // constructor ends.
    ImportScreen* page = nullptr;
    // An empty list is the picker's answer for a cancelled pick.
    QStringList nextPick;  // the paths the next file pick answers
    // One entry per call the file selector received. Tests compare its size before and after a
    // click to know the page really asked for a file.
    QList<MethodCall> picks;
    // One entry per share request. The first test reads its method and arguments.
    QList<MethodCall> shares;

    // Wires the handlers and the session before the page is constructed, so the page finds both in
    // place from its first moment.
    explicit ImportPage(const QString& language = QStringLiteral("en")) : container(f.makeContainer(language)) {
        // Replies with whatever `nextPick` holds at the moment the call arrives, not when the
        // handler was installed.
        f.channels.setHandler(QStringLiteral("tavo/file_selector"), [this](const MethodCall& call, MethodReply reply) {
            picks.append(call);
            reply.success(nextPick);
        });
        // Every share is answered as "dismissed", so no test waits on a share sheet.
        f.channels.setHandler(QStringLiteral("tavo/share"), [this](const MethodCall& call, MethodReply reply) {
            shares.append(call);
            reply.success(QStringLiteral("dismissed"));
        });
        // Logs in with the owner role before `page` is created below.
        container->notifier(sessionProvider).login(f.user(QStringLiteral("Nkechi"), QStringLiteral("owner")));
        navigator.resize(1280, 720);
        // A placeholder root sits under the import page. `navigator.top()` can then show whether a
        // key press left the page, as checked in the Space test.
        navigator.setRoot(new QWidget);
        navigator.show();
        // The window must be active for `setFocus`, `focusWidget` and key clicks to behave as they
        // would for a shopkeeper. The focus tests depend on this.
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        page = new ImportScreen(*container);
        navigator.push(page);
    }

    // Opening with `WriteOnly` truncates, so tests reuse "list.csv" freely. The `QFile` closes as
    // it leaves scope, so the bytes are on disk before the page reads them.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = f.dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    /// Picks `path` through the page's button and waits until the reading is over.
    void pick(const QString& path) {
        // An empty path becomes an empty answer, which the page treats as a cancelled pick. The
        // second test checks that the preview stays as it was.
        nextPick = path.isEmpty() ? QStringList() : QStringList{path};
        const auto before = picks.size();
        // The click alone does not prove the page asked: waiting for `picks` to grow confirms the
        // request reached the fake picker.
        ASSERT_TRUE(click(page, QStringLiteral("pickFile")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return picks.size() > before; }, 10000));
        // The pick button stays disabled while a file is read, so its return marks the end of
        // reading. The long limit allows for slow builds on the 10,000-row and 10 MB cases.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button("pickFile")->isEnabled(); }, 120000));
        // Lets events posted alongside the button's return be handled before the test inspects the
        // page.
        QTest::qWait(1);
    }
    // Finds by object name. It returns null when no such button exists; callers dereference it
    // directly.
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString previewTitle() const {
        // `visibleChild` yields null when no visible child has the name, so a hidden title reads
        // as an empty string. The test after an import relies on this.
        auto* title = visibleChild<QLabel>(page, QStringLiteral("previewTitle"));
        return title ? title->text() : QString();
    }
    QListView* failedList() const { return page->findChild<QListView*>(QStringLiteral("failedRows")); }
    // Each entry is the row label kept under `Qt::UserRole`, then ": ", then the row's text. For
    // example, "Row 9: “Name”: No item name". A hidden list yields an empty result, not its stale
    // rows.
    QStringList failures() const {
        QStringList out;
        QListView* list = failedList();
        if (!list->isVisible()) return out;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex i = list->model()->index(r, 0);
            out << i.data(Qt::UserRole).toString() + ": " + i.data().toString();
        }
        return out;
    }
    QString bannerText(const char* name) const {
        auto* banner = visibleChild<InfoBanner>(page, QString::fromLatin1(name));
        return banner ? banner->text() : QString();
    }
    // The table name is pasted into the SQL text; only the fixed names in these tests are passed.
    // A non-integer answer counts as 0.
    std::int64_t countOf(const char* table) {
        return await(f.db->run([table](Db& d) {
            return d.queryOne(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
                .at(0)
                .toInteger()
                .value_or(0);
        }));
    }
    /// Every item in the store: "name|cost|sell|quantity", by name.
    QStringList stored() {
        // Quantity is the sum of the item's stock movements in thousandths, with 0 when none
        // exist; -1 marks a non-integer column. For example, cost 650, price 800 and quantity 40
        // come back as "650 00"-style values "65000|80000|40000": prices times 100, quantity times
        // 1000.
        return await(f.db->run([](Db& d) {
            QStringList out;
            for (const auto& r : d.query(QStringLiteral(
                     "SELECT p.name, p.cost_price_kobo, p.sell_price_kobo, "
                     "COALESCE((SELECT SUM(m.qty_milli) FROM stock_movements m WHERE m.product_id = p.id), 0) "
                     "FROM products p ORDER BY p.name")))
                out << r.at(0).toText().value_or(QString()) + u'|' + QString::number(r.at(1).toInteger().value_or(-1)) +
                           u'|' + QString::number(r.at(2).toInteger().value_or(-1)) + u'|' +
                           QString::number(r.at(3).toInteger().value_or(-1));
            // Rows come back in the SQL `ORDER BY p.name` order, so tests state their expected
            // lists in that order.
            return out;
        }));
    }
    // Uses the same sign of completion as `pick`, because the pick button is also disabled while
    // rows are saved. The Ten Thousand test checks this.
    void importAndWait() {
        ASSERT_TRUE(click(page, QStringLiteral("importRows")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return button("pickFile")->isEnabled(); }, 120000));
    }
};

// Getting the template saves it, announces where, and shares it. Picking that very file yields two
// good rows, and importing them stores two products.
TEST(ImportScreen, TheTemplateIsKeptAndSharedAsCsvAndReadsBackAsTwoGoodRowsThatImport) {
    ImportPage p;
    EXPECT_EQ(p.bannerText("importHow").contains(QStringLiteral("CSV")), true);
    // The template is asked for through the page's own button, then the test waits for the share
    // channel to receive it.
    ASSERT_TRUE(click(p.page, QStringLiteral("getTemplate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.shares.isEmpty(); }, 10000));
    const MethodCall share = p.shares.front();
    EXPECT_EQ(share.method, QStringLiteral("shareFiles"));
    // Kept in the shop's documents folder, which the page names.
    const QString path =
        QDir(p.container->read(documentsFolderProvider)).filePath(QStringLiteral("tavo-items-template.csv"));
    // The toast names the place with `keptPlace`, not the raw path. The share gets the raw path
    // itself, with the CSV MIME type and the translated template text.
    EXPECT_EQ(toastText(p.page), QStringLiteral("Saved to ") + keptPlace(path));
    EXPECT_EQ(share.args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
    EXPECT_EQ(share.args.value(QStringLiteral("mimeTypes")).toStringList(), QStringList{QStringLiteral("text/csv")});
    EXPECT_EQ(share.args.value(QStringLiteral("text")).toString(), p.container->read(trProvider)("import_template"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved template uses CRLF line ends and the eight columns checked below.
    EXPECT_EQ(file.readAll(),
              QByteArrayLiteral("Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\r\n"
                                "Golden Penny Spaghetti 500g,Provisions,,650,800,40,piece,10\r\n"
                                "Peak Milk 400g tin,Provisions,,2100,2500,24,piece,6\r\n"));
    file.close();

    // Reads back the template just written, through the normal pick path.
    p.pick(path);
    ASSERT_EQ(p.picks.size(), 1);
    // The picker is offered csv, txt and pdf, under the title "Select File".
    EXPECT_EQ(p.picks[0].args.value(QStringLiteral("extensions")).toStringList(), (QStringList{"csv", "txt", "pdf"}));
    EXPECT_EQ(p.picks[0].args.value(QStringLiteral("title")).toString(), QStringLiteral("Select File"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 0 with problems"));
    EXPECT_EQ(p.page->findChildren<QWidget*>(QStringLiteral("previewRow")).size(), 2);
    EXPECT_TRUE(testing_support::showsText(p.page, QStringLiteral("40 piece")));
    EXPECT_TRUE(testing_support::showsText(p.page, QStringLiteral("₦800")));
    // One column chooser for each of the template's eight columns, named `column_0` to `column_7`.
    for (int c = 0; c < 8; ++c) EXPECT_NE(visibleChild<QComboBox>(p.page, QStringLiteral("column_%1").arg(c)), nullptr);
    EXPECT_EQ(p.button("importRows")->text(), QStringLiteral("Import 2 items"));

    // The tick is read before importing. It rises by exactly one for the whole two-row import, not
    // once per row.
    const std::int64_t tick = p.container->read(tickProvider);
    p.importAndWait();
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("2 items imported."));
    EXPECT_FALSE(p.button("importRows")->isVisible());
    EXPECT_EQ(p.countOf("products"), 2);
    EXPECT_EQ(p.container->read(tickProvider), tick + 1);
    // The template sits in the documents folder rather than `f.dir`, so it is removed by hand.
    QFile::remove(path);
}

// A header-only file gives nothing to import, a cancelled pick changes nothing, and a file refused
// as PDF leaves the earlier preview showing.
TEST(ImportScreen, AHeaderOnlyFileCancellingAndUnreadablePdfsKeepOrShowTheRightState) {
    ImportPage p;
    // Header only: zero rows either way, and the import button stays disabled.
    p.pick(p.write("header.csv", "Name,Price\r\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("0 rows ready, 0 with problems"));
    EXPECT_FALSE(p.button("importRows")->isEnabled());

    // The upper-case ".CSV" is still read as CSV. "abc" is no price, so Beans fails while Rice is
    // ready.
    p.pick(p.write("list.CSV", "Name,Price\nRice,100\nBeans,abc\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    // A cancel is an empty answer from the picker. The preview of the previous file stays.
    p.pick(QString());  // cancelled
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));

    // Each file ends in ".pdf" or ".PDF" and is refused with its own toast, while the last good
    // preview survives.
    const struct {
        const char* name;
        QByteArray bytes;
        QString toast;
    } refused[] = {
        {"text.pdf", "Name,Price\nRice,100\n", QStringLiteral("This file is not a PDF Tavo can read.")},
        {"locked.PDF", "%PDF-1.4\ntrailer << /Root 1 0 R /Encrypt 2 0 R >>\n%%EOF\n",
         QStringLiteral("This PDF is locked with a password. Save an unlocked copy and try again.")},
        {"scan.pdf", "%PDF-1.4\n",
         QStringLiteral("This PDF has no text Tavo can read (it may be a scan). Use a CSV file instead.")},
    };
    // `SCOPED_TRACE` names the file in any failure inside the loop.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        p.pick(p.write(QString::fromLatin1(r.name), r.bytes));
        EXPECT_EQ(toastText(p.page), r.toast);
        EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    }
    // A PDF saved under a .csv name is read as text: one row of odd bytes and no name column.
    p.pick(p.write("scan.csv", "%PDF-1.4\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("0 rows ready, 0 with problems"));
}

// Choosing a column again rechecks every row at once, and all failed rows are listed with their
// sheet row numbers.
TEST(ImportScreen, ColumnChoicesRecheckAtOnceAndEveryFailedRowIsListed) {
    ImportPage p;
    QByteArray csv = "Name,Selling price,Qty\n";
    // Six good rows, "Item 0" to "Item 5", with prices 100 to 105 and quantity 2.
    for (int i = 0; i < 6; ++i) csv += "Item " + QByteArray::number(i) + "," + QByteArray::number(100 + i) + ",2\n";
    // Three bad rows follow. Counting the header as row 1, they are rows 8, 9 and 10: a repeat of
    // "Item 0", an empty name, and a negative price.
    csv += "Item 0,5,1\n,5,1\nBad,-5,1\n";
    p.pick(p.write("list.csv", csv));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("6 rows ready, 3 with problems"));
    // Four preview rows are built for six ready rows; the test asserts the count as shown.
    EXPECT_EQ(p.page->findChildren<QWidget*>(QStringLiteral("previewRow")).size(), 4);
    EXPECT_EQ(p.failures(),
              (QStringList{"Row 8: “Name”: This name is already higher up in the list", "Row 9: “Name”: No item name",
                           "Row 10: “Selling price”: Price is not an amount in naira"}));

    // The name column set to "Don't use": every row fails, the import waits.
    auto* name = visibleChild<QComboBox>(p.page, QStringLiteral("column_0"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // End selects the last choice, "Don't use". With no name column, all nine rows fail and the
    // import button is disabled.
    tavo::keyClick(name, Qt::Key_End);  // the last choice: "Don't use"
    EXPECT_EQ(name->currentText(), QStringLiteral("Don't use"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("0 rows ready, 9 with problems"));
    EXPECT_EQ(p.failures().size(), 9);
    EXPECT_FALSE(p.button("importRows")->isEnabled());
    // Home goes back to the first choice, "Item name", and the first result returns at once.
    tavo::keyClick(name, Qt::Key_Home);
    EXPECT_EQ(name->currentText(), QStringLiteral("Item name"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("6 rows ready, 3 with problems"));
}

// A quantity just past a bound fails its own row with "too large", while the other row still
// imports.
TEST(ImportScreen, ARowPastABoundIsNamedTooLargeAndTheRestImport) {
    ImportPage p;
    // The header is row 1, so the quantity "1000000000.001" sits on row 3.
    p.pick(p.write("list.csv", "Name,Selling price,Qty\nRice,100,2\nMilo,5,1000000000.001\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    EXPECT_EQ(p.failures(), QStringList{"Row 3: “Qty”: A number is too large"});
    p.importAndWait();
    // No error banner: the failed row is left out, not counted as a store failure, so one product
    // is stored.
    EXPECT_EQ(p.bannerText("importError"), QString());
    EXPECT_EQ(p.countOf("products"), 1);
}

// One store failure undoes the whole import and names the row. The same rows import once the cause
// is gone.
TEST(ImportScreen, AStoreFailureNamesItsRowStoresNothingAndARetrySucceeds) {
    ImportPage p;
    // Rows 2 to 6: Rice, an empty name that fails, then Beans, Bad and Yam, for 4 ready and 1 with
    // problems.
    p.pick(p.write("list.csv", "Name,Price\nRice,100\n,5\nBeans,200\nBad,300\nYam,400\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("4 rows ready, 1 with problems"));
    // A trigger aborts any insert named "Bad", which is sheet row 5, so the save fails partway
    // through.
    p.f.exec(
        QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON products WHEN NEW.name = 'Bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    p.importAndWait();
    EXPECT_EQ(p.bannerText("importError"),
              QStringLiteral("Nothing was imported. Row 5 could not be saved: Tavo could not save to its data file."));
    // All or nothing: neither products nor activity-log entries remain after the failure.
    EXPECT_EQ(p.countOf("products"), 0);
    EXPECT_EQ(p.countOf("activity_log"), 0);
    // The button stays enabled with the same four rows, so the shopkeeper can retry without
    // picking again.
    EXPECT_TRUE(p.button("importRows")->isEnabled());
    EXPECT_EQ(p.button("importRows")->text(), QStringLiteral("Import 4 items"));

    // With the trigger gone, the same click stores all four rows.
    p.f.exec(QStringLiteral("DROP TRIGGER refuse_bad"));
    p.importAndWait();
    EXPECT_EQ(p.bannerText("importError"), QString());
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("4 items imported."));
    EXPECT_EQ(p.countOf("products"), 4);
}

// 10,000 rows import to the end, and the progress label changes while they do.
TEST(ImportScreen, TenThousandRowsImportWithVisibleProgress) {
    ImportPage p;
    QByteArray csv = "Name,Category,Cost price,Selling price,Quantity\n";
    // Twenty categories (i % 20), cost 100, price 150, and quantities 0 to 6 (i % 7).
    for (int i = 0; i < 10000; ++i)
        csv += "Item " + QByteArray::number(i) + ",Cat " + QByteArray::number(i % 20) + ",100,150," +
               QByteArray::number(i % 7) + "\n";
    p.pick(p.write("big.csv", csv));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("10000 rows ready, 0 with problems"));

    // The page keeps drawing while the rows go in: several counts are seen.
    auto* progress = p.page->findChild<QLabel*>(QStringLiteral("importProgress"));
    ASSERT_NE(progress, nullptr);
    QSet<QString> seen;
    QTimer beat;
    // Every 5 ms the visible progress text is added to a set, so repeated values count once.
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (progress->isVisible()) seen.insert(progress->text());
    });
    beat.start();
    ASSERT_TRUE(click(p.page, QStringLiteral("importRows")));
    // Right after the click, picking is blocked and the button reads "Saving…". The page is in its
    // saving state before any row is written.
    EXPECT_FALSE(p.button("pickFile")->isEnabled());
    EXPECT_EQ(p.button("importRows")->text(), QStringLiteral("Saving…"));
    // Only the end is awaited, never timed: a checked build on a busy machine
    // takes many times longer than a shop's laptop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.button("pickFile")->isEnabled(); }, 600000));
    beat.stop();
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("10000 items imported."));
    // At least three different texts prove the label was repainted during the save. The message
    // prints what was seen.
    EXPECT_GE(seen.size(), 3) << seen.values().join(" | ").toStdString();
    EXPECT_EQ(p.countOf("products"), 10000);
}

// Numbers are read with decimal commas, Windows-1252 bytes become the right letters, and UTF-16
// tab text is read. The stored values match the cells.
TEST(ImportScreen, FilesFromDecimalCommaLocalesAndLegacyEncodingsStoreWhatTheySay) {
    ImportPage p;
    // The page's help names the "CSV UTF-8" choice in quotes.
    EXPECT_TRUE(p.bannerText("importHow").contains(QStringLiteral("\"CSV UTF-8\"")));
    // A semicolon list with decimal commas, in Windows-1252, with a line of NULs and a NUL in a name.
    QByteArray csv =
        "Name;Unit;Cost price;Selling price;Quantity\r\n"
        "Rice;carton;800,50;960,00;1\r\n"
        "Caf\xE9 Ad\xE9w\xE1l\xE9;kg;1.200,50;1 500;1,5\r\n";
    // A line of twelve NULs becomes sheet row 4 and fails as having no name.
    csv += QByteArray(12, '\0') + "\r\n";
    // A NUL inside "Beans" is dropped. The stored name is plain "Beans", with cost 5 and price 6
    // as 500 and 600.
    csv += QByteArray("Be") + '\0' + "ans;;5;6;2\r\n";
    // Of four data rows, three are ready; the NUL line is the one problem.
    p.pick(p.write("list.csv", csv));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("3 rows ready, 1 with problems"));
    EXPECT_EQ(p.failures(), QStringList{"Row 4: “Name”: No item name"});
    EXPECT_TRUE(testing_support::showsText(p.page, QStringLiteral("Café Adéwálé")));
    // Choosing a column again keeps reading the numbers with decimal commas.
    auto* qty = visibleChild<QComboBox>(p.page, QStringLiteral("column_4"));
    ASSERT_NE(qty, nullptr);
    // Setting the quantity column to ignore and back must read again with decimal commas. The
    // counts stay at three ready and one problem.
    qty->setCurrentIndex(qty->findData(int(ImportField::ignore)));
    qty->setCurrentIndex(qty->findData(int(ImportField::quantity)));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("3 rows ready, 1 with problems"));
    p.importAndWait();
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("3 items imported."));
    const auto rows = await(p.f.db->run([](Db& d) {
        QStringList out;
        for (const auto& r :
             d.query(QStringLiteral("SELECT name, cost_price_kobo, sell_price_kobo FROM products ORDER BY name")))
            out << r.at(0).toText().value_or(QString()) + u'|' + QString::number(r.at(1).toInteger().value_or(-1)) +
                       u'|' + QString::number(r.at(2).toInteger().value_or(-1));
        return out;
    }));
    // Worked values: "800,50" becomes 80050, "1.200,50" becomes 120050, and "1 500" becomes
    // 150000. Each is an amount times 100.
    EXPECT_EQ(rows, (QStringList{"Beans|500|600", "Café Adéwálé|120050|150000", "Rice|80050|96000"}));

    // UTF-16 with its byte-order mark, tab-separated: a spreadsheet's "Unicode text".
    const QString text = QStringLiteral("Name\tSelling price\r\nỌládipọ̀ yam\t2500\r\nẸ̀wà Olóyin\t1800\r\n");
    // A little-endian byte-order mark, then each UTF-16 code unit written low byte first, then
    // high byte.
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    p.pick(p.write("unicode.txt", utf16));
    // Two rows with no problems: the tab separator and the encoding were both found from the
    // bytes.
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 0 with problems"));
    EXPECT_TRUE(testing_support::showsText(p.page, QStringLiteral("Ẹ̀wà Olóyin")));
}

// A spreadsheet's CSV with its title and an empty line above the column names
// (made by LibreOffice Calc): the page says which lines it left out, numbers
// rows as the sheet does, and stores every item as the sheet shows it.
TEST(ImportScreen, ASheetTitleAboveTheColumnNamesIsLeftOutAndSaid) {
    // The data files are read from the source tree, using the `TAVO_SOURCE_DIR` compile
    // definition.
    ImportPage p;
    const QString office = QStringLiteral(TAVO_SOURCE_DIR "/tests/data/csv/office/");
    // The label is empty when absent or hidden, which the last check relies on.
    const auto skipped = [&] {
        auto* label = visibleChild<QLabel>(p.page, QStringLiteral("skippedAbove"));
        return label ? label->text() : QString();
    };
    // After a single line above the header, the one failure keeps the sheet's own row number (2)
    // and mentions the lines above the column names.
    p.pick(office + "calc-item-above.csv");
    EXPECT_EQ(skipped(), QStringLiteral("1 line above the column names was left out: "
                                        "“Mama Nkechi Stores price list, December”"));
    ASSERT_EQ(p.failures().size(), 1);
    EXPECT_TRUE(p.failures()[0].startsWith(QStringLiteral("Row 2: "))) << p.failures()[0].toStdString();
    EXPECT_TRUE(p.failures()[0].contains(QStringLiteral("above the column names"))) << p.failures()[0].toStdString();

    // With two lines left out (a title and an empty line), the failure is numbered row 10, as in
    // the sheet, not as counted from the header.
    p.pick(office + "calc-title-blank.csv");
    EXPECT_EQ(skipped(), QStringLiteral("2 lines above the column names were left out: "
                                        "“Mama Nkechi Stores price list, December”, an empty line"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("6 rows ready, 1 with problems"));
    ASSERT_EQ(p.failures().size(), 1);
    EXPECT_TRUE(p.failures()[0].startsWith(QStringLiteral("Row 10: "))) << p.failures()[0].toStdString();
    // The first column's heading shows the file's own column name in quotes.
    auto* first = visibleChild<QLabel>(p.page, QStringLiteral("heading_0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("“Item name”"));
    p.importAndWait();
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("6 items imported."));
    // Prices are stored times 100 and quantities times 1000. For example, the last row's 7250.50
    // and 8900 with quantity 12 become 725050, 890000 and 12000.
    EXPECT_EQ(p.stored(), (QStringList{
                              "Golden Penny spaghetti 500g|65000|80000|40000",
                              "Gàrí Ìjẹ̀bú white 2kg|150000|195000|30000",
                              "Indomie noodles carton of 40|780000|960000|15000",
                              "Peak milk tin 400g|210000|250000|24000",
                              "Tomatoes big basket|1850000|2405000|3000",
                              "Ẹ̀wà oloyin honey beans, 5kg bag|725050|890000|12000",
                          }));

    // A file whose column names are its first line says nothing of lines left out.
    p.pick(p.write("plain.csv", "Name,Price\nRice,100\n"));
    EXPECT_EQ(skipped(), QString());
}

// Files past the page's bounds are refused with a toast before any column chooser is made, and the
// earlier preview stays.
TEST(ImportScreen, FilesBeyondWhatThePageHoldsAreRefusedBeforeAnyColumnIsBuilt) {
    ImportPage p;
    // A good two-column file first, so the tests can see that it survives each refusal.
    p.pick(p.write("list.csv", "Name,Price\nRice,100\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 0 with problems"));

    QByteArray wide = "Name";
    // "Name" plus c0 to c199 is 201 columns, one over the bound.
    for (int i = 0; i < 200; ++i) wide += ",c" + QByteArray::number(i);  // 201 columns
    QByteArray manyRows = "Name\n";
    // 200,001 data rows after the header, one over the bound.
    for (int i = 0; i < 200'001; ++i) manyRows += "x\n";
    const struct {
        const char* name;
        QByteArray bytes;
        QString toast;
    } refused[] = {
        {"wide.csv", wide + "\nRice\n",
         QStringLiteral("This file has more than 200 columns. Keep only the item columns and save it again.")},
        {"long.csv", manyRows, QStringLiteral("This file has more than 200,000 rows. Split it into smaller lists.")},
        // Counted while it is read: the first bound the file passes is the one named.
        {"wide-first.csv", "Name\nRice\n" + wide + "\n" + manyRows.mid(5),
         QStringLiteral("This file has more than 200 columns. Keep only the item columns and save it again.")},
        {"huge.csv", QByteArray(32 * 1024 * 1024 + 1, 'a'),
         QStringLiteral("This file is too big. Pick a file smaller than 32 MB.")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        p.pick(p.write(QString::fromLatin1(r.name), r.bytes));
        EXPECT_EQ(toastText(p.page), r.toast);
        EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 0 with problems"));
        // Still the two choosers of the earlier file: none were built for the refused one.
        EXPECT_EQ(p.page->findChildren<QComboBox*>(QRegularExpression(QStringLiteral("^column_"))).size(), 2);
    }
    // 200 columns and 200,000 rows are read; a huge cell fails its own row only.
    QByteArray fits = "Name,Price";
    // Name, Price and c2 to c199 make exactly 200 columns.
    for (int i = 2; i < 200; ++i) fits += ",c" + QByteArray::number(i);
    // A 10 MiB cell keeps the whole file under 32 MB, but fails only its row, row 3, as longer
    // than 1,000 characters.
    fits += "\nRice,100\nBeans," + QByteArray(10 * 1024 * 1024, '7') + "\n";
    p.pick(p.write("fits.csv", fits));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    EXPECT_EQ(p.failures(), QStringList{"Row 3: “Price”: A cell is longer than 1,000 characters"});
    // All 200 column choosers are built for a file at the bound.
    EXPECT_EQ(p.page->findChildren<QComboBox*>(QRegularExpression(QStringLiteral("^column_"))).size(), 200);
}

// One Windows-1252 byte in an otherwise UTF-8 file is read as that letter alone, and every UTF-8
// name stays as written.
TEST(ImportScreen, OneStrayByteChangesNothingElseInTheNames) {
    ImportPage p;
    // UTF-8 with tone marks and the naira sign, and one Windows-1252 byte (é).
    const QByteArray csv = QStringLiteral(
                               "Name,Selling price\n"
                               "Ẹ̀wà Olóyin 1kg,800\nAdéwálé Ọ̀gẹ̀dẹ̀ chips,150\nṢọ̀bọ̀ soap ₦ pack,90\n")
                               .toUtf8() +
                           "Caf\xE9 noir,300\n";
    // Four rows, all ready: the stray byte makes no row fail.
    p.pick(p.write("list.csv", csv));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("4 rows ready, 0 with problems"));
    p.importAndWait();
    // The SQL orders the names, so the accented Latin names come before the names that start with
    // letters from the Latin Extended Additional block. No cost or quantity column gives 0 for
    // both.
    EXPECT_EQ(p.stored(), (QStringList{"Adéwálé Ọ̀gẹ̀dẹ̀ chips|0|15000|0", "Café noir|0|30000|0",
                                       "Ṣọ̀bọ̀ soap ₦ pack|0|9000|0", "Ẹ̀wà Olóyin 1kg|0|80000|0"}));
}

// DEL, C1 controls and bytes Windows-1252 leaves undefined are dropped from names before they are
// stored.
TEST(ImportScreen, ControlCharactersBeyondC0NeverReachTheStore) {
    ImportPage p;
    // DEL and C1 controls in UTF-8, and in Windows-1252 the bytes it leaves undefined.
    p.pick(p.write("utf8.csv", "Name,Selling price\nPalm\x7F oil\xC2\x85,400\n"));
    p.importAndWait();
    // The undefined bytes vanish from the names, while "\xE9" still reads as é.
    p.pick(p.write("legacy.csv", "Name,Selling price\nGar\x81ri\x9D,500\nCaf\xE9\x8D,600\n"));
    p.importAndWait();
    EXPECT_EQ(p.stored(), (QStringList{"Café|0|60000|0", "Garri|0|50000|0", "Palm oil|0|40000|0"}));
}

// The reading of "," comes from the numbers themselves, whichever separator the file uses. No
// choice is shown here.
TEST(ImportScreen, DecimalCommasAreReadFromTheNumbersWhateverTheSeparator) {
    ImportPage p;
    // A "," file from a decimal-comma locale, cells quoted; a tab file ("Unicode
    // text"); an English ";" file. The numbers decide: no choice is shown.
    p.pick(p.write("comma.csv", "Name,Cost price,Selling price,Quantity\nRice,\"800,50\",\"960,00\",2\n"));
    p.importAndWait();
    QByteArray tab("\xFF\xFE", 2);
    // The tab file's "200,5" becomes 20050, and quantity "1,5" becomes 1500 thousandths.
    for (const QChar c : QStringLiteral("Name\tCost price\tSelling price\tQuantity\r\nBeans\t150\t200,5\t1,5\r\n"))
        tab.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    p.pick(p.write("tab.txt", tab));
    p.importAndWait();
    // In a ";" file, "1,200" as a price would need three decimals, which a price cannot have. So
    // the comma is a thousands mark here: 120000, and quantity 1,000 becomes 1000000.
    p.pick(p.write("semi.csv", "Name;Cost price;Selling price;Quantity\nYam;900;1,200;1,000\n"));
    EXPECT_EQ(visibleChild<QWidget>(p.page, QStringLiteral("decimalMarks")), nullptr);
    p.importAndWait();
    EXPECT_EQ(p.stored(), (QStringList{"Beans|15000|20050|1500", "Rice|80050|96000|2000", "Yam|90000|120000|1000000"}));
}

// When every number reads either way, the page shows the reading it chose with examples, and lets
// the shopkeeper switch with the keys.
TEST(ImportScreen, NumbersThatReadBothWaysShowTheReadingAndCanBeSwitched) {
    ImportPage p;
    // Only quantities like "1,000" in a ";" file: read with the comma of its
    // locale, shown with the values as they will be stored.
    p.pick(p.write("list.csv", "Name;Selling price;Quantity\r\nRice;1000;1,000\r\nBeans;500;2,500\r\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 0 with problems"));
    auto* mark = visibleChild<QComboBox>(p.page, QStringLiteral("decimalMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->currentText(), QStringLiteral("1.000 is one thousand, 1,5 is one and a half"));
    auto* examples = visibleChild<QLabel>(p.page, QStringLiteral("decimalMarkExamples"));
    ASSERT_NE(examples, nullptr);
    EXPECT_EQ(examples->text(), QStringLiteral("As they will be stored: 1,000 → 1   2,500 → 2.5"));
    EXPECT_TRUE(testing_support::showsText(p.page, QStringLiteral("1 piece")));

    // The shopkeeper switches by keys; the rows are checked again at once.
    mark->setFocus();
    // Up moves to the other reading. The examples update at once to 1000 and 2500.
    tavo::keyClick(mark, Qt::Key_Up);
    EXPECT_EQ(mark->currentText(), QStringLiteral("1,000 is one thousand, 1.5 is one and a half"));
    EXPECT_EQ(examples->text(), QStringLiteral("As they will be stored: 1,000 → 1000   2,500 → 2500"));
    // A column chosen again keeps the shopkeeper's reading.
    auto* qty = visibleChild<QComboBox>(p.page, QStringLiteral("column_2"));
    ASSERT_NE(qty, nullptr);
    // Setting the column to ignore and back must not reset the shopkeeper's choice of reading.
    qty->setCurrentIndex(qty->findData(int(ImportField::ignore)));
    qty->setCurrentIndex(qty->findData(int(ImportField::quantity)));
    EXPECT_EQ(mark->currentText(), QStringLiteral("1,000 is one thousand, 1.5 is one and a half"));
    // Tab goes from the last column to the choice below it.
    qty->setFocus();
    // The decimal-mark choice follows the last column chooser in Tab order.
    tavo::keyClick(qty, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), mark);
    p.importAndWait();
    // Stored with the switched reading: 2,500 gives 2500000 thousandths and 1,000 gives 1000000.
    EXPECT_EQ(p.stored(), (QStringList{"Beans|0|50000|2500000", "Rice|0|100000|1000000"}));

    // Prices that fail in one reading say so.
    p.pick(p.write("prices.csv", "Name;Selling price\nSalt;1,005\n"));
    mark = visibleChild<QComboBox>(p.page, QStringLiteral("decimalMark"));
    EXPECT_EQ(mark, nullptr);  // a price cannot have three decimals: decided
    // The prices carry both marks, which settles comma-as-thousands. That reading makes "1,5" not
    // a number, so row 2 fails, and the example line says so.
    p.pick(p.write("mixed.csv", "Name,Selling price,Quantity\nSalt,\"1,200.50\",\"1,5\"\nSugar,\"2,000.25\",1\n"));
    mark = visibleChild<QComboBox>(p.page, QStringLiteral("decimalMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->currentText(), QStringLiteral("1,000 is one thousand, 1.5 is one and a half"));
    EXPECT_EQ(p.failures(), QStringList{"Row 2: “Quantity”: Quantity is not a number"});  // "1,5" is never 15
    EXPECT_EQ(
        visibleChild<QLabel>(p.page, QStringLiteral("decimalMarkExamples"))->text(),
        QStringLiteral("As they will be stored: 1,200.50 → ₦1,200.50   2,000.25 → ₦2,000.25   1,5 → not a number"));
}

// Whether a file is read or the pick is cancelled, the keyboard ends up back on the pick button.
TEST(ImportScreen, TheKeyboardIsBackOnPickFileOnceAFileIsReadOrNoneIsPicked) {
    ImportPage p;
    QPushButton* pick = p.button("pickFile");
    // A real file first, then an empty path standing for a cancel, each starting with focus on the
    // button.
    for (const QString& path : {p.write("list.csv", "Name,Price\nRice,100\n"), QString()}) {
        pick->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pick->hasFocus(); }, 10000));
        p.pick(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.navigator.focusWidget() == pick; }, 10000))
            << path.toStdString() << ": the keyboard is on "
            << (p.navigator.focusWidget() ? p.navigator.focusWidget()->objectName().toStdString() : "nothing");
    }
}

// After an import the keyboard is on the pick button at both window sizes, and Space there asks
// for a file rather than leaving the page.
TEST(ImportScreen, AfterAnImportTheKeyboardIsOnPickFileAndSpaceStaysOnThePage) {
    // The import button goes once its rows are in: the keyboard lands on the
    // next file, never on the back arrow, so a stray Space keeps the page.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        ImportPage p;
        p.navigator.resize(size);
        // One good row and one with no name, so a single product is stored.
        p.pick(p.write("list.csv", "Name,Selling price,Qty\nRice,100,2\n,5,1\n"));
        QPushButton* import = p.button("importRows");
        import->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return import->hasFocus(); }, 10000));
        // Space, not a mouse click: the focus move after the button hides is what is under test.
        tavo::keyClick(import, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.bannerText("importedBanner").isEmpty(); }, 120000));
        QPushButton* pick = p.button("pickFile");
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.navigator.focusWidget() == pick; }, 10000))
            << "the keyboard is on "
            << (p.navigator.focusWidget() ? p.navigator.focusWidget()->objectName().toStdString() : "nothing");
        const auto picksBefore = p.picks.size();
        // The next pick is cancelled, so the extra Space stores nothing new.
        p.nextPick = {};
        tavo::keyClick(p.navigator.focusWidget(), Qt::Key_Space);
        QTest::qWait(50);
        // The page is still on top, so the Space did not go back through the navigator.
        EXPECT_EQ(p.navigator.top(), p.page);
        EXPECT_EQ(p.picks.size(), picksBefore + 1);  // Space asked for the next file
        EXPECT_EQ(p.countOf("products"), 1);
    }
}

// Tab follows the page from top to bottom, and a failed save scrolls its banner into sight while
// focus stays on the button.
TEST(ImportScreen, TabFollowsThePageAndAFailedImportShowsItsBanner) {
    ImportPage p;
    // A 480-pixel-high window, so the eight failed rows make the page scroll.
    p.navigator.resize(1280, 480);
    QByteArray csv = "Name,Selling price,Qty\n";
    for (int i = 0; i < 8; ++i) csv += ",5,1\n";  // eight failed rows make the page taller than the window
    csv += "Rice,100,2\nBad,300,1\n";
    p.pick(p.write("list.csv", csv));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 8 with problems"));

    // From the pick button on, Tab goes down the page.
    QStringList order;
    tavo::keyClick(p.button("pickFile"), Qt::Key_Tab);
    // At most eight steps, stopping at the import button or when no widget has focus. A broken Tab
    // chain ends the loop instead of hanging.
    for (int i = 0; i < 8 && QApplication::focusWidget(); ++i) {
        order << QApplication::focusWidget()->objectName();
        if (order.last() == QStringLiteral("importRows")) break;
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{"column_0", "column_1", "column_2", "failedRows", "importRows"}));

    // Space on the button; the store refuses a row: the banner is in sight and the keyboard stays.
    p.f.exec(
        QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON products WHEN NEW.name = 'Bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QPushButton* import = p.button("importRows");
    ASSERT_TRUE(import->hasFocus());
    tavo::keyClick(import, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.bannerText("importError").isEmpty(); }, 120000));
    auto* banner = visibleChild<InfoBanner>(p.page, QStringLiteral("importError"));
    // The banner's parent may not be the scroll area itself, so its ancestors are walked until one
    // is found.
    auto* scroll = qobject_cast<QScrollArea*>(banner->parentWidget());
    for (QWidget* w = banner; w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(scroll, nullptr);
    const auto inSight = [&] {
        // The banner's rectangle in viewport coordinates must lie wholly within the viewport for
        // it to count as in sight.
        const QRect r(banner->mapTo(scroll->viewport(), QPoint(0, 0)), banner->size());
        return scroll->viewport()->rect().contains(r);
    };
    EXPECT_TRUE(QTest::qWaitFor(inSight, 5000));
    EXPECT_TRUE(import->hasFocus());
    EXPECT_EQ(p.countOf("products"), 0);
}

// A barcode already held by another item fails its row at preview time, and rechecks on a column
// change still see it.
TEST(ImportScreen, ABarcodeAnotherItemHoldsIsFlaggedBeforeImporting) {
    ImportPage p;
    ItemInput omo;
    omo.name = QStringLiteral("Omo 1kg");
    omo.barcode = QStringLiteral("6150002");
    await(p.container->read(itemsRepoProvider)->addItem(omo));
    p.pick(p.write("list.csv", "Name,Barcode,Price\nOmo 500g,6150002,300\nRice,6150003,100\n"));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    EXPECT_EQ(p.failures(), (QStringList{"Row 2: “Barcode”: Another item in the shop already has this barcode"}));
    // A column choice rechecks against the same codes.
    auto* price = visibleChild<QComboBox>(p.page, QStringLiteral("column_2"));
    ASSERT_NE(price, nullptr);
    // The last choice, which the earlier column test showed is "Don't use". Dropping the price
    // column must still flag the barcode.
    price->setCurrentIndex(price->count() - 1);
    EXPECT_EQ(p.failures(), (QStringList{"Row 2: “Barcode”: Another item in the shop already has this barcode"}));
    p.importAndWait();
    // The item already held plus Rice: the flagged row is not stored.
    EXPECT_EQ(p.countOf("products"), 2);
}

// While a new file is being read, the import button ignores clicks and Space. The earlier file's
// rows are never imported.
TEST(ImportScreen, TheImportButtonWaitsWhileANewFileIsRead) {
    ImportPage p;
    p.pick(p.write("first.csv", "Name,Price\nRice,100\n"));
    EXPECT_EQ(p.button("importRows")->text(), QStringLiteral("Import 1 item"));
    ASSERT_TRUE(p.button("importRows")->isEnabled());

    // The next file is a pipe: its reading waits until the test writes to it.
    const QString pipe = p.f.dir.filePath(QStringLiteral("second.csv"));
    // A FIFO blocks the page's read until something writes to it, so the reading stage can be held
    // open on purpose.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    p.nextPick = QStringList{pipe};
    ASSERT_TRUE(click(p.page, QStringLiteral("pickFile")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.picks.size() == 2; }, 10000));
    // The import button goes disabled as soon as the new read starts, even though the first file's
    // row was ready.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.button("importRows")->isEnabled(); }, 10000));
    // Neither a mouse click nor Space may save the first file's row while the second is read.
    QTest::mouseClick(p.button("importRows"), Qt::LeftButton);  // nothing happens
    tavo::keyClick(p.button("importRows"), Qt::Key_Space);
    QTest::qWait(50);
    EXPECT_EQ(p.countOf("products"), 0);

    // Opening a FIFO for writing blocks until a reader has it open, which the page's pending read
    // provides.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const QByteArray second = "Name,Price\nBeans,200\nYam,300\n";
    EXPECT_EQ(::write(fd, second.constData(), std::size_t(second.size())), second.size());
    ::close(fd);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.button("pickFile")->isEnabled(); }, 10000));
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 0 with problems"));
    EXPECT_TRUE(p.button("importRows")->isEnabled());
    p.importAndWait();
    // Only the second file's rows are stored; the first file's Rice never reaches the store.
    EXPECT_EQ(p.stored(), (QStringList{"Beans|0|20000|0", "Yam|0|30000|0"}));
}

// In the three languages, every column chooser is at least its size hint wide and is clipped by no
// ancestor at 1280, 800 and 600 pixels.
TEST(ImportScreen, EveryColumnChoiceShowsWholeAtEveryWidthInTheLongestLanguages) {
    for (const char* language : {"en", "ha", "ig"}) {
        ImportPage p{QString::fromLatin1(language)};
        p.pick(p.write("list.csv", "Name,Selling price,Qty,Low\nRice,100,2,1\n"));
        for (const int width : {1280, 800, 600}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(width));
            p.navigator.resize(width, 600);
            // A short wait lets the layout settle after the resize before widths are measured.
            QTest::qWait(20);
            QList<QComboBox*> drops;
            for (int column = 0; column < 4; ++column)
                drops << p.page->findChild<QComboBox*>(QStringLiteral("column_%1").arg(column));
            for (QComboBox* drop : drops) {
                ASSERT_NE(drop, nullptr);
                // A chooser narrower than its size hint would cut its text.
                EXPECT_GE(drop->width(), drop->sizeHint().width()) << drop->objectName().toStdString();
                // and none of it is cut by what holds it (the page's scroll area, the window)
                const QRect whole(drop->mapTo(&p.navigator, QPoint()), drop->size());
                QRect shown = whole & p.navigator.rect();
                for (QWidget* up = drop->parentWidget(); up && up != &p.navigator; up = up->parentWidget())
                    shown &= QRect(up->mapTo(&p.navigator, QPoint()), up->size());
                EXPECT_EQ(shown.width(), whole.width()) << drop->objectName().toStdString();
            }
            // Wide enough, two side by side; else one under the other, in the file's order.
            const bool sideBySide = drops[0]->mapTo(p.page, QPoint()).y() == drops[1]->mapTo(p.page, QPoint()).y();
            if (width == 1280) EXPECT_TRUE(sideBySide);
            // Top edges never decrease in column order, so wrapping keeps the file's order.
            for (int i = 1; i < drops.size(); ++i)
                EXPECT_GE(drops[i]->mapTo(p.page, QPoint()).y(), drops[i - 1]->mapTo(p.page, QPoint()).y());
        }
    }
}

// The failed-rows list takes focus by Tab with a focus ring drawn around its current row, and Down
// moves that row.
TEST(ImportScreen, TheLeftOutRowsTakeTabWithTheirCurrentRowRinged) {
    // Installs the program's focus rules, which draw the ring checked here.
    installFocusRules(*qApp);  // as in the program: a list Tab reaches shows a current row
    ImportPage p;
    p.pick(p.write("list.csv", "Name,Selling price,Qty\n,5,1\n,6,1\nRice,100,2\n"));
    QListView* list = p.failedList();
    ASSERT_TRUE(list->isVisible());
    auto* lastColumn = p.page->findChild<QWidget*>(QStringLiteral("column_2"));
    ASSERT_NE(lastColumn, nullptr);
    // The list is grabbed before focus, so only pixels that change can count toward the ring.
    const QImage unfocused = list->grab().toImage();
    // Tab must start from a widget that already holds focus by Tab, as a shopkeeper's keyboard
    // would leave it.
    lastColumn->setFocus(Qt::TabFocusReason);
    tavo::keyClick(lastColumn, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The ring: pixels in the ring's colour that were not there, around the row.
    const QImage focused = list->grab().toImage();
    // Counts pixels that differ from the unfocused grab and match the theme's ring colour exactly.
    int ring = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y) &&
                QColor(focused.pixel(x, y)) == QColor(theme::kFocusRing))
                ++ring;
    // More than twice the list's width in ring pixels: at least the ring's top and bottom edges
    // are drawn.
    EXPECT_GT(ring, 2 * list->width());
    // Down moves the ring to the next row.
    tavo::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

// A list whose names are written decomposed (NFD) against a shop whose names
// are composed: the name the shop has is left out until the shopkeeper chooses
// to add it anyway, and every name stored is composed.
TEST(ImportScreen, ANameTheShopHasIsLeftOutUnlessAddedAnyway) {
    // A name already held is matched even when written in a decomposed form. It is left out until
    // the shopkeeper ticks the choice, and all names are stored composed.
    ImportPage p;
    // Both names are built from composed code points, the form the shop stores.
    const QString soap = QStringView(u"\u1E62\u1ECD\u0300b\u1ECD\u0300 d\u00FAd\u00FA soap").toString();
    const QString beans = QStringView(u"\u1EB8\u0300w\u00E0 Ol\u00F3yin").toString();
    ItemInput held;
    held.name = soap;
    held.sellPriceKobo = 40000;
    await(p.container->read(itemsRepoProvider)->addItem(held));
    // Decomposes to NFD and encodes as UTF-8, so the file's bytes differ from the shop's name.
    const auto nfd = [](const QString& s) { return s.normalized(QString::NormalizationForm_D).toUtf8(); };
    p.pick(p.write("list.csv", "Name,Selling price\n" + nfd(soap) + ",450\n" + nfd(beans) + ",900\n"));
    // The soap row matches the held name despite the different form, so it fails while the beans
    // row is ready.
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
    EXPECT_EQ(p.failures(), QStringList{"Row 2: \u201CName\u201D: The shop already has an item with this name"});
    auto* anyway = visibleChild<QCheckBox>(p.page, QStringLiteral("addHeldNames"));
    ASSERT_NE(anyway, nullptr);
    // By keys: Tab reaches the choice after the left-out rows, Space ticks it,
    // and Tab goes on to the import button under it.
    p.failedList()->setFocus(Qt::TabFocusReason);
    tavo::keyClick(p.failedList(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), anyway);
    // Ticking lets the held name through: two rows ready and none with problems.
    tavo::keyClick(anyway, Qt::Key_Space);
    EXPECT_EQ(p.previewTitle(), QStringLiteral("2 rows ready, 0 with problems"));
    tavo::keyClick(anyway, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), p.button("importRows"));
    // The checkbox stays visible after ticking, so the choice can be undone before importing.
    ASSERT_NE(visibleChild<QCheckBox>(p.page, QStringLiteral("addHeldNames")), nullptr);  // to be taken back
    p.importAndWait();
    // The held soap at 40000 plus the imported soap at 45000 and beans at 90000. These are
    // compared with the composed strings, so a name stored decomposed would not match.
    QStringList stored = p.stored(), want{soap + "|0|40000|0", soap + "|0|45000|0", beans + "|0|90000|0"};
    // Both lists are sorted in Qt's order, so the SQL ordering of the names plays no part in the
    // comparison.
    stored.sort();
    want.sort();
    EXPECT_EQ(stored, want);
    // The review is done: no rows are offered again, and its choices no longer change what it shows.
    EXPECT_EQ(p.bannerText("importedBanner"), QStringLiteral("2 items imported."));
    // After the import the review is over: the checkbox is gone and the preview title is empty.
    EXPECT_EQ(visibleChild<QCheckBox>(p.page, QStringLiteral("addHeldNames")), nullptr);
    EXPECT_EQ(p.previewTitle(), QString());
    EXPECT_TRUE(p.page->findChildren<QWidget*>(QStringLiteral("previewRow")).isEmpty() ||
                !p.page->findChild<QWidget*>(QStringLiteral("preview"))->isVisible());
    auto* column = p.page->findChild<QComboBox*>(QStringLiteral("column_0"));
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->isEnabled());
    // Unticking and changing a column after the import change nothing shown. The store still holds
    // three items.
    anyway->setChecked(false);
    column->setCurrentIndex(column->count() - 1);
    EXPECT_EQ(p.previewTitle(), QString());
    EXPECT_FALSE(p.button("importRows")->isVisible());
    EXPECT_EQ(p.stored().size(), 3);
}

// A row whose name is already held still reports its own fault, and no add-anyway choice is
// offered for it.
TEST(ImportScreen, ARowWhoseNameTheShopHasShowsItsOtherProblems) {
    ImportPage p;
    ItemInput held;
    held.name = QStringLiteral("Rice 50kg");
    held.sellPriceKobo = 4500000;
    await(p.container->read(itemsRepoProvider)->addItem(held));
    // "6.15123E+12" is flagged under the barcode reason keyed "import_err_code_shortened". Beans,
    // with code 616, is ready.
    p.pick(p.write("list.csv", "Name,Barcode,Selling price\nRice 50kg,6.15123E+12,48500\nBeans,616,900\n"));
    EXPECT_EQ(p.failures(),
              QStringList{"Row 2: \u201CBarcode\u201D: " + Tr::load(p.f.assets, "en")("import_err_code_shortened")});
    // Nothing to add anyway: the row has a fault of its own.
    EXPECT_EQ(visibleChild<QCheckBox>(p.page, QStringLiteral("addHeldNames")), nullptr);
    EXPECT_EQ(p.previewTitle(), QStringLiteral("1 row ready, 1 with problems"));
}

// Every reason the review step can give, after the longest column title it
// names, shows whole on the narrowest window in every language: each failure
// row is as tall as its text needs in the program's font, however tall the
// font's lines are.
TEST(ImportScreen, EveryReasonShowsWholeInEveryLanguageAtTheNarrowestWindow) {
    // The translation keys of the reasons shown, each placed in one list row below.
    const char* keys[] = {"import_err_no_name",
                          "import_err_duplicate",
                          "import_err_price",
                          "import_err_qty",
                          "import_err_too_long",
                          "import_err_too_large",
                          "import_err_cut_off",
                          "import_err_columns",
                          "import_err_wrapped",
                          "import_err_code_shortened",
                          "import_err_code_shape",
                          "import_err_page_break",
                          "import_err_too_narrow",
                          "import_err_name_held",
                          "import_err_duplicate_barcode",
                          "barcode_held_by_other",
                          "import_err_code_dressed",
                          "import_err_code_zero",
                          "import_err_two_codes",
                          "import_err_price_check",
                          "import_err_total_row",
                          "import_err_name_only"};
    // A long column title padded with 26 wide letters, so each reason line is as long as the test
    // can make it.
    const QString title = QStringLiteral("Selling price ") + QString(26, u'W');
    // Measured in the program's own fonts, as a shop's computer shows them.
    testing_support::ProgramLook look;
    for (const char* language : {"en", "yo", "ha", "ig", "pcm"}) {
        SCOPED_TRACE(language);
        ImportPage p{QString::fromLatin1(language)};
        p.navigator.resize(800, 600);
        // Row 2 has no name and row 3 has a price "x", so list index 1 is the price failure led by
        // the quoted long title.
        p.pick(p.write("list.csv", "Name," + title.toUtf8() + "\n,1\nRice,x\n"));
        QListView* list = p.failedList();
        ASSERT_TRUE(list->isVisible());
        const QModelIndex shown = list->model()->index(1, 0);
        EXPECT_TRUE(shown.data().toString().startsWith(u'“' + title + u'”')) << shown.data().toString().toStdString();
        // The page's list and its rows' painter, given one row of each reason.
        const Tr tr = Tr::load(p.f.assets, QString::fromLatin1(language));
        // The page's model is swapped for one row per reason, each with the label "Row 12345"
        // under `Qt::UserRole`, so every reason is drawn by the list's own painter.
        auto* reasons = new QStandardItemModel(list);
        for (const char* key : keys) {
            auto* item = new QStandardItem(u'“' + title + QStringLiteral("”: ") + tr(key));
            item->setData(QStringLiteral("Row 12345"), Qt::UserRole);
            reasons->appendRow(item);
        }
        list->setModel(reasons);
        // Waits until the list has laid out its rows, so visual rectangles are real.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->visualRect(reasons->index(0, 0)).width() > 0; }, 10000));
        QFont font = list->font();
        // Measured at the pixel size the rows use, `theme::kBodyMedium`.
        font.setPixelSize(theme::kBodyMedium);
        for (int row = 0; row < reasons->rowCount(); ++row) {
            const QModelIndex index = reasons->index(row, 0);
            const QRect rect = list->visualRect(index);
            const QString text = index.data().toString();
            // The wrap width is the row's width less the 24 and 90 pixels this test takes off.
            const int textWidth = rect.width() - 24 - 90;
            // Word-wrapped height at that width must fit in the row's height, or the reason would
            // be cut off.
            const QRect need = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text);
            EXPECT_LE(need.height(), rect.height()) << keys[row] << ": " << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace tavo
