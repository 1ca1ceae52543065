/*
 * Tests the intake's spreadsheet-text path. decodeTextFile turns file bytes into text,
 * csvSeparator picks the separator from a sep= hint or the first line, and parseCsv splits the
 * text into rows of fields. toCsv and toExportCsv write rows back, and the round-trip tests
 * require parseCsv(toCsv(rows)) to equal rows. TextFileReader gives the same decoding one UTF-16
 * unit at a time, and readTextTable runs the whole path from bytes to a table.
 */
#include "domain/intake/csv.h"
#include "domain/intake/import_table.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using Rows = QList<QStringList>;

struct ParseCase {
    const char* what;
    QString text;
    Rows want;
};

// The literal is taken as UTF-16 directly, with no byte decoding in between.
QString u(const char16_t* s) { return QStringView(s).toString(); }  // keeps a leading U+FEFF

}  // namespace

// A quote opens a quoted field only as a field's first character. Blank lines, lines of spaces and
// a lone "" are dropped, while a line holding only the separator still gives two empty fields.
TEST(CsvTest, ParseCsvReadsSpreadsheetFiles) {
    const ParseCase cases[] = {
        {"empty text", "", {}},
        {"only line ends", "\r\n\n\r", {}},
        {"plain rows, last line without line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"BOM and semicolons; a later comma stays in its field",
         u(u"\uFEFFName;Price\nRice;1,200.50\n"),
         {{"Name", "Price"}, {"Rice", "1,200.50"}}},
        {"a BOM later in the text is ordinary", u(u"a,\uFEFFb"), {{"a", u(u"\uFEFFb")}}},
        {"one semicolon and one comma: tie gives comma", "a;b,c\n", {{"a;b", "c"}}},
        {"doubled quote inside quotes", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"quoted line end stays in one field of one row", "\"a\r\nb\",c\nd,e", {{"a\r\nb", "c"}, {"d", "e"}}},
        {"unclosed quote takes the rest", "a,\"b,c\nd", {{"a", "b,c\nd"}}},
        {"a quote inside an unquoted field is a plain character", "ab\"c,d\"e,f", {{"ab\"c", "d\"e", "f"}}},
        {"inch marks in an item list keep every row",
         "Name,Qty,Price\n3\" nails,10,500\n1/2\" pipe,4,1200\r\n\"Tape, 2\"\"\",1,300\nGlue,2,150",
         {{"Name", "Qty", "Price"},
          {"3\" nails", "10", "500"},
          {"1/2\" pipe", "4", "1200"},
          {"Tape, 2\"", "1", "300"},
          {"Glue", "2", "150"}}},
        {"text after a closed quoted run is plain, quotes too", "\"a\"b\"c,d", {{"ab\"c", "d"}}},
        {"a quote after a leading space is plain", " \"a,b\"", {{" \"a", "b\""}}},
        {"blank lines, space lines and a lone pair of quotes are dropped", "a\n\n   \n\"\"\nb", {{"a"}, {"b"}}},
        {"a line of only the separator gives two empty fields", ",\n", {{"", ""}}},
        {"CR LF is one line end; lone CRs end lines", "a\r\nb\rc", {{"a"}, {"b"}, {"c"}}},
        {"lone CRs: the whole text is the first line for the separator", "a;b\rc,d,e", {{"a;b"}, {"c", "d", "e"}}},
        {"fields keep their spaces", " a , b ", {{" a ", " b "}}},
        {"last line ending in the separator", "a,b\nc,", {{"a", "b"}, {"c", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text), c.want) << c.what;
}

// An absent cell and an empty row are both written as empty text. Rows are joined by CR LF, with
// none after the last row, and only cells holding a separator, quote, tab or line end are quoted.
TEST(CsvTest, ToCsvQuotesOnlyWhatNeedsIt) {
    const QList<CsvRow> rows = {
        {QString("Rice"), std::nullopt, QString("1,200"), QString("say \"hi\"")},
        {QString("")},
        {},
        {QString("a;b"), QString(" tab\there "), QString("line\nend"), QString("cr\r")},
    };
    // Semicolons and tabs are quoted too: the reader may pick either as the separator.
    EXPECT_EQ(toCsv(rows),
              "Rice,,\"1,200\",\"say \"\"hi\"\"\"\r\n\r\n\r\n\"a;b\",\" tab\there \",\"line\nend\",\"cr\r\"");
    EXPECT_EQ(toCsv(QList<CsvRow>{}), "");
}

// The rows hold commas, quotes, CR LF, semicolons, edge spaces and empty fields, all of which must
// survive a write and a read.
TEST(CsvTest, ParseReadsBackWhatToCsvWrote) {
    const Rows rows = {
        {"Name", "Category", "Price"},
        {"Peak milk, tin", "Provisions", "1,250.50"},
        {"He said \"fresh\"", "", "-₦5"},
        {"Two\r\nlines", "semi;colon", " spaced "},
        {"", "x", ""},
    };
    EXPECT_EQ(parseCsv(toCsv(rows)), rows);
}

// The texts are parsed first, so the rows are whatever parseCsv makes of mixed separators. Writing
// them must not change the separator chosen when they are read again.
TEST(CsvTest, WhatToCsvWritesReadsBackFieldForField) {
    // Cells holding any separator the reader may pick, also as the whole first row.
    const QString texts[] = {
        "a;\rb,c\r\"d\ne\",f\n",        "x;y;z\n1,2\n",         "only;semis\tand\ttabs\n",
        "Name\tPrice\nRice;bag\t800\n", "\"q;\";\"r\"\"\";s\n",
    };
    for (const QString& text : texts) {
        const Rows rows = parseCsv(text);
        EXPECT_EQ(parseCsv(toCsv(rows)), rows) << text.toStdString();
    }
}

// Separators are counted only outside quotes: in "x;y;z",b the semicolons are quoted, so comma
// wins. Ties favour comma over semicolon over tab, as a\tb,c and a\tb;c show. Empty text gives
// comma, and a\nb;c;d gives comma because only the first line counts.
TEST(CsvTest, TheSeparatorIsTheFirstLinesMostCommonOutsideQuotes) {
    const struct {
        const char* text;
        QChar want;
    } cases[] = {
        {"a;b;c,d\n", u';'}, {"a,b;c\n", u','},       {"a\tb\tc;d,e\n", u'\t'},         {"a\tb,c\n", u','},
        {"a\tb;c\n", u';'},  {"\"x;y;z\",b\n", u','}, {"\"a\"\"\t;\t\",b,c;d\n", u','}, {"", u','},
        {"a\nb;c;d", u','},
    };
    for (const auto& c : cases) EXPECT_EQ(csvSeparator(QString::fromUtf8(c.text)), c.want) << c.text;
    // With tab as the separator, a comma inside a cell stays part of it.
    EXPECT_EQ(parseCsv("Name\tPrice\nRice, long grain\t800\n"), (Rows{{"Name", "Price"}, {"Rice, long grain", "800"}}));
}

// A first line of exactly sep= and one character sets the separator, in either case and after a
// BOM, and is left out of the rows. sep=;x is no hint, but its semicolon still makes ';' the
// separator by counting.
TEST(CsvTest, ASeparatorHintLineSetsTheSeparatorAndIsDropped) {
    const struct {
        const char* text;
        QChar want;
        Rows rows;
    } cases[] = {
        {"sep=;\r\nName,x;Price\r\nRice;1,5\r\n", u';', {{"Name,x", "Price"}, {"Rice", "1,5"}}},
        {"\xEF\xBB\xBFSEP=,\nName;a,Price\n", u',', {{"Name;a", "Price"}}},
        {"sep=\t\nName\tPrice\n", u'\t', {{"Name", "Price"}}},
        {"sep=;", u';', {}},
        // Not a hint: more after the character, or a hint on a later line.
        {"sep=;x\n", u';', {{"sep=", "x"}}},
        {"Name,Price\nsep=;\n", u',', {{"Name", "Price"}, {"sep=;"}}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(csvSeparator(text), c.want) << c.text;
        EXPECT_EQ(parseCsv(text), c.rows) << c.text;
        // readTextTable, starting from the raw bytes, must give the same rows, so the hint still
        // works after decoding.
        EXPECT_EQ(readTextTable(QByteArray(c.text)).table.rows(), c.rows) << c.text;
    }
}

TEST(CsvTest, FilesInLegacyAndUtf16EncodingsAreDecoded) {
    // Windows-1252, as a spreadsheet's plain CSV save writes it: é is E9, ₦ is not in it, € is 80.
    EXPECT_EQ(decodeTextFile(QByteArray("Caf\xE9,Ad\xE9w\xE1l\xE9,\x80 5\x93x\x94")),
              u(u"Café,Adéwálé,€ 5\u201Cx\u201D"));
    // Valid UTF-8 stays UTF-8, byte-order mark or not.
    EXPECT_EQ(decodeTextFile(QByteArray("\xEF\xBB\xBF\xE1\xBA\xB8w\xC3\xA0")), u(u"\u1EB8wà"));
    EXPECT_EQ(decodeTextFile(QByteArray("Caf\xC3\xA9")), "Café");
    // UTF-16 with its byte-order mark, tab-separated, in both byte orders.
    const QString text = u(u"Name\tPrice\r\nAdéwálé \u1EB9\u0300\t800\r\n");
    // Each unit's low and high bytes are written in both orders after the matching BOM; mid(2)
    // later drops the BOM.
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        le.append(lo).append(hi);
        be.append(hi).append(lo);
    }
    // And without the mark: its NULs in every other byte tell the order.
    for (const QByteArray& bytes : {le, be, le.mid(2), be.mid(2)}) {
        EXPECT_EQ(decodeTextFile(bytes), text);
        EXPECT_EQ(parseCsv(decodeTextFile(bytes)), (Rows{{"Name", "Price"}, {u(u"Adéwálé \u1EB9\u0300"), "800"}}));
    }
    EXPECT_EQ(decodeTextFile(QByteArray()), "");
    // A surrogate that is not half of a pair becomes U+FFFD alone; a pair stays.
    const auto utf16le = [](std::u16string_view units) {
        QByteArray out("\xFF\xFE", 2);
        for (const char16_t c : units) out.append(char(c & 0xFF)).append(char(c >> 8));
        return out;
    };
    // A high surrogate followed by a letter and a low one standing alone each become U+FFFD, while
    // the proper pair decodes to one character.
    EXPECT_EQ(decodeTextFile(utf16le(u"a\xD83D"
                                     u"b\xDE00"
                                     u"c\xD83D\xDE00")),
              u(u"a\uFFFDb\uFFFDc\U0001F600"));
    EXPECT_EQ(decodeTextFile(utf16le(u"x\xD83D")), u(u"x\uFFFD"));
}

TEST(CsvTest, EachByteThatIsNotUtf8IsItsWindows1252LetterAndNothingElseChanges) {
    // A UTF-8 list with one Windows-1252 byte: the names around it keep their letters.
    const QByteArray utf8 = QStringLiteral(
                                "Name,Price\nẸ̀wà Olóyin 1kg,800\nAdéwálé Ọ̀gẹ̀dẹ̀ chips,150\n"
                                "Ṣọ̀bọ̀ soap ₦ pack,90\n")
                                .toUtf8();
    // One Windows-1252 byte in otherwise valid UTF-8 becomes its own letter, without making the
    // whole file decode as Windows-1252.
    const QByteArray stray = utf8 + "Caf\xE9 noir,300\n";
    EXPECT_EQ(decodeTextFile(stray), QString::fromUtf8(utf8) + QStringLiteral("Café noir,300\n"));

    // Bytes that do not form a valid UTF-8 sequence are read one by one as Windows-1252: 0x80
    // becomes €, and 0x81 and 0x9D, which Windows-1252 leaves undefined, keep their code.
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"a sequence cut short at the end", "a\xE1\xBA", u(u"a\u00E1\u00BA")},
        {"a sequence cut short by a letter", "\xE1\xBAx\xB8", u(u"\u00E1\u00BAx\u00B8")},
        {"an overlong form", "\xC0\xAF", u(u"\u00C0\u00AF")},
        {"an encoded surrogate", "\xED\xA0\x80", u(u"\u00ED\u00A0\u20AC")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u(u"\u00F4\u0090\u20AC\u20AC")},
        {"four bytes make one character of two units", "\xF0\x9F\x98\x80!", u(u"\U0001F600!")},
        {"a lone continuation byte between letters", "\xC3\xA9\x93\xC3\xA9", u(u"\u00E9\u201C\u00E9")},
        {"the bytes Windows-1252 leaves undefined keep their code", "\x81\x9D", u(u"\u0081\u009D")},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeTextFile(c.bytes), c.text) << c.what;

    // The streaming reader gives the same units, and its first line the same separator.
    TextFileReader reader(stray);
    QString read;
    // next() stores one UTF-16 unit and returns false at the end of the text.
    for (char16_t unit = 0; reader.next(unit);) read += QChar(unit);
    EXPECT_EQ(read, decodeTextFile(stray));
    // Given a reader, csvSeparator looks past the BOM to count in the first line.
    EXPECT_EQ(csvSeparator(TextFileReader(QByteArray("\xEF\xBB\xBF"
                                                     "a;b;c,d\n"))),
              u';');
}

