/*
 * Tests the PDF reader Doc: whether a byte string is taken as a PDF, how it finds each "N G obj"
 * header by scanning the text, how it cuts stream data, unpacks object streams, follows references
 * and decodes stream filters. Each test builds a document from literal text or from the pdftest
 * helpers file, stream and flateStream. It then reads objects back through get, object, rawData,
 * order and streamOf. A refused file throws PdfReadError with a code; a number out of range throws
 * PdfFormatError.
 */
#include "domain/intake/pdf_doc.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::pdf;
using namespace tavo::pdftest;

namespace {

// Turns constructing a Doc into a comparable string: the PdfReadError code when the constructor
// throws one, otherwise "ok"; any other exception type reaches the test unchanged.
std::string docErrorCode(const std::string& text) {
    try {
        Doc doc(text);
    } catch (const PdfReadError& e) {
        return e.code.toStdString();
    }
    return "ok";
}

std::string data(Doc& doc, std::int64_t num) {
    const Obj* o = doc.object(num);
    return o && o->hasData ? std::string(doc.rawData(*o)) : "<none>";
}

// zlib output is a 2-byte header, the deflate data and a 4-byte checksum, so for 20 bytes
// substr(2, 14) keeps bytes 2 to 15.
std::string rawDeflate(const std::string& in) {
    const std::string z = zlibCompress(in);
    return z.substr(2, z.size() - 6);  // without the zlib header and checksum
}

}  // namespace

// 1020 spaces let "%PDF" end exactly at byte 1024; one more space and the file is refused.
TEST(PdfDocTest, SignatureMustStartInTheFirst1024Bytes) {
    EXPECT_EQ(docErrorCode(std::string(1020, ' ') + "%PDF-1.4"), "ok");
    EXPECT_EQ(docErrorCode(std::string(1021, ' ') + "%PDF-1.4"), "not_pdf");
    EXPECT_EQ(docErrorCode("%PD"), "not_pdf");
    EXPECT_EQ(docErrorCode(""), "not_pdf");
    EXPECT_EQ(docErrorCode("Name,Price\nRice,100\n"), "not_pdf");
    EXPECT_EQ(PdfReadError("no_text").toString(), "PdfReadError(no_text)");
}

// Only the first two trailers count as encrypted; the third, with no white space between /Encrypt
// and its dictionary, is accepted.
TEST(PdfDocTest, EncryptedFilesAreRefused) {
    EXPECT_EQ(docErrorCode(file({"<< >>"}, "trailer << /Root 1 0 R /Encrypt 2 0 R >>")), "encrypted");
    EXPECT_EQ(docErrorCode(file({"<< >>"}, "trailer << /Encrypt\n<< /Filter /Standard >> >>")), "encrypted");
    EXPECT_EQ(docErrorCode(file({"<< >>"}, "trailer << /Root 1 0 R /Encrypt<< /Filter /Standard >> >>")), "ok");
}

TEST(PdfDocTest, ObjectScanFindsEveryHeader) {
    // Object 2 is defined again later (an incremental update): the later one wins,
    // in the place of the first. A header inside stream data is read like any other.
    const std::string text =
        "%PDF-1.5\n"
        "1 0 obj << /A 1 >> endobj\n"
        "2 0 obj (first) endobj\n"
        "3 0 obj " +
        flateStream("", "9 0 obj (inside) endobj") +
        " endobj\n"
        "4 0 obj << /Len 5 >> stream\nabcdefghij endstream endobj\n"
        "2 0 obj (second) endobj\n"
        "10 0 objx 11 0 obj 5 endobj\n"
        "12\t0\n obj [1 2] endobj\n";
    Doc doc(text);
    // Numbers come in first-seen order: the redefined 2 keeps its first place, "10 0 objx" is not
    // a header, and tabs and newlines may separate a header's parts.
    EXPECT_EQ(doc.order(), (std::vector<std::int64_t>{1, 2, 3, 4, 11, 12}));
    EXPECT_EQ(doc.get(Ref{2}), Value(Str{"second"}));
    EXPECT_EQ(doc.get(Ref{11}), Value(5));
    EXPECT_EQ(doc.get(Ref{12}), Value(Array{Value(1), Value(2)}));
    EXPECT_TRUE(doc.get(Ref{9}).isNull());   // compressed: not visible to the scan
    EXPECT_EQ(data(doc, 4), "abcdefghij ");  // only a line end is cut

    // Uncompressed stream data is scanned as plain text, so a header inside it is read like a
    // top-level one.
    const std::string plain = "%PDF-1.5\n1 0 obj " + stream("", "5 0 obj (in data) endobj") + " endobj\n";
    Doc doc2(plain);
    EXPECT_EQ(doc2.get(Ref{5}), Value(Str{"in data"}));
}

