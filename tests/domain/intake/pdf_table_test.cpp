#include "domain/intake/pdf_table.h"
#include "domain/intake/pdf_grid.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavo;

namespace {

using Rows = QList<QStringList>;

// A run of size 10 whose width is 5 per character.
TextRun at(double x, double y, const QString& text, int page = 0, double size = 10) {
    return TextRun{page, x, y, x + 5 * text.size(), size, text};
}

// One line of cells at the given x positions.
QList<TextRun> line(double y, const QList<std::pair<double, QString>>& cells, int page = 0) {
    QList<TextRun> out;
    for (const auto& [x, t] : cells) out.append(at(x, y, t, page));
    return out;
}

}  // namespace

TEST(PdfTableTest, ItemListWithTitle) {
    QList<TextRun> runs;
    runs += line(800, {{100, "Price list, March"}});
    runs += line(760, {{50, "Name"}, {200, "Unit"}, {300, "Price"}, {400, "Qty"}});
    runs += line(740, {{50, "Rice"}, {200, "bag"}, {300, "45,000"}, {400, "3"}});
    runs += line(720, {{50, "Beans"}, {300, "1,200"}, {400, "10"}});  // nothing under Unit
    runs += line(700, {{50, "Long item name that runs on"}, {300, "9"}, {400, "1"}});
    EXPECT_EQ(rowsToTable(runs), (Rows{{"Name", "Unit", "Price", "Qty"},
                                       {"Rice", "bag", "45,000", "3"},
                                       {"Beans", "", "1,200", "10"},
                                       {"Long item name that runs on", "", "9", "1"}}));
}

TEST(PdfTableTest, CellsFoldIntoColumnsByCentre) {
    QList<TextRun> runs;
    runs += line(760, {{50, "Name"}, {200, "Price"}});
    runs += line(740, {{50, "Rice"}, {90, "Ofada"}, {200, "10"}});       // two cells under Name
    runs += line(720, {{50, "A"}, {100, "B"}, {150, "C"}, {200, "D"}});  // more cells than the header
    runs += line(700, {{50, "Yam"}});  // one cell: not a row of the table, and said so
    runs += line(680, {{50, "Oil"}, {200, "5"}});
    QStringList problems;
    EXPECT_EQ(rowsToTable(runs, &problems),
              (Rows{{"Name", "Price"}, {"Rice Ofada", "10"}, {"A B", "C D"}, {"Yam", ""}, {"Oil", "5"}}));
    // Evenly spaced lines do not show which row "Yam" belongs to.
    EXPECT_EQ(problems, (QStringList{"", "import_err_columns", "import_err_wrapped", "import_err_wrapped",
                                     "import_err_wrapped"}));
}

TEST(PdfTableTest, WrappedCellsJoinTheirRow) {
    // Rows 18 apart, the lines of one row 11 apart: a name wrapped under its
    // row (text at the top of the cell) or above it (at the bottom), a price
    // whose last digits wrapped, and title words wrapped under the header.
    QList<TextRun> runs;
    runs += line(800, {{50, "Name"}, {200, "Code"}, {300, "Selling"}, {400, "Qty"}});
    runs += line(789, {{300, "price"}});
    runs += line(771, {{50, "Tomato paste"}, {200, "615"}, {300, "₦1,235,167"}, {400, "12"}});
    runs += line(760, {{50, "70g"}, {320, ".50"}});
    runs += line(742, {{50, "Rice"}, {200, "616"}, {300, "₦900"}, {400, "3"}});
    runs += line(724, {{50, "Pepper"}});
    runs += line(713, {{50, "soup"}, {200, "617"}, {300, "₦300"}, {400, "6"}});
    runs += line(695, {{50, "Egg"}, {200, "618"}, {300, "₦400"}, {400, "1"}});
    runs += line(660, {{50, "Page 1 of 1"}});  // far under the table: no part of it
    QStringList problems;
    EXPECT_EQ(rowsToTable(runs, &problems), (Rows{{"Name", "Code", "Selling price", "Qty"},
                                                  {"Tomato paste 70g", "615", "₦1,235,167.50", "12"},
                                                  {"Rice", "616", "₦900", "3"},
                                                  {"Pepper soup", "617", "₦300", "6"},
                                                  {"Egg", "618", "₦400", "1"}}));
    EXPECT_EQ(problems, QStringList(5, QString()));

    // A line as close to two rows: which one it belongs to cannot be told.
    runs.clear();
    runs += line(800, {{50, "Name"}, {200, "Code"}, {300, "Price"}, {400, "Qty"}});
    runs += line(782, {{50, "Rice"}, {200, "616"}, {300, "₦900"}, {400, "3"}});
    runs += line(771, {{50, "Tomato"}});
    runs += line(760, {{50, "Beans"}, {200, "617"}, {300, "₦800"}, {400, "4"}});
    runs += line(742, {{50, "Egg"}, {200, "618"}, {300, "₦400"}, {400, "1"}});
    EXPECT_EQ(rowsToTable(runs, &problems).size(), 5);
    EXPECT_EQ(problems, (QStringList{"", "import_err_wrapped", "import_err_wrapped", "import_err_wrapped", ""}));
}

