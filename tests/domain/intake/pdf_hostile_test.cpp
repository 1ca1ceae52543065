// Hostile files end with a result or an error, within bounded memory.
#include "domain/intake/csv_import.h"
#include "domain/intake/pdf_table.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tavo;
using namespace tavo::pdftest;

namespace {

// Peak resident memory of this process since the last reset, in MiB (Linux only;
// elsewhere 0, so the checks pass).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return 0;
}

constexpr long kMemoryBoundMiB = 1024;

enum class Outcome { rows, notPdf, encrypted, noText, failed };

Outcome read(const std::string& file) {
    try {
        pdfTable(bytes(file));
        return Outcome::rows;
    } catch (const PdfReadError& e) {
        if (e.code == "not_pdf") return Outcome::notPdf;
        if (e.code == "encrypted") return Outcome::encrypted;
        return Outcome::noText;
    } catch (const PdfFormatError&) {
        return Outcome::failed;
    }
}

// A zlib stream of n zero bytes, made without holding them.
std::string zeroBomb(std::size_t n) {
    z_stream zs{};
    deflateInit(&zs, 9);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    for (std::size_t done = 0; done < n;) {
        const std::size_t chunk = std::min(zeros.size(), n - done);
        done += chunk;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = uInt(chunk);
        const int flush = done == n ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

class PdfHostileTest : public testing::Test {
protected:
    void SetUp() override { resetPeakMemory(); }
    void TearDown() override { EXPECT_LT(peakMemoryMiB(), kMemoryBoundMiB); }
};

}  // namespace

TEST_F(PdfHostileTest, DeflateBombCountsAsDamaged) {
    // 64 MiB of zeros in 64 KiB: over the per-stream cap, so that stream reads as
    // damaged, while a second content stream of the page still shows its text.
    const std::string bomb = zeroBomb(64u << 20);
    const std::string file = pdftest::file({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                                            "<< /Type /Page /Contents [4 0 R 5 0 R] >>",
                                            stream("/Filter /FlateDecode", bomb), stream("", "BT (Rice) Tj ET")},
                                           "/Root 1 0 R");
    EXPECT_EQ(pdfTable(bytes(file)), QList<QStringList>{{"Rice"}});
}

TEST_F(PdfHostileTest, RepeatedBombsExhaustTheBudget) {
    // The same 64 MiB bomb as the content of a page a hundred times.
    std::string contents = "[";
    for (int i = 0; i < 100; ++i) contents += "4 0 R ";
    contents += "]";
    const std::string file = pdftest::file(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
         "<< /Type /Page /Contents " + contents + " >>", stream("/Filter /FlateDecode", zeroBomb(64u << 20))},
        "/Root 1 0 R");
    EXPECT_EQ(read(file), Outcome::failed);
}

TEST_F(PdfHostileTest, StreamHeadersWithoutEndstream) {
    std::string file = "%PDF-1.7\n";
    for (int i = 1; i <= 100000; ++i) file += std::to_string(i) + " 0 obj << /Length 999999 >> stream\nBT (x) Tj ET\n";
    EXPECT_EQ(read(file), Outcome::noText);
}

TEST_F(PdfHostileTest, MillionNestedBrackets) {
    const std::string brackets(1000000, '[');
    // In an object: that object is skipped.
    EXPECT_EQ(read("%PDF-1.7\n1 0 obj " + brackets), Outcome::noText);
    // In a page's content: the reading fails.
    EXPECT_EQ(read(onePage("BT /F1 10 Tf (Rice) Tj ET " + brackets)), Outcome::failed);
    // In an object stream's list of pairs: the reading fails.
    EXPECT_EQ(read(file({stream("/Type /ObjStm /N 5 /First 0", brackets)})), Outcome::failed);
}

TEST_F(PdfHostileTest, TenMegabytesOfDigits) {
    const std::string digits(10 << 20, '7');
    EXPECT_EQ(read("%PDF-1.7\n" + digits), Outcome::noText);
    EXPECT_EQ(read("%PDF-1.7\n" + digits + " 0 obj 1 endobj"), Outcome::failed);  // object number out of range
    std::string spaced = "%PDF-1.7\n";
    while (spaced.size() < (10u << 20)) spaced += "12 34 ";
    EXPECT_EQ(read(spaced), Outcome::noText);
    EXPECT_EQ(read(onePage("BT /F1 10 Tf " + digits + " (x) Tj ET")), Outcome::rows);
}

TEST_F(PdfHostileTest, HeadersInsideUnterminatedValues) {
    // Each header's value runs to the end of the file, over every later header:
    // the scan's parsing budget ends the reading.
    std::string strings = "%PDF-1.7\n", arrays = "%PDF-1.7\n";
    for (int i = 0; i < 200000; ++i) {
        strings += "1 0 obj (";
        arrays += "1 0 obj [";
    }
    EXPECT_EQ(read(strings), Outcome::failed);
    EXPECT_EQ(read(arrays), Outcome::failed);
}

