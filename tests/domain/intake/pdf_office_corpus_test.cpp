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

TEST(PdfOfficeCorpusTest, DISABLED_Dump) {
    const QByteArray path = qgetenv("TAVO_DUMP_PDF");
    QFile f(QString::fromLocal8Bit(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const ImportFile read = readImportBytes(f.readAll(), true);
    for (qsizetype r = 0; r < read.table.rowCount(); ++r)
        std::printf("%2lld %-22s %s\n", (long long)r + 1, read.table.rowProblem(r).toStdString().c_str(),
                    read.table.row(r).join(u'|').toStdString().c_str());
    for (const ImportFailure& x : read.check.failures) std::printf("fail row %d %s col %d\n", x.rowNumber, x.key.toStdString().c_str(), x.column);
}
#include "domain/intake/pdf_grid.h"
TEST(PdfOfficeCorpusTest, DISABLED_DumpRuns) {
    QFile f(QString::fromLocal8Bit(qgetenv("TAVO_DUMP_PDF")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<PageRule> rules;
    const QList<TextRun> runs = pdfTextRuns(f.readAll(), &rules);
    const int page = qgetenv("TAVO_PAGE").toInt();
    for (const PageRule& r : rules) if (r.page == page) std::printf("rule %c at %.1f %.1f-%.1f\n", r.horizontal ? 'H' : 'V', r.at, r.from, r.to);
    const auto boxed = pdftable::boxedCells(runs, rules);
    for (qsizetype i = 0; i < boxed.runs.size(); ++i) {
        const TextRun& r = boxed.runs[i];
        if (r.page == page) std::printf("%s y %.1f x %.1f-%.1f %s\n", i >= boxed.firstBoxed ? "BOX" : i >= boxed.firstSpilled ? "SPL" : "   ", r.y, r.x, r.endX, r.text.toStdString().c_str());
    }
}
