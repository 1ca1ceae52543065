#include "domain/serials.h"

#include <gtest/gtest.h>

namespace tavo {
void PrintTo(const SerialRead& r, std::ostream* os) {
    *os << '"' << r.serial.toStdString() << '"' << (r.unsure ? " (unsure)" : "");
}
}  // namespace tavo

using namespace tavo;

namespace {

const QString kGoodImei = QStringLiteral("490154203237518");
const QString kBadImei = QStringLiteral("490154203237519");

TEST(SerialsTest, NormaliseSerial) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"  49 0154-203237 518 ", "490154203237518"},
        {"4901 5420\t3237 518", "490154203237518"},
        {" ab-12 cd ", "AB-12 CD"},
        {"49015420323751", "49015420323751"},            // 14 digits keep their shape
        {"4901-5420-3237-5189", "4901-5420-3237-5189"},  // 16 digits are no IMEI
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseSerial(c.text), c.want) << c.text;
}

// A line is read as it was written, never guessed: what is not whole serials
// stays one entry, marked unsure, for the user to keep or mend.
TEST(SerialsTest, ALineIsReadAsWrittenAndWhatIsNotWholeSerialsIsKeptWholeAndNamed) {
    const QSet<QString> known{QStringLiteral("AB 12"), QStringLiteral("CD34"), QStringLiteral("352099001761481")};
    const auto sure = [](const char* s) { return SerialRead{QString::fromUtf8(s), false}; };
    const auto unsure = [](const char* s) { return SerialRead{QString::fromUtf8(s), true}; };
    const auto doubt = [](const char* s, const char* why) {
        return SerialRead{QString::fromUtf8(s), true, QString::fromLatin1(why)};
    };
    struct Case {
        const char* line;
        SerialReads serials;
    };
    const Case cases[] = {
        {"35 209900 176148 1", {sure("352099001761481")}},  // an IMEI typed in groups: one phone, not four
        {" 35-209900-176148-1 ", {sure("352099001761481")}},
        {"4901 5420 3237 518", {sure("490154203237518")}},  // whether the shop knows it or not
        // Two phones pasted from a list: a tab, a wide gap or the groups alone part them.
        {"35 209900 176157 2\t86 730504 123456 9", {sure("352099001761572"), sure("867305041234569")}},
        {"35 209900 176157 2  86 730504 123456 9", {sure("352099001761572"), sure("867305041234569")}},
        {"35 209900 176157 2 86 730504 123456 9", {sure("352099001761572"), sure("867305041234569")}},
        {"352099001761572\t3520990017615301", {sure("352099001761572"), sure("3520990017615301")}},
        {"3520990017615301 352099001761572", {sure("3520990017615301"), sure("352099001761572")}},
        // Digit groups that make no whole phone's number: one entry as written, never cut.
        {"35 209900 17615 2 86 730504 123456 3", {unsure("35 209900 17615 2 86 730504 123456 3")}},  // a digit short
        {"35 209900 176157 01 86 730504 123456 3", {unsure("35 209900 176157 01 86 730504 123456 3")}},  // IMEISV, IMEI
        {"352099001761572 35", {doubt("352099001761572 35", serialDoubt::imeiAndMore)}},      // an IMEI and a fragment
        {"35 209900 176157 2 8", {doubt("35 209900 176157 2 8", serialDoubt::imeiAndMore)}},  // no IMEISV
        {"35 209900 176157 28", {sure("3520990017615728")}},                                  // an IMEISV
        {"35 2O99OO 176157 2", {doubt("35 2O99OO 176157 2", serialDoubt::letterInDigits)}},   // O for 0
        {"3520990017615I2", {doubt("3520990017615I2", serialDoubt::letterInDigits)}},         // I for 1
        {"３５２０９９００１７６１５７２", {sure("352099001761572")}},                        // full-width digits
        {"٣٥٢٠٩٩٠٠١٧٦١٥٧٢", {sure("352099001761572")}},                                       // Arabic-Indic digits
        {"352099001761572867305041234563", {unsure("352099001761572867305041234563")}},       // two run together
        {"4901 5420\t3237 518", {unsure("4901 5420"), unsure("3237 518")}},  // a tab parts the line first
        {"35, 2", {unsure("35"), unsure("2")}},                              // fragments of one or two digits
        // A word beside a phone's number is no serial of its own, nor part of the phone's.
        {"IMEI 352099001761572", {unsure("IMEI 352099001761572")}},
        {"IMEI: 35 209900 176157 2", {unsure("IMEI: 35 209900 176157 2")}},
        {"IMEI\t352099001761572", {unsure("IMEI"), sure("352099001761572")}},
        {"IMEI  352099001761572", {unsure("IMEI"), sure("352099001761572")}},
        // A serial written with single spaces between letters and digits is one serial.
        {"SN 1234 ABCD", {sure("SN 1234 ABCD")}},
        {"A1 A2, 35 209900 176148 1", {sure("A1 A2"), sure("352099001761481")}},
        // One digit off an IMEI (an IMEISV, an MEID): kept whole, for the page to say what it is.
        {"3520 9900 1761 4811", {sure("3520990017614811")}},
        {"3520990017615301", {sure("3520990017615301")}},
        {"35 209900 176153", {sure("35209900176153")}},
        {"99000112345678", {sure("99000112345678")}},
        {"A1000012345678", {sure("A1000012345678")}},
        {"5CD1234XYZ", {sure("5CD1234XYZ")}},
        {"209900", {sure("209900")}},
        // A trailing comma or line end ends the piece; it never splits the groups.
        {"35 209900 176153 1,", {sure("352099001761531")}},
        {"35 693210 001002 8,\n", {sure("356932100010028")}},
        {"35 209900 176148 1, 35-693210-001002-8", {sure("352099001761481"), sure("356932100010028")}},
        {"35 209900 176148 1\n35 693210 001002 8\n", {sure("352099001761481"), sure("356932100010028")}},
        {"ab 12", {sure("ab 12")}},  // a serial of the shop, with its space
        {"cd 34", {sure("CD34")}},   // one once its space is gone
        {"A1, A2  A3,,", {sure("A1"), sure("A2"), sure("A3")}},
        {"a1,b2\nc3", {sure("a1"), sure("b2"), sure("c3")}},
        {" ,, ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialsOfLine(QString::fromUtf8(c.line), known), c.serials) << c.line;
        // Without the shop's serials only a known serial with its space gone reads otherwise.
        if (QByteArray(c.line) == "cd 34") {
            EXPECT_EQ(serialsOfLine(QString::fromUtf8(c.line)), (SerialReads{sure("cd 34")}));
        } else {
            EXPECT_EQ(serialsOfLine(QString::fromUtf8(c.line)), c.serials) << c.line;
        }
    }
}

TEST(SerialsTest, IdentityIsThePhonesNumberHoweverWritten) {
    for (const char* written :
         {"352099001761572", " 35-209900-176157-2 ", "IMEI 352099001761572", "imei:352099001761572",
          "３５２０９９００１７６１５７２", "٣٥٢٠٩٩٠٠١٧٦١٥٧٢", "S/N ٣٥٢٠٩٩٠٠١٧٦١٥٧٢"})
        EXPECT_EQ(serialIdentity(QString::fromUtf8(written)), "352099001761572") << written;
    // Other serials are their stored form: a dash or a space still tells two apart.
    EXPECT_EQ(serialIdentity("sn 1234 abcd"), "SN 1234 ABCD");
    EXPECT_NE(serialIdentity("AB-12"), serialIdentity("AB12"));
    // Two phones' numbers in one text are no one phone.
    EXPECT_EQ(serialIdentity("352099001761572 / 356932100010028"), "352099001761572 / 356932100010028");
}

TEST(SerialsTest, NearImeiDigitsNamesAnMeidOrAnImeisv) {
    EXPECT_EQ(nearImeiDigits("99000112345678"), 14);
    EXPECT_EQ(nearImeiDigits("3520 9900 1761 5301"), 16);
    EXPECT_EQ(nearImeiDigits(kGoodImei), 0);
    EXPECT_EQ(nearImeiDigits("A1000012345678"), 0);
    EXPECT_EQ(nearImeiDigits("1234567890123"), 0);
}

TEST(SerialsTest, ImeiCheckDigit) {
    EXPECT_TRUE(passesImeiCheck(kGoodImei));
    EXPECT_TRUE(passesImeiCheck("356938035643809"));
    EXPECT_FALSE(passesImeiCheck(kBadImei));
    EXPECT_FALSE(passesImeiCheck("49015420323751"));
    EXPECT_FALSE(passesImeiCheck("4901542032375180"));
    EXPECT_FALSE(passesImeiCheck("49015420323751A"));
}

TEST(SerialsTest, SerialProblems) {
    struct Case {
        QStringList serials;
        QSet<QString> existing;
        SerialProblems want;
    };
    const Case cases[] = {
        {{kGoodImei, "AB-1"}, {}, {}},
        {{kBadImei}, {}, {{kBadImei, "bad_imei"}}},
        // Lengths other than 15 never go through the check digit: an MEID or
        // an IMEISV is stored as it is (the page says what it is).
        {{"49015420323751", "4901542032375190"}, {}, {}},
        {{"1234567890123", "12345678901234567", "ABCDEFGHIJKLMN"}, {}, {}},
        {{"sn-9", kGoodImei}, {"SN-9"}, {{"SN-9", "already_in_stock"}}},
        // The same IMEI once with dashes is a duplicate.
        {{kGoodImei, "4901-5420-3237-518"}, {}, {{kGoodImei, "duplicate"}}},
        // A failing IMEI listed twice ends as a duplicate in its first place.
        {{kBadImei, "AB", kBadImei}, {}, {{kBadImei, "duplicate"}}},
        // Shorter serials with and without a dash are different serials.
        {{"AB-12", "AB12"}, {}, {}},
        {{"", "   ", "x"}, {}, {}},
        {{"A", "B", "A", "C"}, {"C"}, {{"A", "duplicate"}, {"C", "already_in_stock"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialProblems(c.serials, c.existing), c.want) << c.serials.join(',').toStdString();
}

TEST(SerialsTest, SerialProblemError) {
    const SerialProblem e({{"A", "duplicate"}, {kBadImei, "bad_imei"}});
    EXPECT_STREQ(e.what(), "SerialProblem({A: duplicate, 490154203237519: bad_imei})");
    EXPECT_EQ(e.serials(), (QStringList{"A", kBadImei}));
}

}  // namespace