TEST(PdfTableTest, TextInABoxOfAGridIsOneCell) {
    // A word-processor table, its text centred between the top and bottom of
    // each cell: a cell of one line stands halfway down a row whose name wraps,
    // and the header's two-line titles stand above and below "Name".
    const std::vector<double> xs{40, 190, 290, 390};        // column edges
    const std::vector<double> ys{812, 786, 760, 743, 712};  // row edges, top first
    std::vector<PageRule> grid;
    for (const double y : ys) grid.push_back({0, true, y, xs.front(), xs.back()});
    for (const double x : xs) grid.push_back({0, false, x, ys.back(), ys.front()});
    QList<TextRun> runs;
    runs += line(820, {{40, "Stock list"}});  // above the grid
    runs += line(802, {{200, "Selling"}, {300, "Quanti"}});
    runs += line(796, {{50, "Name"}});
    runs += line(790, {{200, "price"}, {300, "ty"}});
    runs += line(776, {{50, "Tomato paste"}, {200, "₦1,235,167"}});
    runs += line(770.5, {{300, "12"}});
    runs += line(765, {{50, "70g"}, {240, ".50"}});
    runs += line(748, {{50, "Rice"}, {200, "₦900"}, {300, "3"}});
    runs += line(736, {{50, "Pepper"}, {300, "6"}});
    runs += line(730.5, {{200, "₦300"}});
    runs += line(725, {{50, "soup"}});
    QStringList problems;
    const Rows want{{"Name", "Selling price", "Quanti ty"},
                    {"Tomato paste 70g", "₦1,235,167.50", "12"},
                    {"Rice", "₦900", "3"},
                    {"Pepper soup", "₦300", "6"}};
    EXPECT_EQ(rowsToTable(runs, grid, &problems), want);
    EXPECT_EQ(problems, QStringList(4, QString()));
    // Read as lines, without the grid, no row is taken from parts of its cells:
    // each data row is one of the table's, or flagged.
    const Rows lines = rowsToTable(runs, &problems);
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(want.contains(lines[i]) || !problems[i].isEmpty()) << lines[i].join(u'|').toStdString();

    // A frame around the whole table is no cell: its text is read as without it.
    std::vector<PageRule> frame{
        {0, true, 830, 30, 400}, {0, true, 700, 30, 400}, {0, false, 30, 700, 830}, {0, false, 400, 700, 830}};
    QStringList framed;
    EXPECT_EQ(rowsToTable(runs, frame, &framed), rowsToTable(runs, &problems));
    EXPECT_EQ(framed, problems);
    // Text that runs out of its box is left where it stands.
    QList<TextRun> spilled = runs;
    spilled.append(at(150, 748, "long long name"));  // from the name's box into the price's
    const Rows read = rowsToTable(spilled, grid, &problems);
    EXPECT_FALSE(read.contains(QStringList{"Rice", "₦900", "3"}));
    // and flags its row: it is no one cell's text.
    for (qsizetype i = 1; i < read.size(); ++i)
        if (read[i].join(u' ').contains(u"Rice"))
            EXPECT_EQ(problems[i], "import_err_columns") << read[i].join(u'|').toStdString();
    // A code whose digits stand across the rule between two rows flags a row too.
    spilled = runs;
    spilled.append(at(200, 759, "6151234500017"));  // on the rule under the first row
    const Rows across = rowsToTable(spilled, grid, &problems);
    bool flagged = false;
    for (qsizetype i = 1; i < across.size(); ++i) {
        if (!across[i].join(u' ').contains(u"6151234500017")) continue;
        EXPECT_FALSE(want.contains(across[i]));
        flagged = flagged || !problems[i].isEmpty();
    }
    EXPECT_TRUE(flagged);
}