TEST(PdfDocTest, ObjectNumberTooLargeFailsTheReading) {
    // Twenty digits overflow a signed 64-bit number and make reading throw; 9223372036854775807,
    // the largest such value, is still accepted.
    EXPECT_THROW(Doc(std::string("%PDF\n99999999999999999999 0 obj 1 endobj")), PdfFormatError);
    EXPECT_NO_THROW(Doc(std::string("%PDF\n9223372036854775807 0 obj 1 endobj")));
}

TEST(PdfDocTest, StreamExtent) {
    const struct {
        const char* what;
        std::string body;
        std::string want;
    } cases[] = {
        {"correct direct length keeps every byte", "<< /Length 5 >>\nstream\r\nab\r\n\r\nendstream", "ab\r\n\r"},
        {"length then up to 3 characters", "<< /Length 2 >>\nstream\nab \r\nendstream", "ab"},
        {"more than 3 characters: searched", "<< /Length 2 >>\nstream\nab    \r\nendstream", "ab    "},
        {"indirect length: searched, CR LF removed", "<< /Length 9 0 R >>\nstream\nabc\r\nendstream", "abc"},
        {"real length: searched", "<< /Length 3.0 >>\nstream\nabc\nendstream", "abc"},
        {"negative length: searched", "<< /Length -1 >>\nstream\rabc\rendstream", "abc"},
        {"length past the end: searched", "<< /Length 99999 >>\nstream\nabc\nendstream", "abc"},
        {"no line end after the keyword", "<< >>stream abc endstream", " abc "},
        {"CR LF after the keyword", "<< >>\nstream\r\nabc\nendstream", "abc"},
    };
    // /Length is used only when it is a direct integer inside the data followed within 3
    // characters by endstream; otherwise the bytes up to endstream are taken, less one line end.
    for (const auto& c : cases) {
        Doc doc("%PDF\n1 0 obj " + c.body + "\nendobj\n");
        EXPECT_EQ(data(doc, 1), c.want) << c.what;
    }
    // Neither "endstream" nor a usable length: to the end less one line end.
    Doc open(std::string("%PDF\n1 0 obj << >>\nstream\nabc\r\n"));
    EXPECT_EQ(data(open, 1), "abc");
}

TEST(PdfDocTest, ObjectStreams) {
    // Object 5 stands directly in the file and in the object stream: the direct one wins.
    // Object stream 2 also gives object 6, which stream 1 gave first.
    // The pair "x y" is dropped without realigning the pairs after it.
    const std::string objs1 = "5 0 6 7 x y 7 13 8 21 (five) (six) (seven) [8]";
    // "6 0 9 8 " is 8 bytes, matching First 8, and "(six-b) " is 8 more, so 9 at offset 8 reads
    // "(nine)".
    const std::string objs2 = "6 0 9 8 (six-b) (nine)";
    const std::string text = file({
        flateStream("/Type /ObjStm /N 5 /First 22", objs1),
        stream("/Type /ObjStm /N 2 /First 8", objs2),
        "<< /Type /ObjStm /N 1 /First 0 >>",  // no data: not read
        "(direct three)",
        "(direct five)",
    });
    Doc doc(text);
    EXPECT_EQ(doc.get(Ref{5}), Value(Str{"direct five"}));
    EXPECT_EQ(doc.get(Ref{6}), Value(Str{"six"}));
    EXPECT_EQ(doc.get(Ref{7}), Value(Str{"seven"}));
    EXPECT_EQ(doc.get(Ref{8}), Value(Array{Value(8)}));
    EXPECT_EQ(doc.get(Ref{9}), Value(Str{"nine"}));
    // Objects unpacked from an object stream carry no stream data of their own.
    EXPECT_EQ(doc.object(6)->hasData, false);

    // "First" missing counts as 0; a position past the end stores null; negative is skipped.
    Doc doc2(file({stream("/Type /ObjStm /N 3", "7 0 8 999 9 -5")}));
    EXPECT_EQ(doc2.get(Ref{7}), Value(std::int64_t(7)));
    ASSERT_NE(doc2.object(8), nullptr);
    EXPECT_TRUE(doc2.get(Ref{8}).isNull());
    EXPECT_EQ(doc2.object(9), nullptr);

    // Damaged compressed data gives no pairs.
    Doc doc3(file({stream("/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", "garbage")}));
    // Only the object stream itself remains in order.
    EXPECT_EQ(doc3.order().size(), 1u);
}

TEST(PdfDocTest, ObjectStreamEntriesAtOneOffsetAreParsedOnce) {
    // A hundred thousand entries all pointing at one large value.
    std::string header;
    for (int i = 0; i < 100000; ++i) header += std::to_string(10 + i) + " 0 ";
    std::string big = "[";
    for (int i = 0; i < 2000; ++i) big += "(item) ";
    big += "]";
    const std::string body = header + big;
    // First equals the pair text's length, so every offset 0 points at the array.
    Doc doc(file({flateStream("/Type /ObjStm /N 100000 /First " + std::to_string(header.size()), body)}));
    EXPECT_EQ(doc.order().size(), 100001u);
    // Entry i is object 10 + i, so 100009 is the last entry, i = 99999.
    EXPECT_EQ(doc.get(Ref{100009}).array().size(), 2000u);
}