TEST_F(PdfHostileTest, ManyValuesAndDeepGraphicsStates) {
    std::string numbers = "%PDF-1.7\n1 0 obj [";
    while (numbers.size() < (6u << 20)) numbers += "0 0 0 0 0 0 0 0 ";
    EXPECT_EQ(read(numbers), Outcome::failed);

    std::string saves;
    for (int i = 0; i < 200000; ++i) saves += "q ";
    EXPECT_EQ(read(onePage(saves + "BT /F1 10 Tf (x) Tj ET")), Outcome::failed);

    std::string operands;
    for (int i = 0; i < 2000000; ++i) operands += "1 ";
    EXPECT_EQ(read(onePage(operands + "BT /F1 10 Tf (x) Tj ET")), Outcome::rows);
}

TEST_F(PdfHostileTest, SharedStreamOfOneLetterPiecesIsBounded) {
    // About 30 MB of "(a)Tj", deflated to some 30 KB, as the content of seven
    // pages: millions of one-letter runs, each far heavier than its letter.
    std::string pieces;
    pieces.reserve(30u << 20);
    pieces += "BT /F1 10 Tf ";
    while (pieces.size() < (30u << 20)) pieces += "(a)Tj ";
    pieces += "ET";
    uLongf size = compressBound(uLong(pieces.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(pieces.data()),
              uLong(pieces.size()), 9);
    packed.resize(size);
    std::string().swap(pieces);
    std::string kids = "[";
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                       stream("/Filter /FlateDecode", packed)};
    for (int i = 0; i < 7; ++i) {
        kids += std::to_string(bodies.size() + 1) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>");
    }
    bodies[1] = "<< /Type /Pages /Kids " + kids + "] /Count 7 >>";
    const std::string file = pdftest::file(bodies, "/Root 1 0 R");
    EXPECT_LT(file.size(), 100'000u);
    EXPECT_EQ(read(file), Outcome::failed);
}

TEST_F(PdfHostileTest, EightCompressedTextStreamsAreRefused) {
    // Eight pages, each some 32 MB of long lines of text deflated to a few
    // hundred KB: the text is counted as it is read and the file is refused
    // long before it is all held.
    std::string text;
    text.reserve(32u << 20);
    for (int i = 0; text.size() < (32u << 20) - 1000; ++i) {
        text += "BT /F1 9 Tf 1 0 0 1 36 " + std::to_string(800 - (i % 60) * 12) + " Tm (";
        for (int k = 0; k < 19; ++k) text += "Rice bag 50kg 1,200.00 ";
        text += std::to_string(i % 10) + ") Tj ET\n";
    }
    uLongf size = compressBound(uLong(text.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    packed.resize(size);
    std::string().swap(text);
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids = "[";
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(stream("/Filter /FlateDecode", packed));
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                         std::to_string(bodies.size()) + " 0 R >>");
        kids += std::to_string(bodies.size()) + " 0 R ";
    }
    bodies[1] = "<< /Type /Pages /Kids " + kids + "] /Count 8 >>";
    const std::string file = pdftest::file(bodies, "/Root 1 0 R");
    EXPECT_LT(file.size(), 2'000'000u);
    EXPECT_EQ(read(file), Outcome::failed);
}

TEST_F(PdfHostileTest, OversizedFileIsRefused) {
    pdf::Limits limits;
    limits.maxFileBytes = 1000;
    EXPECT_NO_THROW(pdf::Doc("%PDF-1.7\n" + std::string(990, ' '), limits));
    EXPECT_THROW(pdf::Doc("%PDF-1.7\n" + std::string(992, ' '), limits), PdfFormatError);
}

// A bound reached says so, never that the file has no text: a table drawn
// with four million shapes in its one content stream, a stream of millions of
// one-letter pieces, a file over the size bound. Damage that is no bound
// (a content stream nested too deeply) still reads as a file Tavo cannot read.
TEST_F(PdfHostileTest, ABoundReachedSaysTheFileIsTooLarge) {
    const auto withContent = [](const std::string& content) {
        return pdftest::file(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
             stream("/Filter /FlateDecode", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            "/Root 1 0 R");
    };
    const auto errorOf = [](const std::string& file) {
        return readImportBytes(QByteArray::fromStdString(file), true).errorKey.toStdString();
    };
    std::string shapes = "BT /F1 10 Tf 50 700 Td (Name) Tj 0 -14 Td (Rice) Tj ET\n";
    shapes.reserve(64u << 20);
    for (int i = 0; i < 4'000'000; ++i) shapes += "1 1 2 2 re f\n";
    EXPECT_EQ(errorOf(withContent(zlibCompress(shapes))), "pdf_too_large");
    std::string().swap(shapes);

    std::string pieces = "BT /F1 10 Tf ";
    while (pieces.size() < (8u << 20)) pieces += "(a)Tj ";
    EXPECT_EQ(errorOf(withContent(zlibCompress(pieces + "ET"))), "pdf_too_large");

    EXPECT_EQ(errorOf("%PDF-1.7\n" + std::string((128u << 20) + 1, ' ')), "pdf_too_large");
    EXPECT_EQ(errorOf(onePage("BT /F1 10 Tf (Rice) Tj ET " + std::string(1000000, '['))), "pdf_not_pdf");
    EXPECT_EQ(errorOf(onePage("0 0 m 10 10 l S")), "pdf_no_text");
}