// A spreadsheet shows a cell's text a glyph at a time: each glyph finds its
// own box, even where the one before it stood in a box whose top line stops
// short of it, or where a page or a line of text changes.
TEST(PdfTableTest, EachGlyphFindsItsOwnBox) {
    std::vector<PageRule> grid{{0, true, 812, 40, 240},
                               {0, true, 786, 40, 140},
                               {0, true, 760, 40, 240},
                               {0, false, 40, 760, 812},
                               {0, false, 240, 760, 812}};
    for (const double x : {40.0, 240.0}) grid.push_back({1, false, x, 760, 812});
    grid.push_back({1, true, 812, 40, 240});
    grid.push_back({1, true, 760, 40, 240});
    QList<TextRun> runs;
    const auto glyphs = [&](double x, double y, const QString& text, int page) {
        for (const QChar c : text) {
            TextRun r = at(x, y, QString(c), page);
            r.endX = x + 6;
            runs.append(r);
            x += 6;
        }
    };
    glyphs(50, 776, "ABC", 0);  // under the short line at 786
    glyphs(150, 776, "DE", 0);  // past its end: the box reaches up to 812
    glyphs(50, 795, "FG", 0);   // above it
    glyphs(50, 795, "HI", 1);   // the same place on the next page
    QStringList boxed;
    const pdftable::BoxedRuns out = pdftable::boxedCells(runs, grid);
    for (qsizetype i = out.firstBoxed; i < out.runs.size(); ++i) boxed.append(out.runs[i].text);
    boxed.sort();
    EXPECT_EQ(boxed, (QStringList{"ABC", "DE", "FG", "HI"}));
    EXPECT_EQ(out.firstBoxed, 0);
}

// The lines of one box join as the text was written: a word broken at its
// hyphen without a space, and two whole codes as two words, never one code.
TEST(PdfTableTest, LinesOfABoxJoinAtHyphensAndKeepTwoCodesApart) {
    const std::vector<double> xs{40, 190, 290};
    const std::vector<double> ys{812, 790, 750};
    std::vector<PageRule> grid;
    for (const double y : ys) grid.push_back({0, true, y, xs.front(), xs.back()});
    for (const double x : xs) grid.push_back({0, false, x, ys.back(), ys.front()});
    QList<TextRun> runs;
    runs += line(798, {{50, "Name"}, {200, "Code"}});
    runs += line(776, {{50, QStringLiteral("Ọ̀gẹ̀dẹ̀ dín-")}, {200, "6151234500017"}});
    runs += line(764, {{50, QStringLiteral("dín chips - 1kg")}, {200, "6151234500024"}});
    EXPECT_EQ(rowsToTable(runs, grid),
              (Rows{{"Name", "Code"}, {QStringLiteral("Ọ̀gẹ̀dẹ̀ dín-dín chips - 1kg"), "6151234500017 6151234500024"}}));
    // A code too long for its box, wrapped, is one code.
    runs[3].text = "6151234";
    runs[5].text = "500017";
    EXPECT_EQ(rowsToTable(runs, grid)[1][1], "6151234500017");
    // Decomposed marks before the hyphen, and a hyphen after a space.
    runs[2].text = QStringLiteral("Di\u0301-");
    runs[4].text = QStringLiteral("di\u0301 -");
    runs.append(at(50, 752, "ata"));
    EXPECT_EQ(rowsToTable(runs, grid)[1][0], QStringLiteral("Di\u0301-di\u0301 - ata"));
}

