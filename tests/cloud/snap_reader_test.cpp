// The reader behind tavo-cloud's reading function: printed pages that the
// test draws come back as rows; hostile or empty input is refused plainly.
#include "cloud/printed_page.h"
#include "cloud/snap_reader.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include <QPainter>

#include <gtest/gtest.h>

namespace tavo::testing {
namespace {

using cloud::readPages;
using cloud::ReadReply;
using json = nlohmann::json;

// Reading is checked here, not its speed: a loaded test machine gets more
// time than the server's budget.
constexpr std::chrono::minutes kPatient{10};

// Tests the page reader in two ways. In the end-to-end tests, printedPage draws a table as a PNG,
// readPages reads it within a time budget and returns a status and a JSON body, and rowsOf expects
// status 200 and takes the "rows" array from that body, parsing without throwing on malformed
// text. rowsFromWords is also tested directly with word boxes placed by hand, so line grouping,
// naira marks and confidence rules are checked without drawing anything. Refusals are checked by
// status and error string, and decodeBase64 is checked on its own.
json rowsOf(const ReadReply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false)["rows"];
}

// The title line, header and "Total" line are all drawn but must not become rows, so only the two
// item lines come back.
TEST(SnapReader, APrintedInvoiceGivesItsRows) {
    const QByteArray page = printedPage({{"SUPPLIER INVOICE No. 2231"},
                                         {"Qty", "Description", "Rate", "Amount"},
                                         {"2", "Peak Milk 400g carton", "N7,200", "14,400"},
                                         {"10", "Golden Penny Semovita", "2,150", "21,500"},
                                         {"", "Total", "", "35,900"}},
                                        {80, 200, 780, 1000});
    const json rows = rowsOf(readPages("invoice", {bytes(page)}, kPatient));
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0]["quantity"], "2");
    EXPECT_EQ(rows[0]["name"], "Peak Milk 400g carton");
    // The drawn "N7,200" comes back without its leading N; only the digits and separators are
    // kept.
    EXPECT_EQ(rows[0]["unit_price_naira"], "7,200");
    EXPECT_EQ(rows[0]["total_naira"], "14,400");
    EXPECT_EQ(rows[0]["confidence"], "high");
    EXPECT_EQ(rows[1]["name"], "Golden Penny Semovita");
    EXPECT_EQ(rows[1]["quantity"], "10");
    EXPECT_EQ(rows[1]["unit_price_naira"], "2,150");
    // A null note means the reader found nothing to remark on this line.
    EXPECT_TRUE(rows[1]["note"].is_null());
}

// A stock book page has a header but no title or total; the header is dropped and all three item
// lines remain.
TEST(SnapReader, APrintedStockBookPageGivesItsRows) {
    const QByteArray page = printedPage({{"Item", "Qty", "Unit", "Price"},
                                         {"Rice 50kg", "4", "bag", "61,000"},
                                         {"Indomie Chicken", "40", "carton", "N9,800"},
                                         {"Omo 500g", "12", "piece", "1,200"}},
                                        {80, 640, 800, 1000});
    // "book" asks for the stock book layout, whose rows carry a unit field that the invoice test
    // never checks.
    const json rows = rowsOf(readPages("book", {bytes(page)}, kPatient));
    ASSERT_EQ(rows.size(), 3u) << rows.dump();
    const char* names[] = {"Rice 50kg", "Indomie Chicken", "Omo 500g"};
    const char* qty[] = {"4", "40", "12"};
    const char* unit[] = {"bag", "carton", "piece"};
    const char* price[] = {"61,000", "9,800", "1,200"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]["name"], names[i]);
        EXPECT_EQ(rows[i]["quantity"], qty[i]);
        EXPECT_EQ(rows[i]["unit"], unit[i]);
        EXPECT_EQ(rows[i]["unit_price_naira"], price[i]);
        EXPECT_EQ(rows[i]["confidence"], "high");
    }
}

