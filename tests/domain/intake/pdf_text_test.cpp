#include "domain/intake/pdf_text.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tavo;
using namespace tavo::pdf;
using namespace tavo::pdftest;

namespace {

// Runs content with F1 a font 556 wide per byte (no widths) and F2 one 1000 wide.
QList<TextRun> run(const std::string& content) {
    Font f1;
    f1.defaultWidth = 556;
    Font f2;
    f2.defaultWidth = 1000;
    QList<TextRun> runs;
    runPage(
        content, 0, [&](const std::string& name) -> const Font& { return name == "F2" ? f2 : f1; }, runs);
    return runs;
}

QStringList texts(const QList<TextRun>& runs) {
    QStringList out;
    for (const auto& r : runs) out.append(r.text);
    return out;
}

QStringList texts(const std::string& pdf) { return texts(pdfTextRuns(bytes(pdf))); }

std::string readCode(const std::string& pdf) {
    try {
        pdfTextRuns(bytes(pdf));
    } catch (const PdfReadError& e) {
        return e.code.toStdString();
    }
    return "ok";
}

std::string pageObj(const std::string& content, const std::string& extra = "") {
    return "<< /Type /Page " + extra + " /Contents " + content + " >>";
}

}  // namespace

TEST(PdfTextTest, PositionAndSize) {
    auto r = run("BT /F1 10 Tf 72 700 Td (Qty) Tj ET");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].page, 0);
    EXPECT_DOUBLE_EQ(r[0].x, 72);
    EXPECT_DOUBLE_EQ(r[0].y, 700);
    EXPECT_DOUBLE_EQ(r[0].endX, 72 + 3 * 5.56);
    EXPECT_DOUBLE_EQ(r[0].size, 10);
    EXPECT_EQ(r[0].text, "Qty");
    EXPECT_EQ(r[0].toString(), "TextRun(p0 72,700 \"Qty\")");

    r = run("2 0 0 2 0 0 cm BT /F1 10 Tf 72 700 Td (Qty) Tj ET");
    ASSERT_EQ(r.size(), 1);
    EXPECT_DOUBLE_EQ(r[0].x, 144);
    EXPECT_DOUBLE_EQ(r[0].y, 1400);
    EXPECT_DOUBLE_EQ(r[0].size, 20);
}