// A grid table over two pages, the header repeated: the last row of page 1
// and the first of page 2 are one row where the second is only a part (no
// name of its own, or the rest of a number), two rows where both are whole,
// and flagged both where which parts make a row cannot be told.
TEST(PdfTableTest, ARowCutByAPageBreakJoinsOrIsFlagged) {
    const std::vector<double> xs{40, 190, 290, 390};
    const auto page = [&](int p, const QList<QStringList>& rows, std::vector<PageRule>& grid, QList<TextRun>& runs) {
        const QStringList header{"Name", "Price", "Qty"};
        double top = 800;
        for (qsizetype r = -1; r < rows.size(); ++r) {
            const QStringList& cells = r < 0 ? header : rows[r];
            grid.push_back({p, true, top, xs.front(), xs.back()});
            for (qsizetype j = 0; j < cells.size(); ++j)
                if (!cells[j].isEmpty()) runs.append(at(xs[j] + 5, top - 12, cells[j], p));
            top -= 20;
        }
        grid.push_back({p, true, top, xs.front(), xs.back()});
        for (const double x : xs) grid.push_back({p, false, x, top, 800});
    };
    // Whole rows before and after the two parts, so that the columns nearly
    // every row fills are known: the parts are rows 6 and 7 of what is read.
    QList<QStringList> before, after;
    for (int i = 0; i < 5; ++i) {
        before.append({QStringLiteral("Item %1").arg(i), "100", "1"});
        after.append({QStringLiteral("Item %1").arg(i + 5), "200", "2"});
    }
    const auto read = [&](const QStringList& last, const QStringList& first, QStringList* problems) {
        std::vector<PageRule> grid;
        QList<TextRun> runs;
        page(0, before + QList<QStringList>{last}, grid, runs);
        page(1, QList<QStringList>{first} + after, grid, runs);
        return rowsToTable(runs, grid, problems);
    };
    QStringList problems;
    const QStringList whole(13, QString());
    // After the name's first line.
    Rows rows = read({"Golden Penny", "650", "40"}, {"spaghetti 500g", "", ""}, &problems);
    EXPECT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[6], (QStringList{"Golden Penny spaghetti 500g", "650", "40"}));
    EXPECT_EQ(rows[7], after.front());
    EXPECT_EQ(problems, QStringList(12, QString()));
    // Inside a price, and the rest of a number with no name of its own.
    EXPECT_EQ(read({"Tomato", "₦1,235,", "12"}, {"paste 70g", "167.50", ""}, &problems)[6],
              (QStringList{"Tomato paste 70g", "₦1,235,167.50", "12"}));
    EXPECT_EQ(read({"Yam", "₦2,500", "10"}, {"", ".00", ""}, &problems)[6], (QStringList{"Yam", "₦2,500.00", "10"}));
    EXPECT_EQ(read({"Yam", "₦2,500", "10"}, {"", ".00", "5"}, &problems)[6], (QStringList{"Yam", "₦2,500.00", "105"}));
    EXPECT_EQ(problems, QStringList(12, QString()));
    // A page that ends with a whole row and starts with one.
    EXPECT_EQ(read({"Rice", "900", "3"}, {"Beans", "800", "4"}, &problems).size(), 13);
    EXPECT_EQ(problems, whole);
    // Both parts lacking a column, or a part before a whole row: which parts
    // make a row cannot be told.
    for (const auto& [last, first] : {std::pair<QStringList, QStringList>{{"Oil", "", "8"}, {"5 litres", "", ""}},
                                      std::pair<QStringList, QStringList>{{"Oil", "", "8"}, {"Beans", "800", "4"}}}) {
        EXPECT_EQ(read(last, first, &problems).size(), 13);
        QStringList want = whole;
        want[6] = want[7] = "import_err_page_break";
        EXPECT_EQ(problems, want) << first.join(u'|').toStdString();
    }
}