/// The page turned by the angle in degrees, as a photograph taken a little
/// askew would be, on white.
QByteArray turned(const QByteArray& png, double degrees) {
    // Converting to RGB32 gives the source the same format as the white canvas it is drawn onto.
    QImage page = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    // The canvas keeps the page's size, so corners turned past the edge are cut off and the
    // uncovered corners stay white.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        // The painter lives in its own block so that it is destroyed, ending the painting, before
        // out is saved.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Turning about the centre means moving the origin there, rotating, then moving back; for
        // a page 1000 pixels wide the pivot is at x 500, so the table stays mostly in frame.
        p.translate(page.width() / 2.0, page.height() / 2.0);
        p.rotate(degrees);
        p.translate(-page.width() / 2.0, -page.height() / 2.0);
        p.drawImage(0, 0, page);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    out.save(&buffer, "PNG");
    return bytes;
}

// The same page is read upright and at 1, 2.5 and 4 degrees; at each angle every name, quantity
// and price must stay on its own row, and each message carries the angle.
TEST(SnapReader, ASkewedPageKeepsEachRowWhole) {
    const QByteArray page = printedPage({{"Item", "Qty", "Unit", "Price"},
                                         {"Rice 50kg", "4", "bag", "61,000"},
                                         {"Indomie Chicken", "40", "carton", "N9,800"},
                                         {"Omo 500g", "12", "piece", "1,200"}},
                                        {80, 640, 800, 1000});
    for (const double degrees : {0.0, 1.0, 2.5, 4.0}) {
        const ReadReply reply = readPages("book", {bytes(turned(page, degrees))}, kPatient);
        const json rows = rowsOf(reply);
        ASSERT_EQ(rows.size(), 3u) << degrees << "°: " << rows.dump();
        const char* names[] = {"Rice 50kg", "Indomie Chicken", "Omo 500g"};
        const char* qty[] = {"4", "40", "12"};
        const char* price[] = {"61,000", "9,800", "1,200"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i]["name"], names[i]) << degrees << "°";
            EXPECT_EQ(rows[i]["quantity"], qty[i]) << degrees << "°";
            EXPECT_EQ(rows[i]["unit_price_naira"], price[i]) << degrees << "°";
        }
    }
}

// Each word is text, confidence, then a box of left, top, right and bottom, the order the lambda
// in the next test also uses.
TEST(SnapReader, ARowThatStartsRightOfTheNamesIsNeverHigh) {
    using cloud::ReadWord;
    // The second line begins in the unit column: it has no name of its own.
    const std::vector<ReadWord> words = {
        {"Rice", 95, 80, 100, 160, 130}, {"50kg", 95, 180, 100, 260, 130},     {"4", 95, 640, 100, 660, 130},
        {"bag", 95, 800, 200, 860, 230}, {"61,000", 95, 1000, 200, 1120, 230}, {"Omo", 95, 80, 300, 150, 330},
        {"12", 95, 640, 300, 670, 330},  {"piece", 95, 800, 300, 880, 330},
    };
    // The second line's first word, "bag" at x 800, becomes its name, but because it starts right
    // of the name column at x 80 the row is marked low; the rows around it stay high.
    const json rows = json::parse(cloud::rowsFromWords("book", words));
    ASSERT_EQ(rows.size(), 3u) << rows.dump();
    EXPECT_EQ(rows[0]["confidence"], "high");
    EXPECT_EQ(rows[1]["name"], "bag");
    EXPECT_EQ(rows[1]["confidence"], "low");
    EXPECT_EQ(rows[2]["confidence"], "high");
}