TEST(PdfTextTest, ShowingOperators) {
    auto r = run("BT /F2 10 Tf 0 0 Td (A) (B) Tj ET");
    EXPECT_EQ(texts(r), QStringList{"B"});

    r = run("BT /F2 10 Tf 14 TL 0 100 Td (a) Tj T* (b) Tj (c) ' 1 2 (d) \" 0 -20 TD (e) Tj 5 5 Td (f) Tj ET");
    ASSERT_EQ(r.size(), 6);
    EXPECT_DOUBLE_EQ(r[1].y, 86);
    EXPECT_DOUBLE_EQ(r[2].y, 72);
    EXPECT_DOUBLE_EQ(r[3].y, 58);
    EXPECT_DOUBLE_EQ(r[3].x, 0);  // the spacing operands of " are not applied
    EXPECT_DOUBLE_EQ(r[3].endX, 10);
    EXPECT_DOUBLE_EQ(r[4].y, 38);
    EXPECT_DOUBLE_EQ(r[5].y, 43);  // TD set the leading to 20
    EXPECT_DOUBLE_EQ(r[5].x, 5);

    r = run("BT /F2 10 Tf 1 0 0 1 50 60 Tm (x) Tj 2 0 0 3 0 0 Tm (y) Tj ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_DOUBLE_EQ(r[0].x, 50);
    EXPECT_DOUBLE_EQ(r[0].y, 60);
    EXPECT_DOUBLE_EQ(r[1].size, 20);
}

TEST(PdfTextTest, SpacingAndKerning) {
    auto r = run("BT /F2 10 Tf [(Sugar) -250 (1kg)] TJ ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].text, "Sugar ");
    EXPECT_EQ(r[1].text, "1kg");
    EXPECT_DOUBLE_EQ(r[0].endX, 50);  // the appended space does not move endX
    EXPECT_DOUBLE_EQ(r[1].x, 52.5);

    r = run("BT /F2 10 Tf [(Sugar) -120 (1kg)] TJ ET");
    EXPECT_EQ(texts(r), (QStringList{"Sugar", "1kg"}));

    r = run("BT /F2 10 Tf 1 Tc 2 Tw 50 Tz (a b) Tj (c) Tj ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_DOUBLE_EQ(r[0].endX, (30 + 3 + 2) * 0.5);
    EXPECT_DOUBLE_EQ(r[1].x, 17.5);

    // Tz without an operand: strings stop moving the pen.
    r = run("BT /F2 10 Tf Tz (a) Tj (b) Tj ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_DOUBLE_EQ(r[1].x, 0);

    // A space from a TJ gap is only added to a run of this page.
    QList<TextRun> runs{TextRun{3, 0, 0, 1, 10, "other page"}};
    Font f;
    runPage(
        "[-500 (x)] TJ", 4, [&](const std::string&) -> const Font& { return f; }, runs);
    EXPECT_EQ(runs[0].text, "other page");
}

// Arrays of numbers and strings are read apart from other values: one that
// holds anything else (a name, a reference, a nested array) shows the same
// strings at the same places, only the last operand is shown, and both count
// their values against the same bound.
TEST(PdfTextTest, KerningArraysOfEveryShape) {
    const auto shown = [](const QList<TextRun>& runs) {
        QStringList out;
        for (const auto& r : runs) out.append(r.text + "@" + QString::number(r.x) + "-" + QString::number(r.endX));
        return out;
    };
    const auto plain = run("BT /F2 10 Tf [(Sugar) -250 (1kg) 100 <4142>] TJ ET");
    ASSERT_EQ(plain.size(), 3);
    for (const char* mixed : {"BT /F2 10 Tf [(Sugar) /K -250 (1kg) 100 <4142>] TJ ET",
                              "BT /F2 10 Tf [(Sugar) -250 12 0 R (1kg) 100 <4142>] TJ ET",
                              "BT /F2 10 Tf [(Sugar) -250 [5] (1kg) 100 <4142> true] TJ ET",
                              "BT /F2 10 Tf [(Sugar)-250(1kg)100<4142>] TJ ET"})
        EXPECT_EQ(shown(run(mixed)), shown(plain)) << mixed;

    EXPECT_TRUE(run("BT /F2 10 Tf [(A) -250 (B)] (C) TJ ET").isEmpty());
    EXPECT_TRUE(run("BT /F2 10 Tf [(A) -250 (B)] 5 TJ ET").isEmpty());
    EXPECT_EQ(texts(run("BT /F2 10 Tf [(A)] [(B)] TJ [/N (C)] [(D)] TJ ET")), (QStringList{"B", "D"}));
    // An array left open ends the content, as any value does.
    EXPECT_EQ(texts(run("BT /F2 10 Tf [(A) -250 (B)")), QStringList{});

    Font f;
    for (const std::string array : {"[(a) 1 (b) 2]", "[(a) 1 /N 2]"}) {
        for (const std::size_t bound : {std::size_t(4), std::size_t(5)}) {
            PageBudget budget;
            budget.maxOperandValues = bound;
            QList<TextRun> runs;
            const auto read = [&] {
                runPage(
                    "BT " + array + " TJ ET", 0, [&](const std::string&) -> const Font& { return f; }, runs, budget);
            };
            // The array and its four elements: five values.
            if (bound < 5) EXPECT_THROW(read(), PdfFormatError) << array;
            else EXPECT_NO_THROW(read()) << array;
        }
    }
}

TEST(PdfTextTest, GraphicsStateAndInlineImages) {
    auto r = run("q 2 0 0 2 0 0 cm Q BT /F2 10 Tf 5 5 Td (a) Tj ET Q Q");
    ASSERT_EQ(r.size(), 1);
    EXPECT_DOUBLE_EQ(r[0].x, 5);

    // q saves the text state with the matrix: spacing, scaling, font, size and
    // leading set inside one q ... Q do not reach the strings after it.
    r = run("BT /F2 10 Tf q /F2 20 Tf Q (a) Tj ET");
    EXPECT_DOUBLE_EQ(r[0].size, 10);
    r = run("BT /F2 10 Tf 0 700 Td q 60 Tw (Name Price) Tj Q 0 -14 Td q (Rice bag) Tj Q ET");
    EXPECT_EQ(texts(r), (QStringList{"Name", "Price", "Rice bag"}));
    r = run("BT /F1 10 Tf 14 TL q 2 Tc 50 Tz 30 TL /F2 20 Tf Q (ab) ' ET");
    ASSERT_EQ(r.size(), 1);
    EXPECT_DOUBLE_EQ(r[0].y, -14);
    EXPECT_DOUBLE_EQ(r[0].endX, 2 * 5.56);

    r = run("BT /F2 10 Tf (before) Tj ET BI /W 2 /H 2 ID (hidden) Tj EI\nBT (after) Tj ET");
    EXPECT_EQ(texts(r), (QStringList{"before", "after"}));
    r = run("BT (x) Tj ET BI /W 1 ID binaryEIdata");
    EXPECT_EQ(texts(r), QStringList{"x"});

    // Damaged content: operands of the wrong kind count as 0, strays pass over.
    r = run("BT /F2 (ten) Tf ] } (a) Tj /X Td (b) Tj ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_DOUBLE_EQ(r[0].size, 0);
}

TEST(PdfTextTest, StringBeforeAnyFont) {
    QList<TextRun> runs;
    runPage(
        "BT (ab) Tj (c) Tj ET", 0, [](const std::string&) -> const Font& { throw std::logic_error("no font"); }, runs);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_DOUBLE_EQ(runs[0].endX, 12);
    EXPECT_DOUBLE_EQ(runs[0].size, 12);
    EXPECT_DOUBLE_EQ(runs[1].x, 12);
}

TEST(PdfTextTest, PagesThroughTheCatalogAndTree) {
    const std::string fonts = "<< /Font << /F1 9 0 R >> >>";
    const std::string text = file(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Resources " + fonts + " >>",
            pageObj("5 0 R"),
            pageObj("[6 0 R 7 0 R 8 0 R]", "/Resources << >>"),
            flateStream("", "BT /F1 10 Tf (one) Tj ET"),
            flateStream("", "BT /F1 10 Tf (two) T"),
            stream("", "j (three) Tj"),
            stream("", "ET"),
            "<< /Subtype /TrueType /FirstChar 0 /Widths [] /ToUnicode 10 0 R >>",
            flateStream("", "beginbfchar <6F> <004F> endbfchar"),
        },
        "trailer << /Root 1 0 R >>");
    const auto runs = pdfTextRuns(bytes(text));
    // Page 0 inherits the font map (o shows O); page 1 has its own empty resources,
    // and its streams are joined with line ends, so "T" and "j" never make "Tj".
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, "One");
    EXPECT_EQ(runs[0].page, 0);
    EXPECT_EQ(runs[1].text, "three");
    EXPECT_EQ(runs[1].page, 1);
}

TEST(PdfTextTest, LaterCatalogFirstAndFallbacks) {
    // Two catalogs: the later one is walked; one without Pages is passed over.
    const std::vector<std::string> bodies = {
        "<< /Type /Pages /Kids [3 0 R] >>",
        "<< /Type /Pages /Kids [4 0 R] >>",
        pageObj("5 0 R"),
        pageObj("6 0 R"),
        stream("", "BT (first) Tj ET"),
        stream("", "BT (second) Tj ET"),
        "<< /Pages 1 0 R >>",
        "<< /Pages 2 0 R >>",
        "<< /Type /Catalog >>",
    };
    EXPECT_EQ(texts(file(bodies, "trailer << /Root 7 0 R >> trailer << /Root 8 0 R >>")), QStringList{"second"});
    EXPECT_EQ(texts(file(bodies, "trailer << /Root 8 0 R >> trailer << /Root 9 0 R >>")), QStringList{"second"});

    // No catalog: pages by their type, in the order of the objects.
    EXPECT_EQ(texts(file(bodies)), (QStringList{"first", "second"}));

    // A leaf without Type but with Contents is a page; one with neither is not.
    const std::vector<std::string> leaves = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>",   "<< /Contents 5 0 R >>",
        "<< /Note (not a page) >>",          stream("", "BT (leaf) Tj ET"),
    };
    EXPECT_EQ(texts(file(leaves, "/Root 1 0 R")), QStringList{"leaf"});
}

TEST(PdfTextTest, NoTextIsRefused) {
    EXPECT_EQ(readCode(onePage("BT /F1 10 Tf (   ) Tj ET")), "no_text");
    EXPECT_EQ(readCode(onePage("0 0 m 10 10 l S")), "no_text");
    EXPECT_EQ(readCode("%PDF-1.4\n"), "no_text");
    // A composite font without a map shows nothing.
    EXPECT_EQ(readCode(onePage("BT /F1 10 Tf <00410042> Tj ET", "<< /Subtype /Type0 >>")), "no_text");
    EXPECT_EQ(readCode(onePage("BT /F1 10 Tf (Rice) Tj ET")), "ok");
}

namespace {

// ASCII base-85 text of data, as PDF writers give it ("z" for four zeros, "~>" at the end).
std::string ascii85(const std::string& data, bool zeros = true) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? std::uint8_t(data[i + k]) : 0);
        if (v == 0 && n == 4 && zeros) {
            out += 'z';
            continue;
        }
        char g[5];
        for (int k = 4; k >= 0; --k) g[k] = char('!' + v % 85), v /= 85;
        out.append(g, n + 1);
        if (out.size() % 60 < 5) out += '\n';  // line breaks are skipped
    }
    return out + "~>";
}