TEST(PdfTableTest, WidthIsTheCommonestCellCount) {
    QList<TextRun> runs;
    double y = 800;
    for (int i = 0; i < 5; ++i) runs += line(y -= 20, {{50, "a"}, {150, "b"}, {250, "c"}});
    runs += line(y -= 20, {{50, "H1"}, {150, "H2"}, {250, "H3"}, {350, "H4"}});
    for (int i = 0; i < 4; ++i) runs += line(y -= 20, {{50, "w"}, {150, "x"}, {250, "y"}, {350, "z"}});
    runs += line(y -= 20, {{50, "two"}, {350, "cells"}});
    const Rows got = rowsToTable(runs);
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0], (QStringList{"H1", "H2", "H3", "H4"}));
    EXPECT_EQ(got[5], (QStringList{"two", "", "", "cells"}));
}

TEST(PdfTableTest, RepeatedHeadersAndPages) {
    QList<TextRun> runs;
    runs += line(760, {{50, "Name"}, {200, "Price"}}, 1);  // page 1 comes after page 0
    runs += line(740, {{50, "Yam"}, {200, "3"}}, 1);
    runs += line(760, {{50, "Name"}, {200, "Price"}}, 0);
    runs += line(740, {{50, "Rice"}, {200, "1"}}, 0);
    runs += line(720, {{50, "Name"}, {200, "Price"}}, 0);  // a data line reading like the header
    EXPECT_EQ(rowsToTable(runs), (Rows{{"Name", "Price"}, {"Rice", "1"}, {"Yam", "3"}}));

    // Same height on different pages never makes one line.
    const Rows single = rowsToTable({at(50, 700, "p0", 0), at(60, 700, "p1", 1)});
    EXPECT_EQ(single, (Rows{{"p0"}, {"p1"}}));
}

TEST(PdfTableTest, GapsAndHeights) {
    // Runs of size 10: a gap of 9 or more starts a new cell, above 1.5 joins with a
    // space, 1.5 or less (or an overlap) joins without one.
    const struct {
        double gap;
        QStringList want;
    } gaps[] = {
        {9, {"ab", "cd"}}, {8.9, {"ab cd"}}, {1.6, {"ab cd"}}, {1.5, {"abcd"}}, {-3, {"abcd"}},
    };
    for (const auto& g : gaps)
        EXPECT_EQ(rowsToTable({at(0, 100, "ab"), at(10 + g.gap, 100, "cd")}), Rows{g.want}) << g.gap;

    // Heights: size 10 runs up to 4.5 apart share a line; up to 2 whatever the size.
    EXPECT_EQ(rowsToTable({at(0, 100, "a"), at(20, 104.5, "b")}).size(), 1);
    EXPECT_EQ(rowsToTable({at(0, 100, "a"), at(20, 104.6, "b")}).size(), 2);
    EXPECT_EQ(rowsToTable({at(0, 100, "a", 0, 1), at(20, 102, "b", 0, 1)}).size(), 1);
    EXPECT_EQ(rowsToTable({at(0, 100, "a", 0, 1), at(20, 102.1, "b", 0, 1)}).size(), 2);
}

TEST(PdfTableTest, SpacesInRuns) {
    // A run of only spaces is ignored; a "TJ" space at the end of a run stays the
    // single space between it and the next run of the same cell.
    const QList<TextRun> runs = {
        TextRun{0, 0, 100, 30, 10, "Sugar "},
        TextRun{0, 31, 100, 50, 10, "1kg"},
        TextRun{0, 60, 100, 70, 10, "   "},
        TextRun{0, 0, 80, 10, 10, " a \u00A0 b\u2003"},
    };
    EXPECT_EQ(rowsToTable(runs), (Rows{{"Sugar 1kg"}, {"a b"}}));
}

TEST(PdfTableTest, OneItemPerLineAndOddPositions) {
    EXPECT_EQ(rowsToTable({at(0, 700, "Rice"), at(0, 680, "Beans"), at(0, 660, "Garri")}),
              (Rows{{"Rice"}, {"Beans"}, {"Garri"}}));
    EXPECT_TRUE(rowsToTable({}).isEmpty());

    // Runs whose heights chain within the tolerance give contradicting comparisons;
    // the sort still ends and every run is kept.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(0, 300);
    QList<TextRun> runs;
    for (int i = 0; i < 2000; ++i) runs.append(at(coord(rng), 500 + coord(rng) / 30, QString::number(i)));
    EXPECT_FALSE(rowsToTable(runs).isEmpty());
}

