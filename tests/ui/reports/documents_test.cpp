// The report, sales and statement documents, read back: CSV text re-parsed to
// the same cells, and every PDF read both by our own reader and by poppler's
// tools (pdftotext, pdfinfo, pdffonts), which must agree.
#include "ui/reports/documents.h"

#include "domain/intake/csv.h"
#include "domain/report_texts.h"
#include "domain/intake/pdf_table.h"
#include "domain/intake/pdf_text.h"
#include "engine/asset_bundle.h"
#include "l10n/tr.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <ctime>

namespace tavo {
namespace {

// Local times below are Lagos times.
std::int64_t lagosAt(int y, int mo, int d, int h, int mi) {
    // Builds the instant from a Lagos wall-clock time, so tests can state printed dates as the
    // shop sees them. Lagos is one hour ahead of UTC, so lagosAt(2025, 3, 5, 0, 0) is 23:00 UTC on
    // 4 March.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Africa/Lagos")).toMSecsSinceEpoch();
}

QByteArray fontFile(const char* name) {
    // Reads a font from the source tree. An unreadable file gives an empty array rather than
    // failing here, so a missing font shows up later as a builder error.
    QFile f(QStringLiteral(TAVO_FONT_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

class DocumentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Sets the process time zone once for the whole suite, before any test runs. tzset makes
        // the C library reread TZ, so code formatting local time prints Lagos dates and hours
        // whatever the machine's own zone.
        qputenv("TZ", "Africa/Lagos");
        tzset();
    }

    void SetUp() override {
        // Each test gets both Roboto faces under the asset paths the builders look up.
        // EveryBuilderFailsWithoutTheBoldFont passes its own bundle with the bold face left out.
        fonts.add(QStringLiteral("assets/fonts/Roboto-Regular.ttf"), fontFile("Roboto-Regular.ttf"));
        fonts.add(QStringLiteral("assets/fonts/Roboto-Bold.ttf"), fontFile("Roboto-Bold.ttf"));
        // Loads the English strings from the folder above TAVO_L10N_DIR, so expected labels come
        // from tr and not from literals that could drift from the catalogue.
        tr = Tr::load(DirAssetBundle(QStringLiteral(TAVO_L10N_DIR "/..")), QStringLiteral("en"));
    }

    static QByteArray wait(QFuture<QByteArray> f) {
        // Blocks until the builder's future is done. result() then hands back the bytes, or
        // rethrows an exception the builder raised; EveryBuilderFailsWithoutTheBoldFont relies on
        // that rethrow.
        f.waitForFinished();
        return f.result();
    }

    // Starts empty; SetUp fills it, and gtest makes a fresh fixture for each test, so fonts never
    // carry over between tests.
    MemoryAssetBundle fonts{{}};
    Tr tr;
};

// --- reading back ------------------------------------------------------------

struct Tool {
    QString out;
    // Stays -1 when the program could not be started or did not end in time, so a missing tool is
    // told apart from a nonzero exit.
    int code = -1;
};

Tool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Tool t;
    // Waits up to 60 seconds. On a failed start or a timeout the Tool keeps code -1 and empty
    // output; standard error is never read.
    if (!p.waitForStarted() || !p.waitForFinished(60000)) return t;
    t.code = p.exitCode();
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    return t;
}

QString savePdf(const QByteArray& bytes, const QString& name) {
    // Creates the output folder on first use, so the PDF and its preview land where later checks
    // look for them by path.
    QDir().mkpath(QStringLiteral(TAVO_TEST_OUT));
    const QString path = QStringLiteral(TAVO_TEST_OUT "/") + name + QStringLiteral(".pdf");
    QFile f(path);
    // The open and write are not checked; a failed write shows up later as pdfinfo or pdftotext
    // failing on the path.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    // Page 1 as a picture for review.
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), path,
             QStringLiteral(TAVO_TEST_OUT "/") + name});
    return path;
}

QStringList words(const QString& text) {
    // Splits on any run of whitespace and drops empty pieces, so leading, trailing or doubled
    // spaces and line breaks never make empty words. Our reader and pdftotext can then be compared
    // word for word whatever their spacing.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

int pageCount(const QString& path) {
    const Tool info = runTool(QStringLiteral("pdfinfo"), {path});
    // Reads the "Pages: N" line of pdfinfo; with no such line (no pdfinfo, or a file it cannot
    // read) the count is -1.
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

/// The words of every page, by our reader; each page checked against
/// pdftotext -raw of that page (a missing pdftotext fails the test).
QList<QStringList> readBack(const QByteArray& bytes, const QString& name) {
    const QString path = savePdf(bytes, name);
    const QList<TextRun> runs = pdfTextRuns(bytes);
    // The page count comes from pdfinfo, not from our reader, so a page our reader misses still
    // gets a slot and is checked against pdftotext.
    const int pages = pageCount(path);
    EXPECT_GT(pages, 0) << "pdfinfo missing or unreadable file";
    // Glyphs are placed one by one: runs that touch on one line make one word.
    QList<QString> text(std::max(pages, 0));
    const TextRun* last = nullptr;
    for (const TextRun& r : runs) {
        // Runs on a page pdfinfo did not count are dropped rather than indexing past the list.
        if (r.page >= text.size()) continue;
        // A run joins the previous word only when it is on the same page, within half a point
        // vertically, and not to its left. It must also start less than 0.15 of its font size
        // after the last run's end: at size 10 a gap under 1.5 points joins, a wider one starts a
        // new word.
        const bool joins = last && last->page == r.page && std::abs(last->y - r.y) < 0.5 &&
                           r.x - last->endX < 0.15 * r.size && r.x >= last->x;
        text[r.page] += (joins ? QString() : QStringLiteral(" ")) + r.text;
        // Points into runs, which outlives the loop, so the next run is compared with this one.
        last = &r;
    }
    QList<QStringList> ours;
    for (const QString& page : text) ours << words(page);
    for (int p = 0; p < pages; ++p) {
        // -raw keeps content-stream order. -f and -l both set to p+1 (pdftotext counts pages from
        // 1) read one page, and the "-" target writes it to standard output.
        const Tool t = runTool(QStringLiteral("pdftotext"),
                               {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(p + 1),
                                QStringLiteral("-l"), QString::number(p + 1), path, QStringLiteral("-")});
        EXPECT_EQ(t.code, 0) << "pdftotext is needed to read the documents back";
        // Both readers must give the same words in the same order; a difference names the document
        // and page.
        EXPECT_EQ(ours[p], words(t.out)) << name.toStdString() << " page " << p + 1;
    }
    return ours;
}

void expectRobotoOnly(const QString& path) {
    const Tool t = runTool(QStringLiteral("pdffonts"), {path});
    ASSERT_EQ(t.code, 0) << "pdffonts is needed";
    // pdffonts prints a header line and a rule before its table, so the first two lines are
    // skipped.
    const QStringList lines = t.out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    // An empty table would mean no fonts were listed, and the loop below would then pass without
    // checking anything.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // The first column is the font name; taking what follows the last '+' drops a subset tag,
        // so only the base name is compared.
        const QString font = line.section(u' ', 0, 0).section(u'+', -1);
        EXPECT_TRUE(font == QStringLiteral("Roboto-Regular") || font == QStringLiteral("Roboto-Bold"))
            << line.toStdString();
        // Each font must be marked embedded in pdffonts' yes/no flag columns.
        EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << "not embedded: " << line.toStdString();
    }
}

QString pageSize(const QString& path) {
    const Tool info = runTool(QStringLiteral("pdfinfo"), {path});
    // Takes pdfinfo's page size in points, such as "595 x 842" for A4 portrait. With no match
    // captured(1) is empty, which fails any comparison with a real size.
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+ x [\\d.]+)")).match(info.out);
    return m.captured(1);
}