std::string pageWithStream(const std::string& streamBody) {
    return file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>", streamBody,
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                "trailer << /Root 1 0 R >>\n%%EOF\n");
}

}  // namespace

TEST(PdfTextTest, PaintedUprightLinesAreKeptAsRules) {
    const auto rulesOf = [](const std::string& content, std::size_t left = 1000) {
        Font f;
        QList<TextRun> runs;
        PageBudget budget;
        budget.rulesLeft = left;
        std::vector<PageRule> rules;
        runPage(
            content, 3, [&](const std::string&) -> const Font& { return f; }, runs, budget, kIdentity, {}, &rules);
        std::vector<std::tuple<int, bool, double, double, double>> out;
        for (const PageRule& r : rules) out.emplace_back(r.page, r.horizontal, r.at, r.from, r.to);
        return out;
    };
    using R = std::vector<std::tuple<int, bool, double, double, double>>;
    // A stroked rectangle under a matrix: its four edges in page space.
    EXPECT_EQ(rulesOf("q 2 0 0 2 0 0 cm 10 20 30 40 re S Q"),
              (R{{3, true, 40, 20, 80}, {3, false, 80, 40, 120}, {3, true, 120, 20, 80}, {3, false, 20, 40, 120}}));
    // Lines drawn and closed; a slanting one, a curve, a clip and an unpainted path are no rules.
    EXPECT_EQ(
        rulesOf(
            "100 0 m 0 0 l 0 50 l 30 80 l h S 0 0 m 5 5 10 10 20 0 c S 1 1 2 2 re W n 0 9 m 50 9 l n 7 7 m 7 1 l f"),
        (R{{3, true, 0, 0, 100}, {3, false, 0, 0, 50}, {3, false, 7, 1, 7}}));
    // A path of more lines than a grid cell has keeps none; the reading keeps no more than its budget.
    std::string many = "0 0 m";
    for (int i = 1; i <= 70; ++i)
        many += " " + std::to_string(i % 2 ? 10 * i : 10 * (i - 1)) + " " +
                std::to_string(i % 2 ? 10 * (i - 1) : 10 * i) + " l";
    EXPECT_TRUE(rulesOf(many + " S").empty());
    EXPECT_EQ(rulesOf("0 0 m 9 0 l S 0 5 m 9 5 l S 0 7 m 9 7 l S", 2).size(), 2u);
}

