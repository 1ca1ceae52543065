// The corpus of office-suite prints (tests/data/pdf/office, made by
// make_office_corpus.py): word-processor tables and spreadsheets, each print
// shifted so that every row in turn meets a page end. Every print is read as
// the import page reads it and judged item by item against the list it was
// made from: an item stored is exact or wrong; an item not stored is flagged
// (a flagged row holds it) or missing. No layout may store a wrong row or lose
// an item without a flag.
#include "domain/intake/csv.h"
#include "domain/intake/csv_import.h"

#include <QFile>
#include <QHash>

#include "domain/intake/pdf_item_list_writer.h"
#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using namespace tavo;

namespace {

const QString kOfficeDir = QStringLiteral(TAVO_SOURCE_DIR "/tests/data/pdf/office/");

QByteArray readOfficeFile(const QString& name) {
    QFile f(kOfficeDir + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

struct Tally {
    int prints = 0, items = 0, exact = 0, flagged = 0, wrong = 0, missing = 0;
    QStringList examples;  // the first wrong or missing items, for the message
};

// Whether a flagged row's text holds the item: its barcode, or the start of
// its name (a clipped cell shows at least that much).
bool holds(const QString& rowText, const ImportRow& item) {
    if (item.barcode && rowText.contains(*item.barcode)) return true;
    return rowText.contains(item.name.left(5));
}

}  // namespace

TEST(PdfOfficeCorpusTest, EveryItemIsExactOrFlagged) {
    const QStringList manifest = QString::fromUtf8(readOfficeFile("corpus.tsv")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(manifest.size(), 300);
    QHash<QString, QList<ImportRow>> truths;
    std::map<std::string, Tally> byLayout;
    for (const QString& line : manifest) {
        const QStringList f = line.split(u'\t');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        const QString& file = f[0];
        Tally& t = byLayout[f[1].toStdString()];
        if (!truths.contains(f[2])) {
            const QList<QStringList> list = parseCsv(QString::fromUtf8(readOfficeFile(f[2])));
            const ImportCheck want = checkImport(list, guessMapping(list.front()));
            ASSERT_EQ(want.good.size(), list.size() - 1) << f[2].toStdString();
            truths.insert(f[2], want.good);
        }
        const QList<ImportRow>& want = truths[f[2]];
        const ImportFile read = readImportBytes(readOfficeFile(file), true);
        ++t.prints;
        t.items += int(want.size());
        std::vector<bool> matched(std::size_t(want.size()), false);
        for (const ImportRow& row : read.check.good) {
            qsizetype at = -1;
            for (qsizetype i = 0; i < want.size() && at < 0; ++i)
                if (!matched[std::size_t(i)] && want[i] == row) at = i;
            if (at >= 0) {
                matched[std::size_t(at)] = true;
                ++t.exact;
            } else {
                ++t.wrong;
                if (t.examples.size() < 12)
                    t.examples.append(file + ": stored wrong: " + row.name + " | " + row.barcode.value_or(QString()) +
                                      " | " + QString::number(row.costKobo) + " | " + QString::number(row.sellKobo));
            }
        }
        QStringList flaggedTexts;
        for (const ImportFailure& fail : read.check.failures)
            flaggedTexts.append(read.table.row(fail.rowNumber - 1).join(u' '));
        for (qsizetype i = 0; i < want.size(); ++i) {
            if (matched[std::size_t(i)]) continue;
            const bool flagged = std::any_of(flaggedTexts.begin(), flaggedTexts.end(),
                                             [&](const QString& text) { return holds(text, want[i]); });
            if (flagged) {
                ++t.flagged;
            } else {
                ++t.missing;
                if (t.examples.size() < 12) t.examples.append(file + ": missing: " + want[i].name);
            }
        }
    }
    std::printf("%-20s %6s %6s %6s %7s %6s %7s\n", "layout", "prints", "items", "exact", "flagged", "wrong", "missing");
    for (const auto& [layout, t] : byLayout)
        std::printf("%-20s %6d %6d %6d %7d %6d %7d%s\n", layout.c_str(), t.prints, t.items, t.exact, t.flagged, t.wrong,
                    t.missing, t.exact == 0 ? "  (every item flagged: a finding)" : "");
    for (const auto& [layout, t] : byLayout) {
        EXPECT_EQ(t.wrong, 0) << layout << "\n" << t.examples.join(u'\n').toStdString();
        EXPECT_EQ(t.missing, 0) << layout << "\n" << t.examples.join(u'\n').toStdString();
    }
}

namespace {

// One item of one print of the corpus, and how it must come out of the reader.
struct PrintedItem {
    const char* file;
    const char* name;     // the item's name in its list
    const char* flagged;  // the key its row must be flagged with, or null: stored exactly
    const char* shows;    // what the print does to it
};

class PdfOfficeItemTest : public testing::TestWithParam<PrintedItem> {};

QList<ImportRow> truthOf(const QString& file) {
    const QString list = file.left(file.lastIndexOf(u'-')) + QStringLiteral(".csv");
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(readOfficeFile(list)));
    return checkImport(rows, guessMapping(rows.front())).good;
}

}  // namespace

// The shapes an office suite prints, each in a print of the corpus: an item is
// stored exactly as its list holds it, or flagged with the reason, and no row
// of the print is stored other than as its list holds it.
TEST_P(PdfOfficeItemTest, ItemIsStoredExactlyOrFlagged) {
    const PrintedItem& c = GetParam();
    SCOPED_TRACE(c.shows);
    const QString file = QString::fromLatin1(c.file), name = QString::fromUtf8(c.name);
    const QList<ImportRow> truth = truthOf(file);
    const auto item = std::find_if(truth.begin(), truth.end(), [&](const ImportRow& r) { return r.name == name; });
    ASSERT_NE(item, truth.end()) << c.name;
    const ImportFile read = readImportBytes(readOfficeFile(file), true);
    ASSERT_TRUE(read.errorKey.isEmpty());
    for (const ImportRow& row : read.check.good)
        EXPECT_TRUE(truth.contains(row)) << "stored wrong: " << row.name.toStdString();
    const bool stored = read.check.good.contains(*item);
    if (!c.flagged) {
        EXPECT_TRUE(stored) << c.name;
        return;
    }
    EXPECT_FALSE(stored) << c.name;
    const auto holds = std::find_if(
        read.check.failures.begin(), read.check.failures.end(),
        [&](const ImportFailure& f) { return read.table.row(f.rowNumber - 1).join(u' ').contains(name.left(20)); });
    ASSERT_NE(holds, read.check.failures.end()) << "no flagged row holds " << c.name;
    EXPECT_EQ(holds->key, QString::fromLatin1(c.flagged));
}

INSTANTIATE_TEST_SUITE_P(
    PdfFiles, PdfOfficeItemTest,
    testing::Values(
        PrintedItem{"writer-borders-00.pdf", "Dawa sorghum 5kg", nullptr,
                    "a loose-goods row (no code) ends page 1, whole"},
        PrintedItem{"writer-borders-00.pdf", "Ìgbá garden egg basket", nullptr,
                    "a loose-goods row starts page 2: a row of its own, not the rest of the row above"},
        PrintedItem{"writer-one-loose-01.pdf", "Yam tubers Abakaliki", nullptr,
                    "the one loose-goods row of a list whose other rows all have codes starts page 2"},
        PrintedItem{"writer-one-loose-01.pdf", "Gúgúrú popcorn", nullptr, "the row that ends page 1, above it"},
        PrintedItem{"calc-grid-default-00.pdf", "Tomatoes big basket", "import_err_columns",
                    "a spreadsheet name at default width runs on over the empty code cell beside it"},
        PrintedItem{"writer-hrules-01.pdf", "Àdùké Stores premium ọ̀fadà rice, local long grain 10kg bag",
                    "import_err_page_break", "rules under the rows only: a name's last lines on the next page"},
        PrintedItem{"writer-borders-11.pdf", "Àdùké Stores premium ọ̀fadà rice, local long grain 10kg bag", nullptr,
                    "bordered: a name's last two lines in a box of their own at the top of the next page"},
        PrintedItem{"writer-note-00.pdf", "Gàrí Ìjẹ̀bú white 2kg", nullptr, "a note printed under the table's last row"},
        PrintedItem{"writer-norules-06.pdf", "Àdùké Stores premium ọ̀fadà rice, local long grain 10kg bag",
                    "import_err_page_break", "no rules at all: a name's last line on the next page"},
        PrintedItem{"calc-plain-set-00.pdf", "Àgbálùmọ̀ (agbalumo) 50 pieces, Nsukka grade A", nullptr,
                    "set widths, no grid: the first row's name wraps, its first line right under the titles"},
        PrintedItem{"calc-narrow-price-00.pdf", "Indomie noodles carton of 40", "import_err_columns",
                    "narrow price columns: titles clipped at their cells, a quantity title no field reads"}),
    [](const auto& info) { return "item" + std::to_string(info.index); });

// A price thousands of times the middle price of its column (two numbers run
// together by a print) is flagged "check this price", never stored; the rest
// of the list is stored.
TEST(PdfOfficeCorpusTest, APriceFarOutOfLineIsChecked) {
    QList<QStringList> rows{{"Name", "Barcode", "Cost price", "Selling price", "Quantity"}};
    const char* names[] = {"Rice 5kg", "Beans 1kg", "Garri 2kg", "Sugar 500g", "Salt 1kg", "Milk tin"};
    for (int i = 0; i < 6; ++i)
        rows.append({names[i], QString::number(6151234600017LL + 10 * i), QString::number(1500 + 100 * i) + ".00",
                     QString::number(1900 + 100 * i) + ".00", "10"});
    rows[3][2] = "525,018,000.00";  // "5,250" and "18,000" run together
    const ImportFile read = readImportBytes(pdftest::writeItemListPdf(rows, 40), true);
    ASSERT_TRUE(read.errorKey.isEmpty());
    EXPECT_EQ(read.check.good.size(), 5);
    EXPECT_EQ(read.check.failures, (QList<ImportFailure>{{4, "import_err_price_check", 2}}));
    // The page checks the table again whenever a column is read otherwise:
    // the price stays held, also once the column goes back to what it was.
    QList<ImportField> otherwise = read.mapping;
    otherwise[4] = ImportField::ignore;
    EXPECT_EQ(checkImport(read.table, otherwise, read.marks.mark).failures, read.check.failures);
    EXPECT_EQ(checkImport(read.table, read.mapping, read.marks.mark).failures, read.check.failures);
}

// A "Total" row under a word-processor table (the sums of the cost and
// quantity columns, no code) is no item: stored, it adds an item "Total" with
// the whole list's quantity as its stock. Today it is stored as a ready row;
// enable once the check flags such a row.
TEST(PdfOfficeCorpusTest, ATotalRowUnderTheTableIsNoItem) {
    const QList<ImportRow> truth = truthOf(QStringLiteral("writer-total-row-00.pdf"));
    const ImportFile read = readImportBytes(readOfficeFile(QStringLiteral("writer-total-row.pdf")), true);
    ASSERT_TRUE(read.errorKey.isEmpty());
    for (const ImportRow& row : read.check.good)
        EXPECT_TRUE(truth.contains(row)) << "stored wrong: " << row.name.toStdString();
    EXPECT_EQ(read.check.good.size(), truth.size());
    EXPECT_EQ(read.check.failures.size(), 1);
}