// True when seq appears as consecutive words somewhere in page; an empty seq is always found.
bool containsRun(const QStringList& page, const QStringList& seq) {
    for (qsizetype i = 0; i + seq.size() <= page.size(); ++i)
        if (page.mid(i, seq.size()) == seq) return true;
    return false;
}

// --- fixtures ------------------------------------------------------------

ReportPack samplePack(int stockItems) {
    // A report with fixed figures that the row and PDF tests read back. All money is in kobo, 100
    // to the naira, so 1'250'000 is ₦12,500.
    ReportPack pack;
    pack.title = QStringLiteral("Mama Ngozi Stores");
    pack.period = QStringLiteral("Today");
    pack.report.salesKobo = 1'250'000;
    // Every method is listed, zeros included; the rows test shows the zero trade-in line is still
    // printed, as ₦0.
    pack.report.byMethod = {{PaymentMethod::cash, 1'000'000},
                            {PaymentMethod::transfer, 250'000},
                            {PaymentMethod::pos, 0},
                            {PaymentMethod::credit, 0},
                            {PaymentMethod::tradeIn, 0}};
    pack.report.costKobo = 800'000;
    pack.report.expensesKobo = 50'000;
    pack.report.saleCount = 7;
    pack.report.topByProfit = {{QStringLiteral("Rice 50kg"), 2000, 300'000}};
    // Item i holds 3000+i thousandths of a unit at 25'000 kobo (₦250) each. With two items the
    // stock value is 3.000×250 + 3.001×250 = ₦1,500.25; item 24 is 3.024 units worth ₦756.
    for (int i = 0; i < stockItems; ++i)
        pack.activity.push_back(
            {QStringLiteral("id%1").arg(i), QStringLiteral("Item %1").arg(i), 3000 + i, 0, 0, 0, 0, 25'000});
    return pack;
}

SaleExportRow saleRow(std::int64_t at, const QString& number, const QString& item, std::int64_t amount,
                      std::int64_t vat = 0) {
    // A sale of 2 pcs (2000 thousandths) by one staff member, paid by cash and transfer. Gain is a
    // fifth of the amount by integer division, so 1'250'000 kobo gives 250'000 (₦2,500).
    SaleExportRow r;
    r.createdAt = at;
    r.number = number;
    r.item = item;
    r.unit = QStringLiteral("pcs");
    r.staff = QStringLiteral("Tunde");
    r.qtyMilli = 2000;
    r.amountKobo = amount;
    r.vatKobo = vat;
    r.gainKobo = amount / 5;
    r.paidBy = {PaymentMethod::cash, PaymentMethod::transfer};
    return r;
}

// --- report rows and CSV ---------------------------------------------------------

TEST_F(DocumentsTest, ReportRowsCarryVatAndFeesOnlyWhenNotZero) {
    ReportPack pack = samplePack(2);
    const auto plain = reportRows(pack, tr);
    // With no VAT and no fees the report has 15 rows; each of those two adds a row when not zero,
    // giving 17 below.
    ASSERT_EQ(plain.size(), 15);
    EXPECT_EQ(plain[0], qMakePair(tr("sales_total"), QStringLiteral("₦12,500")));
    EXPECT_EQ(plain[5].first, QStringLiteral("  ") + tr("method_tradeIn"));
    EXPECT_EQ(plain[5].second, QStringLiteral("₦0"));
    EXPECT_EQ(plain[6], qMakePair(tr("number_of_sales"), QStringLiteral("7")));
    // Gross profit is sales less cost: 1'250'000 − 800'000 = 450'000 kobo, which is ₦4,500, and
    // 450'000 / 1'250'000 is 36%.
    EXPECT_EQ(plain[9], qMakePair(tr("gross_profit"), QStringLiteral("₦4,500 (36%)")));
    // Money made takes expenses off gross profit: ₦4,500 − ₦500 = ₦4,000.
    EXPECT_EQ(plain[11], qMakePair(tr("money_made"), QStringLiteral("₦4,000")));
    EXPECT_EQ(plain[12], qMakePair(tr("stock_value"), QStringLiteral("₦1,500.25")));

    pack.report.vatKobo = 7'500;
    pack.report.feesKobo = 10'000;
    const auto full = reportRows(pack, tr);
    ASSERT_EQ(full.size(), 17);
    // The two new rows sit at 8 and 9, pushing money made from 11 to 13. 7'500 kobo prints as ₦75,
    // with no decimals shown for whole naira.
    EXPECT_EQ(full[8], qMakePair(tr("vat_collected"), QStringLiteral("₦75")));
    EXPECT_EQ(full[9], qMakePair(tr("fees_collected"), QStringLiteral("₦100")));
    // Fees add to money made (₦4,000 + ₦100 = ₦4,100); the VAT leaves it unchanged.
    EXPECT_EQ(full[13], qMakePair(tr("money_made"), QStringLiteral("₦4,100")));
}

TEST_F(DocumentsTest, ReportCsvBytesReparseToTheSameCells) {
    ReportPack pack = samplePack(0);
    // A title with a comma and quotes, which the CSV must quote, doubling the inner quotes.
    pack.title = QStringLiteral("Ade, \"Best\" Shop");
    // The first name looks like a spreadsheet formula. Quantities are in thousandths and the last
    // field is the unit price, so 500 units at ₦25,000 come to ₦12,500,000, and −2 units at ₦100
    // come to −₦200.
    pack.activity = {{QStringLiteral("a"), QStringLiteral("=1+2"), 500'000, 0, 0, 0, 0, 2'500'000},
                     {QStringLiteral("b"), QStringLiteral("Àmàlà flour"), -2000, 0, 0, 0, 0, 10'000}};
    const QByteArray bytes = csvFileBytes(reportCsv(pack, tr));
    // The file starts with the UTF-8 byte order mark, so spreadsheet programs read the ₦ sign and
    // accented letters as UTF-8.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // The title row is quoted with its inner quotes doubled, and a blank line separates it from
    // the figures.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"Ade, \"\"Best\"\" Shop\",Today\r\n\r\n")));
    // Every line break is CRLF: no newline may follow anything but a carriage return.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // The formula-like name gets a leading apostrophe so a spreadsheet shows it as text. CSV
    // amounts carry no ₦ sign, and the one with commas is quoted.
    EXPECT_TRUE(text.contains(QStringLiteral("'=1+2,500,\"12,500,000\"")));

    const QList<QStringList> cells = parseCsv(QString::fromUtf8(bytes));
    // One title row, 15 figure rows, the item header and two items; blank separator lines give no
    // row, so the header sits at index 16.
    ASSERT_EQ(cells.size(), 1 + 15 + 1 + 2);
    EXPECT_EQ(cells[0], (QStringList{QStringLiteral("Ade, \"Best\" Shop"), QStringLiteral("Today")}));
    EXPECT_EQ(cells[1], (QStringList{tr("sales_total"), QStringLiteral("₦12,500")}));
    EXPECT_EQ(cells[16], (QStringList{tr("item"), tr("in_stock"), tr("amount")}));
    // The apostrophe stays in the parsed cell: the file holds the marked text, not the formula.
    EXPECT_EQ(cells[17], (QStringList{QStringLiteral("'=1+2"), QStringLiteral("500"), QStringLiteral("12,500,000")}));
    EXPECT_EQ(cells[18], (QStringList{QStringLiteral("Àmàlà flour"), QStringLiteral("-2"), QStringLiteral("-200")}));
}

// Every figure the report files, the sales list and the statement carry, on
// figures at their bounds (exact, or past 64 bits once multiplied) and on old
// rows past their bounds: each is exact or "Needs a fix", in the rows, the CSV
// and the PDF read back; never a held limit printed as money, never a
// difference of held figures.
TEST_F(DocumentsTest, EveryFigureIsExactOrNeedsAFix) {
    const QString fix = tr("needs_fix");
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Just below int64's maximum and beyond every bound, standing for a stored row that no bound
    // ever checked.
    const std::int64_t old = 9'223'372'036'854'775'000;  // a row written before the bounds were kept
    struct Case {
        const char* name;
        ReportPack pack;
        QList<QPair<QString, QString>> want;  // label -> value in the rows, the CSV and the PDF
        QString headline;
    };
    ReportPack atBounds = samplePack(0);
    // One sale at the amount bound, with cost at half of it. The rows print the bound as
    // ₦10,000,000,000 (so it is 10^12 kobo), and gross profit comes to 50%.
    atBounds.report =
        buildReport(0, 0, {{"milo", "Milo", bounds::kQuantityMilli, bounds::kAmountKobo, bounds::kAmountKobo / 2, 0}},
                    {{PaymentMethod::cash, bounds::kAmountKobo}}, {}, 1, 0);
    // The quantity bound (printed elsewhere as 1000000000 pcs) at the price bound. Their product
    // overflows 64 bits, so stock value must read needs_fix, not a wrapped number.
    atBounds.activity = {{"milo", "Milo", bounds::kQuantityMilli, 0, 0, 0, 0, bounds::kPriceKobo}};
    // The total bound prints in full as ₦10,000,000,000,000, so owed-to-you is checked against its
    // own bound, not the amount's.
    atBounds.owedToYouKobo = bounds::kTotalKobo;
    ReportPack oldRows = samplePack(0);
    // Sales at int64's maximum and an item at the old figure. Every sum or difference built from
    // them is past its bound, so each listed row must read needs_fix and the headline becomes
    // headline_needs_fix.
    oldRows.report = buildReport(max, 0, {{"milo", "Milo", 1000, old, old - 1000, 0}}, {{PaymentMethod::cash, max - 5}},
                                 {{"milo", 1000, old, 500}}, 1, 0);
    oldRows.owedToYouKobo = max;
    const Case cases[] = {
        {"at-bounds",
         atBounds,
         {{tr("sales_total"), QStringLiteral("₦10,000,000,000")},
          {QStringLiteral("  ") + tr("method_cash"), QStringLiteral("₦10,000,000,000")},
          {tr("gross_profit"), QStringLiteral("₦5,000,000,000 (50%)")},
          {tr("money_made"), QStringLiteral("₦5,000,000,000")},
          {tr("stock_value"), fix},  // 10^9 units at N10^10: past 64 bits
          {tr("owed_to_you"), QStringLiteral("₦10,000,000,000,000")}},
         QStringLiteral("You made ₦5,000,000,000 profit in this period.")},
        {"old-rows",
         oldRows,
         {{tr("sales_total"), fix},
          {QStringLiteral("  ") + tr("method_cash"), fix},
          {tr("cost_of_goods"), fix},
          {tr("gross_profit"), fix},
          {tr("expenses"), fix},
          {tr("money_made"), fix},
          {tr("owed_to_you"), fix}},
         tr("headline_needs_fix")},
    };
    // Catches int64's maximum printed as money or as a count: as kobo it reads ₦92,233,720,…, and
    // as units it begins 9,223,372.
    const auto heldAsMoney = [](const QString& text) {
        return text.contains(QStringLiteral("92,233,720")) || text.contains(QStringLiteral("9,223,372"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPair<QString, QString>> rows = reportRows(c.pack, tr);
        for (const auto& w : c.want)
            EXPECT_TRUE(rows.contains(w)) << w.first.toStdString() << " " << w.second.toStdString();
        // No row, listed or not, may print a held figure as money.
        for (const auto& r : rows) EXPECT_FALSE(heldAsMoney(r.second)) << r.second.toStdString();
        EXPECT_EQ(reportHeadline(c.pack.report, 0, false, tr), c.headline);

        const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFileBytes(reportCsv(c.pack, tr))));
        for (const auto& w : c.want) EXPECT_TRUE(csv.contains(QStringList{w.first, w.second})) << w.first.toStdString();
        for (const QStringList& row : csv)
            for (const QString& cell : row) EXPECT_FALSE(heldAsMoney(cell)) << cell.toStdString();

        const QByteArray pdf = wait(buildReportPdf(fonts, c.pack, tr));
        const QList<QStringList> table = pdfTable(pdf);
        for (const auto& w : c.want)
            EXPECT_TRUE(table.contains(QStringList{w.first.trimmed(), w.second})) << w.first.toStdString();
        for (const TextRun& run : pdfTextRuns(pdf)) EXPECT_FALSE(heldAsMoney(run.text)) << run.text.toStdString();

        const QString shared = dailySummaryText(QStringLiteral("Shop"), 0, c.pack.owedToYouKobo,
                                                QStringLiteral("Today"), c.pack.report, {}, 0);
        EXPECT_FALSE(heldAsMoney(shared)) << shared.toStdString();
        // The shared summary names needs-fix words only in the old-rows case; at the bounds every
        // figure is exact.
        EXPECT_EQ(shared.contains(needsFixWords()), QString(c.name) == QLatin1String("old-rows"))
            << shared.toStdString();
    }

    // The sales list: a line's amount, VAT and gain against the amount's bound
    // (as the receipt shows them), the totals they enter marked with them.
    {
        SaleExportRow atBound = saleRow(lagosAt(2025, 3, 5, 9, 0), "S-1", "Milo", bounds::kAmountKobo, 1000);
        // VAT at the amount bound must print in full, like the amount itself.
        atBound.vatKobo = bounds::kAmountKobo;
        // One kobo past the amount bound: amount, VAT and gain must each become needs_fix rather
        // than ₦10,000,000,000.01.
        SaleExportRow onePast = saleRow(lagosAt(2025, 3, 5, 9, 5), "S-2", "Indomie", bounds::kAmountKobo + 1, 1000);
        onePast.vatKobo = bounds::kAmountKobo + 1;
        onePast.gainKobo = bounds::kAmountKobo + 1;
        // A line carrying kHeldFigure as its amount prints needs_fix in the amount column.
        const SaleExportRow limit = saleRow(lagosAt(2025, 3, 5, 9, 9), "S-3", "Old", kHeldFigure, 1000);
        for (const bool forCsv : {false, true}) {
            SCOPED_TRACE(forCsv);
            // The CSV form drops the ₦ sign; both forms must treat the bounds alike.
            const QString big = forCsv ? QStringLiteral("10,000,000,000") : QStringLiteral("₦10,000,000,000");
            const QList<QStringList> table = salesExportRows({atBound, onePast, limit}, tr, true, forCsv);
            // With VAT present and gain on, columns 4 to 6 are amount, VAT and gain.
            ASSERT_EQ(table[0].mid(4, 3), (QStringList{tr("amount"), tr("vat"), tr("gain")}));
            EXPECT_EQ(table[1].mid(4, 2), (QStringList{big, big}));
            EXPECT_EQ(table[2].mid(4, 3), (QStringList{fix, fix, fix}));
            EXPECT_EQ(table[3][4], fix);
            // Totals that take in a held or past-bound line are marked as well, never summed.
            EXPECT_EQ(table.back().mid(4, 2), (QStringList{fix, fix}));  // the totals take in the held lines
        }
        const QList<QStringList> csv = parseCsv(QString::fromUtf8(
            csvFileBytes(salesCsv(QStringLiteral("Shop"), QStringLiteral("Today"), {atBound, onePast}, tr, true))));
        for (const QStringList& row : csv)
            for (const QString& cell : row)
                EXPECT_FALSE(cell.contains(QStringLiteral("10,000,000,000.01"))) << cell.toStdString();
        const QByteArray pdf =
            wait(buildSalesPdf(fonts, QStringLiteral("Shop"), QStringLiteral("Today"), {atBound, onePast}, tr, true));
        for (const TextRun& run : pdfTextRuns(pdf))
            EXPECT_FALSE(run.text.contains(QStringLiteral("10,000,000,000.01"))) << run.text.toStdString();
    }

    // The statement: a running balance that takes in an old row stays marked.
    const std::vector<StatementRow> statement =
        withRunningBalance({{lagosAt(2025, 3, 5, 9, 0), QStringLiteral("Rice"), 1'250'000, 0},
                            {lagosAt(2025, 3, 5, 10, 0), QStringLiteral("Old"), old, 0},
                            {lagosAt(2025, 3, 5, 11, 0), QStringLiteral("Paid"), -old, 0}});
    // Before the old row nothing is held, so the first balance is plain.
    EXPECT_EQ(statement[0].balanceKobo, 1'250'000);
    EXPECT_EQ(statement[2].balanceKobo, kHeldFigure);  // never 12,500 from two held figures
    const QByteArray pdf = wait(buildStatementPdf(fonts, QStringLiteral("Shop"), QStringLiteral("Ada"), statement, tr));
    const QList<QStringList> table = pdfTable(pdf);
    // The old row prints needs_fix for both its entry and its balance. The date prints as
    // d/M/yyyy, without leading zeros.
    EXPECT_TRUE(table.contains(QStringList{QStringLiteral("5/3/2025"), QStringLiteral("Old"), fix, fix}));
    for (const TextRun& run : pdfTextRuns(pdf)) EXPECT_FALSE(heldAsMoney(run.text)) << run.text.toStdString();
    const QString text = statementText(QStringLiteral("Shop"), QStringLiteral("Ada"), statement);
    EXPECT_FALSE(heldAsMoney(text)) << text.toStdString();
    // The text form closes on the balance line in asterisks, marked rather than given a figure.
    EXPECT_TRUE(text.endsWith(QStringLiteral("*Balance: Needs a fix*"))) << text.toStdString();

    // An entry is checked against its own bound (an amount's), not a total's:
    // ₦20,000,000,000 fits a total but is no entry, in the PDF as in the text.
    const std::vector<StatementRow> pastAmount =
        withRunningBalance({{lagosAt(2025, 3, 5, 9, 0), QStringLiteral("Rice"), 250'000, 0},
                            {lagosAt(2025, 3, 6, 9, 0), QStringLiteral("Synced"), bounds::kAmountKobo * 2, 0}});
    const QByteArray held =
        wait(buildStatementPdf(fonts, QStringLiteral("Shop"), QStringLiteral("Ada"), pastAmount, tr));
    // kAmountKobo × 2 is ₦20,000,000,000; on 6 March both the entry and the balance read
    // needs_fix.
    EXPECT_TRUE(pdfTable(held).contains(QStringList{QStringLiteral("6/3/2025"), QStringLiteral("Synced"), fix, fix}));
    for (const TextRun& run : pdfTextRuns(held))
        EXPECT_FALSE(run.text.contains(QStringLiteral("20,000,00"))) << run.text.toStdString();

    // Quantities a count gives: exact, or marked; a difference past the bound
    // or of an old row is never printed as a number.
    const std::pair<CountResult, QString> counts[] = {
        {{QStringLiteral("Milo"), 5'000, 2'000, 100}, QStringLiteral("-3")},
        {{QStringLiteral("Milo"), bounds::kQuantityMilli, 0, 100}, QStringLiteral("-1000000000")},
        {{QStringLiteral("Milo"), bounds::kQuantityMilli, -bounds::kQuantityMilli, 100}, fix},
        {{QStringLiteral("Milo"), max, 0, 100}, fix},
        {{QStringLiteral("Milo"), 0, -max, 100}, fix},
    };
    // Each line's difference is its second figure less its first. 2'000 − 5'000 thousandths is −3
    // units, and 0 − kQuantityMilli is the bound itself. −kQuantityMilli − kQuantityMilli is twice
    // the bound, so it is marked, as are the lines built on int64's limits.
    for (const auto& [line, want] : counts)
        EXPECT_EQ(figureText(line.differenceMilli(), fix, Bound::quantity), want) << line.expectedMilli;
    // A held figure passed straight to figureText is marked too.
    EXPECT_EQ(figureText(max, fix, Bound::quantity), fix);
}

// --- sales table ------------------------------------------------------------

TEST_F(DocumentsTest, SalesRowsColumnsFollowVatAndGain) {
    const std::int64_t at = lagosAt(2025, 3, 5, 9, 5);
    SaleExportRow fee = saleRow(at, QStringLiteral("R-2"), QStringLiteral("Delivery"), 50'000);
    // A fee row: no gain, paid in cash only; it leaves its quantity cell empty.
    fee.isFee = true;
    fee.gainKobo = 0;
    fee.paidBy = {PaymentMethod::cash};
    struct Case {
        const char* name;
        std::vector<SaleExportRow> rows;
        bool gain;
        bool csv;
        int columns;
        QStringList total;
    };
    // Seven base columns, one more for VAT when any row has it, and one more for gain when asked.
    // Even an empty list gets a header and a ₦0 total.
    const Case cases[] = {
        {"empty", {}, false, false, 7, {tr("total"), "", "", "", QStringLiteral("₦0"), "", ""}},
        {"no vat, gain",
         {saleRow(at, "R-1", "Rice", 1'250'000), fee},
         true,
         false,
         8,
         {tr("total"), "", "", "", QStringLiteral("₦13,000"), QStringLiteral("₦2,500"), "", ""}},
        {"vat, no gain, csv",
         {saleRow(at, "R-1", "Rice", 1'250'000, 7'500), fee},
         false,
         true,
         8,
         {tr("total"), "", "", "", QStringLiteral("13,000"), QStringLiteral("75"), "", ""}},
        {"vat and gain",
         {saleRow(at, "R-1", "Rice", 1'250'000, 7'500)},
         true,
         false,
         9,
         {tr("total"), "", "", "", QStringLiteral("₦12,500"), QStringLiteral("₦75"), QStringLiteral("₦2,500"), "", ""}},
    };
    // In "no vat, gain" the total is ₦12,500 + ₦500 = ₦13,000, and the ₦2,500 gain is the rice's
    // alone, since the fee's gain is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> t = salesExportRows(c.rows, tr, c.gain, c.csv);
        // A header, one row per sale, then the total.
        ASSERT_EQ(t.size(), static_cast<qsizetype>(c.rows.size()) + 2);
        for (const QStringList& row : t) EXPECT_EQ(row.size(), c.columns);
        EXPECT_EQ(t.back(), c.total);
        // A VAT column appears when there are 9 columns, or 8 with gain off.
        EXPECT_EQ(t[0].contains(tr("vat")), c.columns == 9 || (c.columns == 8 && !c.gain));
        EXPECT_EQ(t[0].contains(tr("gain")), c.gain);
    }
    const QList<QStringList> t = salesExportRows({saleRow(at, "R-1", "Rice", 1'250'000), fee}, tr, false);
    // Time is Lagos local dd/MM/yyyy HH:mm, 2000 thousandths prints as "2 pcs", and payment
    // methods are joined by " + ".
    EXPECT_EQ(t[1], (QStringList{QStringLiteral("05/03/2025 09:05"), QStringLiteral("R-1"), QStringLiteral("Rice"),
                                 QStringLiteral("2 pcs"), QStringLiteral("₦12,500"),
                                 tr("method_cash") + QStringLiteral(" + ") + tr("method_transfer"),
                                 QStringLiteral("Tunde")}));
    EXPECT_EQ(t[2][2], QStringLiteral("Delivery"));
    EXPECT_EQ(t[2][3], QString());
    // Quantities at their bound print exactly; past it (old rows) they are
    // marked in the file's language, never "9223372036854775 pcs".
    for (const bool csv : {false, true}) {
        SaleExportRow atBound = saleRow(at, "R-3", "Rice", 1'250'000);
        atBound.qtyMilli = bounds::kQuantityMilli;
        SaleExportRow past = saleRow(at, "R-4", "Rice", 1'250'000);
        past.qtyMilli = kHeldFigure;
        SaleExportRow justPast = saleRow(at, "R-5", "Rice", 1'250'000);
        justPast.qtyMilli = bounds::kQuantityMilli + 1;
        const QList<QStringList> q = salesExportRows({atBound, past, justPast}, tr, false, csv);
        // The quantity bound prints as the exact whole number of units, without thousands
        // separators.
        EXPECT_EQ(q[1][3], QStringLiteral("1000000000 pcs"));
        EXPECT_EQ(q[2][3], tr("needs_fix") + QStringLiteral(" pcs"));
        // One thousandth past the bound is marked exactly like the held figure, in both forms.
        EXPECT_EQ(q[3][3], tr("needs_fix") + QStringLiteral(" pcs"));
    }
}

TEST_F(DocumentsTest, SalesCsvQuotesAmountsWithCommas) {
    const QString text = salesCsv(QStringLiteral("Blue Gate"), QStringLiteral("This month"),
                                  {saleRow(lagosAt(2025, 3, 5, 9, 5), "R-1", "=SUM(A1)", 1'250'000)}, tr, false);
    // Lines are CRLF-separated; the count pins the layout of one sale.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5);
    // A title that needs no quoting is written bare.
    EXPECT_EQ(lines[0], QStringLiteral("Blue Gate,This month"));
    EXPECT_EQ(lines[1], QString());
    // The formula-like item gets an apostrophe, and the amount with a comma is quoted.
    EXPECT_TRUE(lines[3].contains(QStringLiteral(",'=SUM(A1),2 pcs,\"12,500\",")));
}

// --- names ------------------------------------------------------------------

TEST_F(DocumentsTest, FileNames) {
    // After "statement-", each run of spaces or punctuation becomes one hyphen and accented
    // letters are kept. Path characters never survive: "../etc/passwd" leaves "-etc-passwd".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Blue Gate & Co."), QStringLiteral("statement-Blue-Gate-Co-.pdf")},
        {QStringLiteral("Adé Òní"), QStringLiteral("statement-Adé-Òní.pdf")},
        {QStringLiteral("Ọládipọ̀ Adéwálé Ẹ̀wà"), QStringLiteral("statement-Ọládipọ̀-Adéwálé-Ẹ̀wà.pdf")},
        {QStringLiteral("Ade\u0301 \u0300Okafor"),
         QStringLiteral("statement-Adé-Okafor.pdf")},  // form C; a lone mark is no letter
        {QStringLiteral("Chukwuemeka 2 (Ọ̀nị̀chà)"), QStringLiteral("statement-Chukwuemeka-2-Ọ̀nị̀chà-.pdf")},
        {QStringLiteral("../etc/passwd"), QStringLiteral("statement--etc-passwd.pdf")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("statement-a-b-c-d-e-f-g-h-i-j.pdf")},
        {QStringLiteral("Emeka"), QStringLiteral("statement-Emeka.pdf")},
    };
    // Names are composed first: e plus a combining acute becomes é, and a mark with no letter
    // before it is dropped.
    for (const auto& [name, file] : cases) EXPECT_EQ(statementFileName(name), file) << name.toStdString();
    // Names that differ only in their tone marks or dots get files of their own.
    QSet<QString> files;
    for (const char* name : {"Ade", "Adé", "Adè", "Àdé", "Ọlá", "Olá", "Ola"})
        files.insert(statementFileName(QString::fromUtf8(name)));
    // Seven spellings that differ only in marks must give seven distinct files.
    EXPECT_EQ(files.size(), 7);
    // A long name is cut at a letter, its marks kept with it, within the bytes
    // of a file name with room for " (n)"; so is a letter with many marks.
    const QString longName = QString(120, QChar(0x1EB9)).replace(QChar(0x1EB9), QStringLiteral("ẹ̀"));
    const QString manyMarks =
        QStringLiteral("Adé ") + QStringLiteral("a") + QString(300, QChar(0x0301)) + QStringLiteral(" Ọ̀gẹ̀dẹ̀");
    for (const QString& name : {longName, manyMarks, QString(400, u'A')}) {
        const QString cut = statementFileName(name);
        EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf"))) << cut.toStdString();
        // The name plus a " (99)" suffix must fit in 255 UTF-8 bytes.
        EXPECT_LE(cut.toUtf8().size() + QByteArray(" (99)").size(), 255) << cut.toStdString();
        const QString kept = cut.chopped(4);
        // Dropping the 10-character "statement-" prefix, what is kept must begin the name, or end
        // in a hyphen where a cluster was dropped whole.
        EXPECT_TRUE(name.startsWith(kept.mid(10)) || kept.endsWith(u'-')) << cut.toStdString();
    }
    // The cut keeps each ẹ with its grave instead of splitting the pair.
    EXPECT_TRUE(statementFileName(longName).endsWith(QStringLiteral("ẹ̀.pdf")));
    // The over-marked letter cannot fit, so it goes along with all after it, leaving the hyphen
    // from the space before it.
    EXPECT_EQ(statementFileName(manyMarks), QStringLiteral("statement-Adé-.pdf"));
    // Midnight in Lagos is still 4 March in UTC, so this checks that the name uses the local date;
    // 23:59 stays on 5 March.
    EXPECT_EQ(reportFileName(lagosAt(2025, 3, 5, 0, 0), QStringLiteral("pdf")), "tavo-report-2025-03-05.pdf");
    EXPECT_EQ(reportFileName(lagosAt(2025, 3, 5, 23, 59), QStringLiteral("csv")), "tavo-report-2025-03-05.csv");
}

// --- PDFs read back -----------------------------------------------------------

TEST_F(DocumentsTest, ReportPdfRunsOverTwoPagesWithHeaderRowAndFooterOnEach) {
    // 25 stock rows push the item table onto a second page.
    ReportPack pack = samplePack(25);
    pack.report.vatKobo = 7'500;
    const QByteArray bytes = wait(buildReportPdf(fonts, pack, tr));
    const QList<QStringList> pages = readBack(bytes, QStringLiteral("report"));
    ASSERT_EQ(pages.size(), 2);
    const QString path = QStringLiteral(TAVO_TEST_OUT "/report.pdf");
    // A4 portrait, in points.
    EXPECT_EQ(pageSize(path), QStringLiteral("595 x 842"));
    expectRobotoOnly(path);
    // Each page repeats the table header, the title and a "Tavo · n/2" footer.
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(containsRun(pages[p], words(tr("item") + u' ' + tr("in_stock") + u' ' + tr("amount"))));
        EXPECT_TRUE(
            containsRun(pages[p], {QStringLiteral("Tavo"), QStringLiteral("·"), QStringLiteral("%1/2").arg(p + 1)}));
        EXPECT_TRUE(containsRun(pages[p], words(pack.title)));
    }
    EXPECT_TRUE(containsRun(pages[0], words(headline(pack.report, 0, QStringLiteral("in this period")))));
    EXPECT_TRUE(containsRun(pages[0], words(tr("vat_collected"))));
    EXPECT_TRUE(containsRun(pages[0], words(tr("gross_profit") + QStringLiteral(" ₦4,500 (36%)"))));
    // Item 24 holds 3'024 thousandths, printed as 3.024, which at ₦250 each comes to ₦756.
    EXPECT_TRUE(containsRun(
        pages[1], {QStringLiteral("Item"), QStringLiteral("24"), QStringLiteral("3.024"), QStringLiteral("₦756")}));
}

TEST_F(DocumentsTest, SalesPdfGivesBackItsTable) {
    std::vector<SaleExportRow> rows;
    const std::int64_t at = lagosAt(2025, 3, 5, 9, 5);
    // Forty sales fill two landscape pages; sale 3 alone carries VAT, which adds the VAT column to
    // every row.
    for (int i = 0; i < 40; ++i)
        rows.push_back(saleRow(at, QStringLiteral("R-%1").arg(i), QStringLiteral("Rice"), 1'250'000, i == 3 ? 500 : 0));
    const QByteArray bytes =
        wait(buildSalesPdf(fonts, QStringLiteral("Blue Gate"), QStringLiteral("Today"), rows, tr, true));
    const QList<QStringList> pages = readBack(bytes, QStringLiteral("sales"));
    ASSERT_EQ(pages.size(), 2);
    const QString path = QStringLiteral(TAVO_TEST_OUT "/sales.pdf");
    // A4 landscape, in points.
    EXPECT_EQ(pageSize(path), QStringLiteral("842 x 595"));
    expectRobotoOnly(path);
    const QList<QStringList> table = pdfTable(bytes);
    const QList<QStringList> expected = salesExportRows(rows, tr, true);
    QList<QStringList> body;
    for (const QStringList& row : table)
        if (row.size() == expected[0].size() && row.value(1).startsWith(QStringLiteral("R-"))) body << row;
    ASSERT_EQ(body.size(), 40);
    // expected holds the header at index 0, so sale 3 is expected[4].
    EXPECT_EQ(body[3], expected[4]);
    EXPECT_EQ(body[39], expected[40]);
}

TEST_F(DocumentsTest, StatementPdfEndsWithTheLastBalance) {
    const std::vector<StatementRow> rows{
        {lagosAt(2025, 3, 5, 9, 0), QStringLiteral("Rice on credit"), 1'250'000, 1'250'000},
        {lagosAt(2025, 3, 5, 17, 0), QStringLiteral("Paid"), -500'000, 750'000},
    };
    const QByteArray bytes =
        wait(buildStatementPdf(fonts, QStringLiteral("Blue Gate"), QStringLiteral("Ada Obi"), rows, tr));
    const QList<QStringList> pages = readBack(bytes, QStringLiteral("statement"));
    ASSERT_EQ(pages.size(), 1);
    expectRobotoOnly(QStringLiteral(TAVO_TEST_OUT "/statement.pdf"));
    const QList<QStringList> table = pdfTable(bytes);
    EXPECT_TRUE(table.contains(QStringList{QStringLiteral("5/3/2025"), QStringLiteral("Rice on credit"),
                                           QStringLiteral("₦12,500"), QStringLiteral("₦12,500")}));
    EXPECT_TRUE(table.contains(QStringList{QStringLiteral("5/3/2025"), QStringLiteral("Paid"),
                                           QStringLiteral("-₦5,000"), QStringLiteral("₦7,500")}));
    // The page's last two words are the balance label and the closing figure.
    EXPECT_EQ(pages[0].mid(pages[0].size() - 2), (QStringList{tr("balance") + u':', QStringLiteral("₦7,500")}));

    const QList<QStringList> empty =
        readBack(wait(buildStatementPdf(fonts, QStringLiteral("Blue Gate"), QStringLiteral("Ada"), {}, tr)),
                 QStringLiteral("statement-empty"));
    // With no rows the closing balance is ₦0.
    EXPECT_EQ(empty[0].mid(empty[0].size() - 2), (QStringList{tr("balance") + u':', QStringLiteral("₦0")}));
}

// A long shop name wraps in the room the period leaves it: no text of the
// header runs over another, and every word of the name is read back in order.
TEST_F(DocumentsTest, ALongShopNameWrapsBesideThePeriod) {
    const QString name = QStringLiteral(
        "Mama Ngozi and Daughters General Provisions, Cosmetics, Drinks and Household "
        "Goods Wholesale Stores Ltd Ikeja Lagos 2025");
    // Exactly 120 characters, enough to force wrapping in both layouts.
    ASSERT_EQ(name.size(), 120);
    const QString period = QStringLiteral("1 Mar 2025 – 31 Mar 2025");
    ReportPack pack = samplePack(3);
    pack.title = name;
    pack.period = period;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"report-long-name", wait(buildReportPdf(fonts, pack, tr))},
        {"sales-long-name",
         wait(buildSalesPdf(fonts, name, period, {saleRow(lagosAt(2025, 3, 5, 9, 5), "R-1", "Rice", 1'250'000)}, tr,
                            false))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> pages = readBack(c.bytes, QString::fromLatin1(c.name));
        ASSERT_EQ(pages.size(), 1);
        // The name's words, in order, with at most the period between them.
        qsizetype at = 0;
        for (const QString& word : words(name)) {
            // Searching from one past the last match means a repeated word, such as the second
            // "and", must be found after the first. A word that is missing or out of order gives
            // -1.
            at = pages[0].indexOf(word, at);
            ASSERT_GE(at, 0) << word.toStdString();
            ++at;
        }
        EXPECT_TRUE(containsRun(pages[0], words(period)));
        // Glyph runs of one line never overlap, and none leaves the page.
        const QList<TextRun> runs = pdfTextRuns(c.bytes);
        // Sales PDFs are landscape (842 wide) and reports portrait (595); every run must end at
        // least 20 points short of the right edge.
        const double pageWidth = QString::fromLatin1(c.name).startsWith(u's') ? 842 : 595;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            EXPECT_LE(runs[i].endX, pageWidth - 20) << runs[i].text.toStdString();
            for (qsizetype j = i + 1; j < runs.size(); ++j) {
                const TextRun& a = runs[i];
                const TextRun& b = runs[j];
                // Only runs on one line (y within a point) that hold visible text are compared.
                if (std::abs(a.y - b.y) > 1 || a.text.trimmed().isEmpty() || b.text.trimmed().isEmpty()) continue;
                // Two runs may touch, or overlap by at most half a point.
                EXPECT_TRUE(a.endX <= b.x + 0.5 || b.endX <= a.x + 0.5)
                    << a.text.toStdString() << " over " << b.text.toStdString();
            }
        }
    }
}

// Yoruba names carry tone marks that have no precomposed letter (ẹ̀, ọ̀, ẹ́, ọ́):
// the mark is a glyph of its own that must be drawn over its letter and read
// back in order, by our reader and by pdftotext alike.
TEST_F(DocumentsTest, ToneMarksSurviveInEveryDocument) {
    // The shop name ends in ₦, so the currency glyph is read back beside the marked letters.
    const QString shop = QStringLiteral("Ẹ̀ṣọ́ Ọ̀jà Adéṣínà ₦");
    const QString item = QStringLiteral("Ẹ̀wà Olóyin ẹ́fọ́");
    const QString customer = QStringLiteral("Ọládipọ̀ Ṣẹ́gun");
    const QString note = QStringLiteral("Ẹ̀wà ọ́ffice");  // with "ff", which must not become a ligature

    ReportPack pack = samplePack(0);
    pack.title = shop;
    pack.report.topByProfit = {{item, 2000, 300'000}};
    pack.activity.push_back({QStringLiteral("a"), item, 3000, 0, 0, 0, 0, 25'000});
    // The customer reaches the report through its balances.
    pack.balances.push_back({QStringLiteral("c"), customer, QString(), 1'250'000, 4});
    SaleExportRow sale = saleRow(lagosAt(2025, 3, 5, 9, 5), QStringLiteral("R-1"), item, 1'250'000);
    // The sales PDF carries the customer's name in the staff column.
    sale.staff = customer;
    const std::vector<StatementRow> statement{{lagosAt(2025, 3, 5, 9, 0), note, 1'250'000, 1'250'000}};

    const struct {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"report-tones", wait(buildReportPdf(fonts, pack, tr)), {shop, item, customer}},
        {"sales-tones",
         wait(buildSalesPdf(fonts, shop, QStringLiteral("Today"), {sale}, tr, true)),
         {shop, item, customer}},
        {"statement-tones", wait(buildStatementPdf(fonts, shop, customer, statement, tr)), {shop, customer, note}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> pages = readBack(c.bytes, QString::fromLatin1(c.name));
        ASSERT_EQ(pages.size(), 1);
        for (const QString& text : c.expected) EXPECT_TRUE(containsRun(pages[0], words(text))) << text.toStdString();
        // Every tone mark is placed by the font over its letter, not left at
        // the pen position after it (where an unshaped mark lands).
        const QList<TextRun> runs = pdfTextRuns(c.bytes);
        int marks = 0;
        for (const TextRun& r : runs) {
            // Per-glyph positions are checked only when there is one for each character; other
            // runs are skipped.
            if (r.glyphX.size() != static_cast<std::size_t>(r.text.size())) continue;
            for (qsizetype i = 1; i < r.text.size(); ++i) {
                // A mark at index 0 has no letter before it and is not checked.
                if (r.text[i].category() != QChar::Mark_NonSpacing) continue;
                ++marks;
                const auto at = static_cast<std::size_t>(i);
                // An unshaped mark has no advance, so it sits where the next glyph, or the run's
                // end, starts. A shaped one is moved back over its letter, more than 0.05 away.
                const double next = at + 1 < r.glyphX.size() ? r.glyphX[at + 1] : r.endX;
                EXPECT_GT(std::abs(r.glyphX[at] - next), 0.05) << r.text.toStdString();
            }
        }
        // Ensures the loop checked something, for instance that some run had per-glyph positions.
        EXPECT_GT(marks, 0);
    }
}

TEST_F(DocumentsTest, EveryBuilderFailsWithoutTheBoldFont) {
    // A bundle holding only the regular face.
    MemoryAssetBundle regularOnly(
        {{QStringLiteral("assets/fonts/Roboto-Regular.ttf"), fontFile("Roboto-Regular.ttf")}});
    const QFuture<QByteArray> futures[] = {
        buildReportPdf(regularOnly, samplePack(1), tr),
        buildSalesPdf(regularOnly, QStringLiteral("B"), QStringLiteral("P"), {}, tr, false),
        buildStatementPdf(regularOnly, QStringLiteral("B"), QStringLiteral("C"), {}, tr),
    };
    // Each builder's future must end in FontAssetError when the bold face is missing; wait
    // rethrows it from result().
    for (QFuture<QByteArray> f : futures) EXPECT_THROW(wait(f), FontAssetError);
}

}  // namespace
}  // namespace tavo