TEST(PdfTextTest, Ascii85StreamsAreRead) {
    const std::string content = std::string("BT /F1 10 Tf 72 700 Td (Rice 50kg) Tj ET\n") + std::string(8, '\0') + "%x";
    for (const bool zeros : {true, false}) {
        EXPECT_EQ(texts(pageWithStream(stream("/Filter /ASCII85Decode", ascii85(content, zeros)))),
                  QStringList{"Rice 50kg"});
        EXPECT_EQ(texts(pageWithStream(stream("/Filter [/A85 /FlateDecode]", ascii85(zlibCompress(content), zeros)))),
                  QStringList{"Rice 50kg"});
    }
    // Bad characters end the data; what came before is read.
    EXPECT_EQ(
        readCode(pageWithStream(stream("/Filter /ASCII85Decode", ascii85("BT /F1 10 Tf (Yam) Tj ET\n") + "\x7F~>"))),
        "ok");
    EXPECT_EQ(readCode(pageWithStream(stream("/Filter /ASCII85Decode", "s8W-\"s8W-\"~>"))), "no_text");
}

TEST(PdfTextTest, TextInsideFormsIsRead) {
    // The page draws form 6 twice under two matrices; form 6 has its own
    // matrix, draws itself (not followed) and form 7, which has its own font.
    const std::string pdf = file(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >> /Contents 4 0 R >>",
         stream("", "BT /F1 10 Tf 72 700 Td (Page) Tj ET q 1 0 0 1 100 200 cm /X1 Do Q /X1 Do /Missing Do"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         flateStream("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Matrix [1 0 0 1 5 5] "
                     "/Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R /X2 7 0 R >> >>",
                     "BT /F1 10 Tf (Inside) Tj ET /X1 Do /X2 Do"),
         stream("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Resources << /Font << /F2 5 0 R >> >>",
                "BT /F2 12 Tf 0 -20 Td (Deeper) Tj ET")},
        "trailer << /Root 1 0 R >>\n%%EOF\n");
    const QList<TextRun> runs = pdfTextRuns(bytes(pdf));
    ASSERT_EQ(texts(runs), (QStringList{"Page", "Inside", "Deeper", "Inside", "Deeper"}));
    EXPECT_EQ(runs[1].x, 105);
    EXPECT_EQ(runs[1].y, 205);
    EXPECT_EQ(runs[2].y, 185);
    EXPECT_EQ(runs[2].size, 12);
    EXPECT_EQ(runs[3].x, 5);
    EXPECT_EQ(runs[3].y, 5);
}

