// Arbitrary text into every parser of the rules: none may crash, hang or throw
// anything but its documented errors, and whatever they accept must read back.
#include "domain/calculator.h"
#include "domain/join_codes.h"
#include "domain/money.h"
#include "domain/roles.h"
#include "domain/sale_calc.h"
#include "domain/serials.h"
#include "domain/typed_sale.h"
#include "domain/units.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

using namespace tavo;

namespace {

// Characters the parsers care about, plus a few that they must refuse.
const QString kAlphabet = QString::fromUtf8(
    "0123456789012345678901234567890.,.,-+%%  \t\n₦−×÷*/xX()abcdefghijklmnopqrstuvwxyz"
    "ABCZ éßİ١٢\u00a0\u2028");

// Strings are 0 to 40 characters long. About one character in 20 is any BMP code unit, with
// surrogates turned into ? so the text stays valid UTF-16; the rest come from kAlphabet.
QString randomText(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> pick(0, int(kAlphabet.size()) - 1);
    std::uniform_int_distribution<int> raw(1, 0xFFFD);
    std::uniform_int_distribution<int> coin(0, 19);
    QString s;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        if (coin(rng) == 0) {
            const char16_t c = char16_t(raw(rng));
            s += QChar::isSurrogate(c) ? QChar(u'?') : QChar(c);
        } else {
            s += kAlphabet[pick(rng)];
        }
    }
    // Sometimes a long run of digits, to reach the 64-bit limits.
    if (coin(rng) == 0) s += QString(25, u'9');
    return s;
}

TEST(DomainFuzzTest, ParsersSurviveArbitraryText) {
    // The fixed seed gives the same 20000 inputs every run, so a failure can be reproduced.
    std::mt19937 rng(424242);
    const TypedSaleItems items = {{"1", "Rice 50kg"}, {"2", "Sugar 1kg"}, {"3", "Tin Milk 400g"}};
    const QStringList units = {"bag", "Half Bag", "carton", "kg"};
    int calcOk = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(rng);
        const std::string where = text.toStdString();

        // With no bound given, only the readers' own limits apply.
        constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::max();
        for (const DecimalMark mark : {DecimalMark::point, DecimalMark::comma}) {
            if (const auto kobo = readTypedKobo(text, kAny, mark).number()) {
                EXPECT_GE(*kobo, 0) << where;
                // Each accepted number is printed with figureText and read again, and must come
                // back the same.
                EXPECT_EQ(readTypedKobo(figureText(*kobo, {}, Bound::none), kAny).number(), kobo) << where;
            }
            if (const auto milli = readTypedMilli(text, kAny, mark).number()) {
                EXPECT_GE(*milli, 0) << where;
                // Quantities are printed within a stock movement's bound only.
                if (withinBound(Bound::movement, *milli))
                    EXPECT_EQ(readTypedMilli(figureText(*milli, {}, Bound::movement), kAny).number(), milli) << where;
            }
        }
        if (const auto bp = readTypedPercent(text, 99999).number()) {
            EXPECT_EQ(readTypedPercent(formatPercent(*bp), 99999).number(), bp) << where;
        }

        const QString serial = normaliseSerial(text);
        EXPECT_EQ(normaliseSerial(serial), serial) << where;
        // The result is not checked: serialProblems is only required not to crash or throw.
        serialProblems({text, serial, text}, {});

        for (const auto& parsed : parseSpokenSale(text, items, units)) {
            // A quantity of at most INT64_MAX/1000 can be multiplied by 1000 into milli units
            // without overflow.
            EXPECT_GE(parsed.qty, 1) << where;
            EXPECT_LE(parsed.qty, std::numeric_limits<std::int64_t>::max() / 1000) << where;
        }

        // Only the two documented exception types are caught; any other escapes and fails the
        // test.
        try {
            calcEval(text);
            ++calcOk;
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }

        if (const auto code = normaliseJoinCode(text)) {
            EXPECT_EQ(normaliseJoinCode(*code), code) << where;
        }
        joinLink(text, QStringLiteral("https://x.test/join/"));
        parseRole(text);
        parseMeasureType(text);
        parsePaymentMethod(text);
    }
    // At least one success shows the random text also reaches calcEval's non-error paths.
    EXPECT_GT(calcOk, 0);
}

}  // namespace
