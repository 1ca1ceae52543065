#include "domain/intake/pdf_font.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::pdf;
using namespace tavo::pdftest;

namespace {

// Object 1 is the font; further objects follow it.
Font fontOf(const std::vector<std::string>& bodies) {
    Doc doc(file(bodies));
    return font(doc, Ref{1});
}

Font withMap(const std::string& map) {
    Font f;
    cmap(map, f);
    return f;
}

QString utf16(const char16_t* s) { return QStringView(s).toString(); }

}  // namespace

TEST(PdfFontTest, SimpleFontWidths) {
    std::string widths = "[";
    for (int i = 0; i < 95; ++i) widths += std::to_string(300 + i) + " ";
    widths += "]";
    const Font f = fontOf({"<< /Type /Font /Subtype /TrueType /FirstChar 32 /Widths 2 0 R >>", widths});
    EXPECT_EQ(f.bytesPerCode, 1);
    EXPECT_EQ(f.width(" "), 300);
    EXPECT_EQ(f.width("~"), 394);
    EXPECT_EQ(f.width("\x1F"), 500);
    EXPECT_EQ(f.width(std::string(1, '\x7F')), 500);

    const Font none = fontOf({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    EXPECT_EQ(none.width("ab"), 2 * 556);

    // A missing font dictionary: one byte per code, 556 wide, no map.
    Doc doc(file({"(not a dict)"}));
    const Font missing = font(doc, Ref{1});
    EXPECT_EQ(missing.bytesPerCode, 1);
    EXPECT_EQ(missing.width("a"), 556);
    EXPECT_EQ(missing.decode("A\x92\xA0\x81"), utf16(u"A\u2019 \u0081"));
}

TEST(PdfFontTest, CompositeFontWidths) {
    const auto w = [](const std::string& array, const std::string& dw = "") {
        return fontOf({"<< /Type /Font /Subtype /Type0 /DescendantFonts [2 0 R] >>",
                       "<< /Type /Font /Subtype /CIDFontType2 " + dw + " /W " + array + " >>"});
    };
    const Font f = w("[1 [500 600] 10 20 700]");
    EXPECT_EQ(f.bytesPerCode, 2);
    EXPECT_EQ(f.widthOf(1), 500);
    EXPECT_EQ(f.widthOf(2), 600);
    EXPECT_EQ(f.widthOf(10), 700);
    EXPECT_EQ(f.widthOf(20), 700);
    EXPECT_EQ(f.widthOf(21), std::nullopt);
    EXPECT_EQ(f.width(std::string("\x00\x01\x00\x02\x00\x03", 6)), 500 + 600 + 1000);
    EXPECT_EQ(f.width(std::string("\x00\x01\x00", 3)), 500);  // a last odd byte is dropped

    const Font stops = w("[1 [500] 5]");
    EXPECT_EQ(stops.widthOf(1), 500);
    EXPECT_EQ(stops.widthOf(5), std::nullopt);

    const Font zero = w("[3 [250]]", "/DW 0");
    EXPECT_EQ(zero.width(std::string("\x00\x03\x00\x04", 4)), 250);

    // A later entry wins; spans beyond the codes that can occur cost nothing.
    const Font wide = w("[0 9999999999 100 5 5 200 -10 3 300 70000 80000 1]", "/DW 7.9");
    EXPECT_EQ(wide.defaultWidth, 7);
    EXPECT_EQ(wide.widthOf(0), 300);
    EXPECT_EQ(wide.widthOf(5), 200);
    EXPECT_EQ(wide.widthOf(65535), 100);

    // No descendant font: two bytes per code, 1000 wide.
    const Font bare = fontOf({"<< /Subtype /Type0 >>"});
    EXPECT_EQ(bare.width(std::string("\x00\x41", 2)), 1000);
    EXPECT_EQ(bare.decode(std::string("\x00\x41", 2)), "");  // no map: no text
}

TEST(PdfFontTest, ToUnicodeCharacterEntries) {
    const Font f =
        withMap("2 beginbfchar\n<20> <>\n<41><0042>\n<45> <00410301>\n<46> <D83DDE00>\n< 43 > <0044>\nendbfchar");
    EXPECT_EQ(f.bytesPerCode, 1);  // 2-digit sources
    EXPECT_EQ(f.decode(" A"), "B");
    EXPECT_EQ(f.decode("C"), "C");  // brackets with spaces inside are not an entry
    EXPECT_EQ(f.decode("E"), utf16(u"A\u0301"));
    EXPECT_EQ(f.decode("F"), utf16(u"\U0001F600"));

    const Font two = withMap("beginbfchar <0041> <0061> endbfchar");
    EXPECT_EQ(two.bytesPerCode, 2);
    EXPECT_EQ(two.decode(std::string("\x00\x41\x00\x42", 4)), "a");  // unmapped 2-byte codes show nothing

    EXPECT_EQ(hexText("41"), "A");
    EXPECT_EQ(hexText("004100"), "A");
    EXPECT_EQ(hexText(""), "");
    EXPECT_THROW(withMap("beginbfchar <FFFFFFFFFFFFFFFFFF> <41> endbfchar"), PdfFormatError);
}

TEST(PdfFontTest, ToUnicodeRanges) {
    const Font f = withMap("beginbfrange <0000> <0002> <0041> endbfrange");
    EXPECT_EQ(f.bytesPerCode, 2);
    EXPECT_EQ(f.decode(std::string("\x00\x00\x00\x01\x00\x02\x00\x03", 8)), "ABC");

    const Font arr = withMap("beginbfrange\n<0000> <0002> [<0041> <0042>]\nendbfrange");
    EXPECT_EQ(arr.textOf(0), "A");
    EXPECT_EQ(arr.textOf(1), "B");
    EXPECT_EQ(arr.textOf(2), std::nullopt);

    const Font eight = withMap("beginbfrange <10> <12> <00410042> endbfrange");
    EXPECT_EQ(eight.bytesPerCode, 1);
    EXPECT_EQ(eight.decode("\x10\x12"), "ABAD");

    const Font six = withMap("beginbfrange <10> <11> <004142> endbfrange");
    EXPECT_EQ(six.textOf(0x10), QString(QChar(0)) + QChar(0x4142));
    EXPECT_EQ(six.textOf(0x11), QString(QChar(0)) + QChar(0x4143));

    // Past U+FFFF the increment gives a surrogate pair.
    const Font astral = withMap("beginbfrange <01> <02> <FFFF> endbfrange");
    EXPECT_EQ(astral.textOf(2), utf16(u"\U00010000"));

    const Font tooWide = withMap("beginbfrange <0000> <10000> <0041> endbfrange");
    EXPECT_EQ(tooWide.textOf(0), std::nullopt);
    const Font justFits = withMap("beginbfrange <0000> <FFFF> <0041> endbfrange");
    EXPECT_EQ(justFits.textOf(1), "B");

    // Ranges are read after all character entries, so a range wins.
    const Font both = withMap("beginbfrange <41> <41> <0058> endbfrange beginbfchar <41> <0059> endbfchar");
    EXPECT_EQ(both.decode("A"), "X");

    // A begin marker without an end marker reads nothing.
    const Font open = withMap("beginbfchar <41> <0059>");
    EXPECT_EQ(open.decode("A"), "A");
}

TEST(PdfFontTest, OneByteFallback) {
    const Font f;
    const struct {
        unsigned char code;
        QString want;
    } cases[] = {
        {65, "A"},
        {128, utf16(u"\u20AC")},
        {145, utf16(u"\u2018")},
        {146, utf16(u"\u2019")},
        {147, utf16(u"\u201C")},
        {148, utf16(u"\u201D")},
        {150, utf16(u"\u2013")},
        {151, utf16(u"\u2014")},
        {160, " "},
        {0xE9, utf16(u"\u00E9")},
        {129, QString(QChar(129))},
    };
    for (const auto& c : cases) EXPECT_EQ(f.decode(std::string(1, char(c.code))), c.want) << int(c.code);
}

TEST(PdfFontTest, FontWithToUnicodeStream) {
    const std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginbfchar\n<0003> <0020>\n<0024> <0041>\nendbfchar\nendcmap";
    const Font f = fontOf({"<< /Subtype /Type0 /DescendantFonts [2 0 R] /ToUnicode 3 0 R >>",
                           "<< /W [3 [278] 36 [667]] >>", flateStream("", map)});
    const std::string bytes("\x00\x24\x00\x03\x00\x24", 6);
    EXPECT_EQ(f.decode(bytes), "A A");
    EXPECT_EQ(f.width(bytes), 667 + 278 + 667);

    // A ToUnicode entry that is not a reference to a stream adds nothing.
    const Font direct = fontOf({"<< /Subtype /TrueType /ToUnicode (beginbfchar <41> <0042> endbfchar) >>"});
    EXPECT_EQ(direct.decode("A"), "A");
}

TEST(PdfFontTest, HostileMapsStayBounded) {
    // Many overlapping full ranges: each code is given once, the last entry wins.
    std::string map = "beginbfrange\n";
    for (int i = 0; i < 20000; ++i) map += "<0000> <FFFF> <" + std::string(i % 2 ? "0041" : "0061") + ">\n";
    map += "endbfrange";
    const Font f = withMap(map);
    EXPECT_EQ(f.textOf(1), "B");

    // Range arrays without a closing bracket and begin markers without end markers.
    std::string open = "beginbfrange\n";
    for (int i = 0; i < 50000; ++i) open += "<00> <01> [<41> ";
    open += "endbfrange";
    EXPECT_NO_THROW(withMap(open));
    std::string begins;
    for (int i = 0; i < 50000; ++i) begins += "beginbfchar beginbfrange ";
    EXPECT_NO_THROW(withMap(begins));

    // A very long destination prefix is stored once, and a text budget bounds decoding.
    const Font longPrefix = withMap("beginbfrange <00> <FF> <" + std::string(4000, '1') + "0041> endbfrange");
    EXPECT_EQ(longPrefix.textOf(0)->size(), 1001);
    EXPECT_THROW(longPrefix.decode(std::string(1000, 'A'), 100000), PdfFormatError);
}