TEST(PdfTextTest, CyclicAndSharedPageTreesEnd) {
    // Kids lead back to their ancestors.
    const std::string cyclic =
        file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] >>",
              "<< /Type /Pages /Kids [2 0 R 4 0 R 3 0 R] >>", pageObj("5 0 R"), stream("", "BT (once) Tj ET")},
             "/Root 1 0 R");
    EXPECT_EQ(texts(cyclic), QStringList{"once"});

    // Every level shares its two kids: 2^50 paths are cut by the visit bound.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < 50; ++level) {
        const std::string next = std::to_string(level + 3);
        bodies.push_back("<< /Type /Pages /Kids [" + next + " 0 R " + next + " 0 R] >>");
    }
    bodies.push_back(pageObj("99 0 R"));
    EXPECT_THROW(pdfTextRuns(bytes(file(bodies, "/Root 1 0 R"))), PdfFormatError);

    // Nodes deeper than 50 levels are not read (objects 5 to 64 form a chain).
    std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] >>",
                                     pageObj("4 0 R"), stream("", "BT (shallow) Tj ET")};
    for (int num = 5; num < 65; ++num) deep.push_back("<< /Type /Pages /Kids [" + std::to_string(num + 1) + " 0 R] >>");
    deep.push_back(pageObj("66 0 R"));
    deep.push_back(stream("", "BT (deep) Tj ET"));
    EXPECT_EQ(texts(file(deep, "/Root 1 0 R")), QStringList{"shallow"});
}