TEST(PdfTableTest, ColumnsWhereTheLinesAgree) {
    QList<TextRun> runs;
    runs += line(800, {{50, "Price list"}});
    // "Cost price" ends 5 before "Sell": closer than a cell gap, so the header is
    // one cell short until the data lines show where the columns start.
    runs += line(760, {{50, "Name"}, {200, "Cost price"}, {255, "Sell"}, {400, "Unit"}});
    runs += line(740, {{50, "Rice"}, {200, "100"}, {255, "120"}, {400, "bag"}});
    runs += line(720, {{50, "Beans"}, {200, "110"}, {255, "130"}, {400, "tin"}});
    // One run whose single space is stretched: its last word stands in the Cost column.
    TextRun straddling{0, 50, 700, 215, 10, "Palm oil 5L 300", {}};
    for (int i = 0; i < 12; ++i) straddling.glyphX.push_back(50 + 5 * i);
    for (int i = 0; i < 3; ++i) straddling.glyphX.push_back(200 + 5 * i);
    runs += straddling;
    runs += line(700, {{255, "350"}, {400, "tin"}});
    runs += line(680, {{50, "Garri"}, {200, "90"}, {255, "95"}, {400, "bag"}});
    // A line wider than the table: "tuber" falls in no column and folds by the midpoints.
    runs += line(660, {{50, "Yam"}, {100, "tuber"}, {200, "80"}, {255, "85"}, {400, "piece"}});
    EXPECT_EQ(rowsToTable(runs), (Rows{{"Name", "Cost price", "Sell", "Unit"},
                                       {"Rice", "100", "120", "bag"},
                                       {"Beans", "110", "130", "tin"},
                                       {"Palm oil 5L", "300", "350", "tin"},
                                       {"Garri", "90", "95", "bag"},
                                       {"Yam tuber", "80", "85", "piece"}}));

    // A list of one item per line, positions known or not, stays one text per line.
    TextRun positioned{0, 0, 680, 25, 10, "Beans", {0, 5, 10, 15, 20}};
    EXPECT_EQ(rowsToTable({at(0, 700, "Rice"), positioned, at(0, 660, "Garri")}),
              (Rows{{"Rice"}, {"Beans"}, {"Garri"}}));
}

TEST(PdfTableTest, RightAlignedNumbersUnderLeftAlignedTitles) {
    // Numbers end where their column ends, past the midpoint between the titles;
    // they stay under their own title.
    QList<TextRun> runs;
    runs += line(760, {{50, "Name"}, {200, "Cost"}, {270, "Sell"}});
    const auto right = [](double end, const QString& t) { return std::pair<double, QString>{end - 5 * t.size(), t}; };
    runs += line(740, {{50, "Rice"}, right(260, "9"), right(330, "12")});
    runs += line(720, {{50, "Beans"}, right(260, "1,500"), right(330, "1,800")});
    runs += line(700, {{50, "Oil"}, right(260, "45"), right(330, "50")});
    EXPECT_EQ(rowsToTable(runs),
              (Rows{{"Name", "Cost", "Sell"}, {"Rice", "9", "12"}, {"Beans", "1,500", "1,800"}, {"Oil", "45", "50"}}));

    // A title wider than its right-aligned column, one space after the title before
    // it: the cell is cut at the first gap past the end of the column it starts in.
    runs.clear();
    runs += line(760, {{50, "Name"}, {200, "Unit"}, {225, "Low stock"}});
    runs += line(740, {{50, "Rice"}, right(220, "bag"), right(270, "10")});
    runs += line(720, {{50, "Soap"}, right(220, "carton"), right(270, "5")});
    runs += line(700, {{50, "Oil"}, right(220, "tin"), right(270, "2")});
    EXPECT_EQ(
        rowsToTable(runs),
        (Rows{{"Name", "Unit", "Low stock"}, {"Rice", "bag", "10"}, {"Soap", "carton", "5"}, {"Oil", "tin", "2"}}));
}