// A cell starting with =, +, @, tab or CR, or with - and anything but a number, gets a leading
// apostrophe. Negative numbers, amounts with the naira sign and percentages stay unchanged.
TEST(CsvTest, ExportCellsAreNeverFormulas) {
    const struct {
        QString in, out;
    } cases[] = {
        {"=SUM(A1:A3)", "'=SUM(A1:A3)"},
        {"+2348012345678", "'+2348012345678"},
        {"@cmd", "'@cmd"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"Rice\t5", "Rice\t5"},
        {"-cmd|' /C calc'!A0", "'-cmd|' /C calc'!A0"},
        {"-", "'-"},
        {"-5 pieces", "'-5 pieces"},
        {"-5", "-5"},
        {"-1,200.50", "-1,200.50"},
        {u(u"-\u20A61.50"), u(u"-\u20A61.50")},
        {"-7.5%", "-7.5%"},
        {"Rice = good", "Rice = good"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csvSafeText(c.in), c.out) << c.in.toStdString();

    const QList<CsvRow> rows = {{QString("=1+1"), std::nullopt, QString("-200")}};
    // toExportCsv passes each cell through csvSafeText; toCsv leaves cells as given.
    EXPECT_EQ(toExportCsv(rows), "'=1+1,,-200");
    EXPECT_EQ(toCsv(rows), "=1+1,,-200");  // the plain writer stays byte-exact
}