TEST(PdfTextTest, GlyphPositionsAndWideSpaces) {
    // Every unit of a run knows where its glyph starts (Tc and Tw included).
    auto r = run("BT /F2 10 Tf 1 Tc 2 Tw 72 700 Td (a b) Tj ET");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].glyphX, (std::vector<double>{72, 83, 96}));
    EXPECT_DOUBLE_EQ(r[0].endX, 107);

    // Two or more spaces between words split a run, each piece where its glyphs
    // stand; one space does not. Spaces that pad a run at its ends are no part
    // of it (a writer that fills the moves between cells with spaces).
    r = run("BT /F2 10 Tf 10 700 Td (Rice 50kg   bag  12) Tj (  Beans  ) Tj ET");
    EXPECT_EQ(texts(r), (QStringList{"Rice 50kg", "bag", "12", "Beans"}));
    ASSERT_EQ(r.size(), 4);
    EXPECT_DOUBLE_EQ(r[0].x, 10);
    EXPECT_DOUBLE_EQ(r[0].endX, 100);
    EXPECT_DOUBLE_EQ(r[1].x, 130);
    EXPECT_DOUBLE_EQ(r[1].endX, 160);
    EXPECT_DOUBLE_EQ(r[2].x, 180);
    EXPECT_DOUBLE_EQ(r[2].endX, 200);
    EXPECT_DOUBLE_EQ(r[3].x, 220);
    EXPECT_DOUBLE_EQ(r[3].endX, 270);
    EXPECT_EQ(r[2].glyphX, (std::vector<double>{180, 190}));
}

// Typesetters that place words by moving the pen rather than by spaces (groff
// through Ghostscript): character spacing wider than a thin space parts two
// glyphs, word spacing that widens a space by a cell gap parts a run, and a
// space that word spacing narrows to nothing is no word gap.
TEST(PdfTextTest, SpacingMovesPartWordsAndCells) {
    const struct {
        const char* content;
        QStringList texts;
    } cases[] = {
        {"BT /F2 10 Tf 0 0 Td 2.5 Tc (yB) Tj ET", {"y", "B"}},
        {"BT /F2 10 Tf 0 0 Td 1 Tc (ab) Tj ET", {"ab"}},
        {"BT /F2 10 Tf 0 0 Td 40 Tw (Name Cat) Tj ET", {"Name", "Cat"}},
        {"BT /F2 10 Tf 0 0 Td 5 Tw (Name Cat) Tj ET", {"Name Cat"}},
        {"BT /F2 10 Tf 0 0 Td -9.5 Tw (pr ice) Tj ET", {"price"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto r = run(c.content);
        EXPECT_EQ(texts(r), c.texts);
    }
    const auto r = run("BT /F2 10 Tf 0 0 Td 2.5 Tc (yB) Tj ET");
    ASSERT_EQ(r.size(), 2);
    EXPECT_DOUBLE_EQ(r[0].endX, 10);  // where "y" itself ends, without the spacing
    EXPECT_DOUBLE_EQ(r[1].x, 12.5);
}

// A simple font without a ToUnicode map names some glyphs in its encoding's
// Differences: ligatures become their letters, quotes their characters.
TEST(PdfTextTest, DifferencesNameGlyphs) {
    const std::string pdf =
        onePage("BT /F1 10 Tf 0 700 Td (Corn\\215akes \\214sh it\\047s) Tj ET",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                "/Differences [39 /quoteright 140 /fi /fl] >> >>");
    EXPECT_EQ(texts(pdf), QStringList{QString::fromUtf8("Cornflakes fish it\u2019s")});
}

// A combining mark drawn as a glyph of its own, lifted over a capital, joins
// the run of its letter.
TEST(PdfTextTest, AMarkDrawnAloneJoinsItsLetter) {
    const std::string map = "beginbfchar <01> <1EB8> <02> <0300> endbfchar";
    const std::string pdf = onePage(
        "BT /F1 10 Tf 1 0 0 1 10 700 Tm (\\001) Tj 1 0 0 1 16 703 Tm (\\002) Tj "
        "1 0 0 1 16 700 Tm (wa) Tj ET",
        "<< /Type /Font /Subtype /Type1 /Widths [600 0] /FirstChar 1 /ToUnicode 6 0 R >>");
    const std::string withMap = pdf.substr(0, pdf.find("trailer")) + "6 0 obj\n" + stream("", map) + "\nendobj\n" +
                                pdf.substr(pdf.find("trailer"));
    const auto runs = pdfTextRuns(bytes(withMap));
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].text, QString::fromUtf8("\u1EB8\u0300"));
    EXPECT_EQ(runs[0].glyphX, (std::vector<double>{10, 16}));
}