TEST(PdfTableTest, AFirstLineOfDataIsNeverSpentOnTheHeader) {
    const auto right = [](double end, const QString& t) { return std::pair<double, QString>{end - 5 * t.size(), t}; };
    const QList<QList<std::pair<double, QString>>> data = {
        {{50, "Rice"}, {200, "bag"}, right(300, "100"), right(370, "120")},
        {{50, "Beans"}, {200, "tin"}, right(300, "1,500"), right(370, "1,800")},
        {{50, "Palm oil"}, {200, "tin"}, right(300, "45"), right(370, "50")},
        {{50, "Garri"}, {200, "bag"}, right(300, "90"), right(370, "95")},
    };
    const Rows rows = {{"Rice", "bag", "100", "120"},
                       {"Beans", "tin", "1,500", "1,800"},
                       {"Palm oil", "tin", "45", "50"},
                       {"Garri", "bag", "90", "95"}};
    const struct {
        const char* what;
        QList<std::pair<double, QString>> above;  // the line right above the data
        QStringList header;
    } cases[] = {
        // Two titles written as one word across the gap between their columns:
        // no word gap parts them, so each word goes to the column it overlaps most.
        {"titles that touch",
         {{50, "Name"}, {200, "Unit"}, {270, "Cost/Selling"}},
         {"Name", "Unit", "Cost/Selling", ""}},
        // One title line over the whole list, its titles apart by runs of spaces.
        {"titles in one string",
         {{50, "Name" + QString(26, u' ') + "Unit" + QString(12, u' ') + "Cost" + QString(7, u' ') + "Selling"}},
         {"Name", "Unit", "Cost", "Selling"}},
        // No header at all: the columns get empty titles and every line stays data.
        {"no header", {}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<TextRun> runs = line(820, {{50, "Stock list"}});
        if (!c.above.isEmpty()) runs += line(780, c.above);
        double y = 760;
        for (const auto& cells : data) runs += line(y -= 20, cells);
        Rows want = rows;
        want.prepend(c.header);
        EXPECT_EQ(rowsToTable(runs), want);
    }
}

// A list without a header line whose first row wraps over lines above its
// first line that fills every column: that row's lines are not dropped, they
// come out flagged; the rows under them read as they are.
TEST(PdfTableTest, LinesAboveTheFirstFullLineOfAnUntitledTableAreFlaggedNotDropped) {
    const auto right = [](double end, const QString& t) { return std::pair<double, QString>{end - 5 * t.size(), t}; };
    QList<TextRun> runs = line(840, {{50, "Stock list"}});
    runs += line(762, {{50, "Ofada rice"}});
    runs += line(752, {{200, "bag"}, right(300, "2,100"), right(370, "2,500")});
    runs += line(742, {{50, "50kg"}});
    const Rows data = {{"Rice", "bag", "100", "120"},
                       {"Beans", "tin", "1,500", "1,800"},
                       {"Palm oil", "tin", "45", "50"},
                       {"Garri", "bag", "90", "95"}};
    double y = 740;
    for (const QStringList& r : data)
        runs += line(y -= 20, {{50, r[0]}, {200, r[1]}, right(300, r[2]), right(370, r[3])});
    QStringList problems;
    const Rows got = rowsToTable(runs, &problems);
    ASSERT_EQ(got.size(), problems.size());
    ASSERT_GE(got.size(), 1 + 4);
    EXPECT_EQ(got.front(), (QStringList{"", "", "", ""}));
    EXPECT_EQ(got.mid(got.size() - 4), data);
    EXPECT_EQ(problems.mid(problems.size() - 4), QStringList(4, QString()));
    // Every word of the first row is in a row of the table, and that row is flagged.
    for (const QString word : {"Ofada rice", "2,100", "2,500", "50kg"}) {
        qsizetype found = -1;
        for (qsizetype r = 1; r < got.size() && found < 0; ++r)
            if (got[r].join(u'|').contains(word)) found = r;
        ASSERT_GE(found, 0) << word.toStdString();
        EXPECT_FALSE(problems[found].isEmpty()) << word.toStdString();
    }
}