TEST(SnapReader, LinesBecomeRowsWithNairaMarksAndWithoutHeadersOrTotals) {
    using cloud::ReadWord;
    // Words given out of order on two lines (boxes decide), with the marks a reader gives for naira.
    int x = 0;
    // Each call moves x 100 pixels right of the last word, so the words are spread left to right
    // in list order. Tops within a line vary by a few pixels (98 to 102), so grouping must
    // tolerate small offsets between lines that are 100 apart.
    const auto at = [&x](const char* text, int top, float conf = 95) {
        x += 100;
        return ReadWord{text, conf, x, top, x + 80, top + 30};
    };
    const std::vector<ReadWord> words = {
        at("Item", 0),
        at("Price", 2),  // a heading
        at("Garri", 100),
        at("Ijebu", 102),
        at("3", 98),
        at("paint", 101),
        at("\u20A6", 100),
        at("1,500", 100),
        at("Palm", 200),
        at("oil", 200),
        at("2", 200),
        at("litre", 200),
        at("NGN2,000.50", 200, 20),
        at("Beans", 300),
        at("5", 300),
        at("\u00A7900", 300),
        at("Sugar", 400),
        at("N", 400),
        at("700", 400),  // a price, no quantity
        at("Total", 500),
        at("4,400", 500),
    };
    std::size_t count = 0;
    // The count pointer returns the number of rows: here the heading and the "Total" line are
    // dropped, leaving four.
    const json rows = json::parse(cloud::rowsFromWords("book", words, &count));
    ASSERT_EQ(count, 4u) << rows.dump();
    // The separate naira sign word before "1,500" is dropped rather than joined to the price, and
    // total_naira is null because the line gives no total.
    EXPECT_EQ(rows[0], (json{{"name", "Garri Ijebu"},
                             {"quantity", "3"},
                             {"unit", "paint"},
                             {"unit_price_naira", "1,500"},
                             {"total_naira", nullptr},
                             {"confidence", "high"},
                             {"note", nullptr}}));
    EXPECT_EQ(rows[1]["unit_price_naira"], "2,000.50");
    // The word confidences 95, 95, 95, 95 and 20 average to 400 / 5 = 80, which is below 85.
    EXPECT_EQ(rows[1]["confidence"], "low");  // a mean confidence under 85
    EXPECT_EQ(rows[2]["unit_price_naira"], "900");
    EXPECT_EQ(rows[3]["quantity"], nullptr);
    EXPECT_EQ(rows[3]["unit_price_naira"], "700");
    EXPECT_EQ(rows[3]["confidence"], "low");  // no quantity read
}

TEST(SnapReader, BlankPagesNonPicturesAndHugePicturesAreRefused) {
    // Empty row and column lists draw a page with nothing on it.
    const QByteArray blank = printedPage({}, {});
    struct Case {
        const char* name;
        std::string picture;
        int status;
        const char* error;
    } cases[] = {
        {"a blank page", bytes(blank), 422, "unreadable"},
        {"text", "just some text", 422, "unreadable"},
        {"a cut-off PNG", bytes(blank.left(100)), 422, "unreadable"},
        {"a JPEG start and nothing", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0'), 422, "unreadable"},
    };
    for (const Case& c : cases) {
        const ReadReply r = readPages("book", {c.picture}, kPatient);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Unlike rowsOf, this parse throws if the body is not JSON, which fails the test outright.
        EXPECT_EQ(json::parse(r.body)["error"], c.error) << c.name;
    }
    // A PNG header claiming 10000 x 5000 pixels is refused before decoding.
    QImage tall(1, 1, QImage::Format_RGB32);
    tall.fill(Qt::white);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        tall.save(&b, "PNG");
    }
    const auto put32 = [&png](int at, quint32 v) {
        // PNG stores integers big-endian; 10000 is 0x00002710, written as the bytes 00 00 27 10.
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
    };
    // After the 8-byte signature come the IHDR chunk's 4-byte length and 4-byte type, so width
    // starts at byte 16 and height at byte 20.
    put32(16, 10000);  // IHDR width
    put32(20, 5000);   // IHDR height
    // No budget is passed here, so the default applies. The 1 x 1 pixel data is never reached,
    // because the size in the header alone causes the 413 refusal.
    const ReadReply big = readPages("book", {bytes(png)});
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(json::parse(big.body)["error"], "image_too_large");
    // No time left: 503.
    const ReadReply late = readPages("book", {bytes(blank)}, std::chrono::milliseconds(0));
    EXPECT_EQ(late.status, 503);
}

// decodeBase64 returns nullopt for any bad input and an empty string for empty input. In
// "aGVsbG8=" the last digit '8' is 111100, whose two low bits unused under one pad are zero. In
// "aGVsbG9=", '9' is 111101, so it is refused; likewise 'B' (000001) before two pads.
TEST(SnapReader, Base64IsStrict) {
    EXPECT_EQ(cloud::decodeBase64("aGVsbG8="), std::optional<std::string>("hello"));
    EXPECT_EQ(cloud::decodeBase64(""), std::optional<std::string>(""));
    EXPECT_EQ(cloud::decodeBase64("aGVsbA=="), std::optional<std::string>("hell"));
    // Missing padding, spaces, bits under the padding, padding inside, a line break, too much padding.
    for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG9=", "aG=sbG8=", "aGVsbG8=\n", "a===", "aGVsbB=="})
        EXPECT_FALSE(cloud::decodeBase64(bad)) << bad;
}

}  // namespace
}  // namespace tavo::testing