// In a TJ array a gap counts from the furthest point the array reached: the
// back-step that places a tone mark and the move forward after it add up to no
// space; a real gap after them still is one.
TEST(PdfTextTest, GapsCountTheirNetAdvance) {
    const std::string map = "beginbfchar <01> <1ECC> <02> <0300> <03> <0067> <04> <0065> <05> <0078> endbfchar";
    const std::string pdf = onePage("BT /F1 10 Tf 10 700 Td [(\\001) 239 (\\002) -239 (\\003\\004) -250 (\\005)] TJ ET",
                                    "<< /Type /Font /Subtype /Type1 /Widths [600 0 500 500 500] /FirstChar 1 "
                                    "/ToUnicode 6 0 R >>");
    const std::string withMap = pdf.substr(0, pdf.find("trailer")) + "6 0 obj\n" + stream("", map) + "\nendobj\n" +
                                pdf.substr(pdf.find("trailer"));
    QString text;
    for (const TextRun& r : pdfTextRuns(bytes(withMap))) text += r.text;
    EXPECT_EQ(text, QString::fromUtf8("\u1ECC\u0300ge x"));
}

TEST(PdfTextTest, LigaturesBecomeLetters) {
    // A map that gives glyphs as U+FB00 to U+FB06 reads as their letters; each
    // letter takes its share of the glyph's width.
    const std::string map = "beginbfchar <01> <FB01> <02> <FB02> <03> <FB03> <04> <FB00> <05> <FB06> endbfchar";
    const std::string pdf = onePage("BT /F1 10 Tf 0 700 Td (Corn\\002akes \\001sh \\003ce stu\\004 \\005op) Tj ET",
                                    "<< /Type /Font /Subtype /Type1 /Widths [600] /FirstChar 1 /ToUnicode 6 0 R >>");
    const std::string withMap = pdf.substr(0, pdf.find("trailer")) + "6 0 obj\n" + stream("", map) + "\nendobj\n" +
                                pdf.substr(pdf.find("trailer"));
    const auto runs = pdfTextRuns(bytes(withMap));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].text, "Cornflakes fish ffice stuff stop");
    ASSERT_EQ(runs[0].glyphX.size(), std::size_t(runs[0].text.size()));
    EXPECT_DOUBLE_EQ(runs[0].glyphX[12] - runs[0].glyphX[11], 3);  // "fi": one glyph 6 wide
    EXPECT_DOUBLE_EQ(runs[0].glyphX[5] - runs[0].glyphX[4], 2.5);  // "fl": 5 wide
}
