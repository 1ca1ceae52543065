/*
 * Checks calcEval, which turns a typed calculator expression into display text, and formatCalc,
 * which groups digits for display. Each case table runs in a loop and tags a failed check with its
 * expression, so one bad case does not hide the others. Results are compared as strings, so
 * rounding, grouping commas and the sign of zero are all part of what is tested.
 */
#include "domain/calculator.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tavo;

namespace {

// Results come back rounded to four decimal places and grouped: 10/3 gives 3.3333 and 20/3 gives
// 6.6667. A trailing + or − percent applies to the left side, so 200+15% is 200+30=230. A negative
// that rounds to zero, such as -0.00004, shows as 0 without a sign. A trailing operator is
// ignored, as in 12+ and 100-.
TEST(CalculatorTest, Evaluates) {
    struct Case {
        const char* expression;
        const char* want;
    };
    const Case cases[] = {
        {"", "0"},
        {" ", "0"},
        {"1,000", "1,000"},
        {"1 000", "1,000"},
        {"1,000+1,234.5", "2,234.5"},
        {"12 + 3", "15"},
        {"1,234.5+0.5", "1,235"},
        {"10/3", "3.3333"},
        {"20/3", "6.6667"},
        {"1/8", "0.125"},
        {"-5×3", "-15"},
        {"5×-3", "-15"},
        {"5x−3", "-15"},
        {"5*3", "15"},
        {"5−−3", "8"},
        {"12+", "12"},
        {"12+-", "12"},
        {"50%", "0.5"},
        {"200×15%", "30"},
        {"30÷50%", "60"},
        {"200+15%", "230"},
        {"200−15%", "170"},
        {"50+50×2+10%", "165"},
        {"2+3×4−6÷2", "11"},
        {"-0.00004", "0"},
        {"-0.00005", "-0.0001"},
        {"0.00005", "0.0001"},
        {"1234567.25", "1,234,567.25"},
        {"5.", "5"},
        {".5", "0.5"},
        {"0.25", "0.25"},
        {"999999999999999999999×999999999999999999999", "999,999,999,999,999,999,998,000,000,000,000,000,000,001"},
        {"1÷3×3", "1"},
        {"100-", "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calcEval(QString::fromUtf8(c.expression)), QString::fromUtf8(c.want)) << c.expression;
}

// Parse and arithmetic errors are std::invalid_argument with exactly these messages; a lone minus
// sign throws std::out_of_range instead.
TEST(CalculatorTest, Failures) {
    struct Case {
        const char* expression;
        const char* message;
    };
    const Case cases[] = {
        {"5×−−3", "number expected"},
        {"5−−−3", "number expected"},
        {"50%%", "operator expected"},
        {"7÷0", "divide by zero"},
        {"7÷0%", "divide by zero"},
        {"1/(2-2)", "number expected"},
        {"1.2.3", "number"},
        {".", "number"},
        // The fields' reading of a comma: it groups thousands, so these are no number.
        {"1,5", "number"},
        {"2,50+1", "number"},
        {"12 34", "number"},
        {" , ,", "number"},
        {"5X2", "operator expected"},
        {"+5", "number expected"},
        {"5 a", "operator expected"},
    };
    for (const auto& c : cases) {
        try {
            calcEval(QString::fromUtf8(c.expression));
            ADD_FAILURE() << c.expression << " gave no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.expression;
        }
    }
    EXPECT_THROW(calcEval("-"), std::out_of_range);
    EXPECT_THROW(calcEval("−"), std::out_of_range);
}

// Only the part before the point is grouped; a trailing point is kept, and empty text stays empty.
TEST(CalculatorTest, FormatCalcGroupsTheIntegerPart) {
    EXPECT_EQ(formatCalc("1234567"), "1,234,567");
    EXPECT_EQ(formatCalc("-1234567.25"), "-1,234,567.25");
    EXPECT_EQ(formatCalc("123"), "123");
    EXPECT_EQ(formatCalc("1234."), "1,234.");
    EXPECT_EQ(formatCalc(""), "");
}

}  // namespace