TEST(PdfDocTest, ReferenceChainsStopAfterTwentyLookups) {
    std::vector<std::string> bodies;
    // Object i refers to i + 1, so Ref{n} needs 23 - n lookups to reach "(end)": 20 from object 3,
    // 21 from object 2, which stops at the Ref{22} held by object 21.
    for (int i = 1; i <= 21; ++i) bodies.push_back(std::to_string(i + 1) + " 0 R");
    bodies.push_back("(end)");  // object 22
    Doc doc(file(bodies));
    EXPECT_EQ(doc.get(Ref{3}), Value(Str{"end"}));  // 20 references
    EXPECT_EQ(doc.get(Ref{2}), Value(Ref{22}));     // 21 references: a reference remains
    EXPECT_TRUE(doc.get(Ref{99}).isNull());
    // dict of a value that is not a dictionary gives an empty one.
    EXPECT_TRUE(doc.dict(Ref{22}).empty());

    Doc cycle(file({"2 0 R", "1 0 R"}));
    // A two-object cycle ends at the lookup limit still holding a reference.
    EXPECT_TRUE(cycle.get(Ref{1}).isRef());
}

TEST(PdfDocTest, StreamFilters) {
    const std::string text = "hello, stream";
    std::string badChecksum = zlibCompress(text);
    // Flipping bits in the last byte breaks only the Adler-32 checksum and leaves the deflate data
    // whole.
    badChecksum.back() ^= 0x55;
    const struct {
        const char* what;
        std::string entries;
        std::string raw;
        std::string want;
    } cases[] = {
        {"no filter", "", text, text},
        {"zlib", "/Filter /FlateDecode", zlibCompress(text), text},
        {"short name", "/Filter /Fl", zlibCompress(text), text},
        {"zlib with a wrong checksum goes through raw deflate", "/Filter /FlateDecode", badChecksum, text},
        {"raw deflate after two bytes", "/Filter /FlateDecode", "xx" + rawDeflate(text), text},
        {"damaged data", "/Filter /FlateDecode", "not deflate at all", ""},
        {"hex with white space and end marker", "/Filter /ASCIIHexDecode", "68 65 6c\n6C 6f7>", "hello"},
        {"hex short name", "/Filter /AHx", "4142>", "AB"},
        {"flate then hex", "/Filter [/FlateDecode /ASCIIHexDecode]", zlibCompress("414243>"), "ABC"},
        {"filter through a reference", "/Filter 9 0 R", zlibCompress(text), text},
        {"unsupported filter", "/Filter /DCTDecode", text, ""},
        {"LZW is not read", "/Filter /LZWDecode", text, ""},
        {"filter that is not a name", "/Filter 5", text, ""},
        {"array with an unknown filter", "/Filter [/AHx /RunLengthDecode]", "4142", ""},
    };
    for (const auto& c : cases) {
        // Object 9 is a bare name, so "/Filter 9 0 R" resolves to /FlateDecode; each unsupported
        // or malformed filter gives an empty result, not the raw bytes.
        Doc doc(file({stream(c.entries, c.raw)}, "9 0 obj /FlateDecode endobj\n"));
        EXPECT_EQ(doc.streamOf(Ref{1}), c.want) << c.what;
    }
    // streamOf needs a direct reference to an object with data.
    Doc doc(file({stream("", "abc"), "1 0 R", "<< >>"}));
    EXPECT_EQ(doc.streamOf(Ref{1}), "abc");
    // Object 2 reaches the data only by following a reference, which streamOf does not do; object
    // 3 has no data.
    EXPECT_EQ(doc.streamOf(Ref{2}), "");
    EXPECT_EQ(doc.streamOf(Ref{3}), "");
    EXPECT_EQ(doc.streamOf(Value(1)), "");
}

TEST(PdfDocTest, RootReferencesAreFoundInFileOrder) {
    // An R directly followed by letters still counts, so "4 0 RG" gives 4, while "5 R", lacking a
    // generation, is passed over.
    EXPECT_EQ(findReferencesAfter("/Root 3 0 R x /Root\n12\t0 R /Root 4 0 RG /Root 5 R", "/Root"),
              (std::vector<std::int64_t>{3, 12, 4}));
    // An object number too large for 64 bits makes the search throw instead of skipping the match.
    EXPECT_THROW(findReferencesAfter("/Root 99999999999999999999 0 R", "/Root"), PdfFormatError);
}
