/*
 * Checks how money and quantity fields turn typed text into a reading that is either blank, a
 * number, a typo (invalid) or too large. The free readers readKobo and readMilli, and the
 * MoneyField and QtyField widgets, are fed text and their FieldValue is compared. valueOr, checked
 * and number are the only ways out to the number; a typo never turns into 0. fieldProblem turns a
 * bad reading into a message that names the field, and TextField shows that message under its line
 * edit until it is given an empty one.
 */
#include "ui/keys.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <stdexcept>
#include <type_traits>

namespace tavo {
namespace {

// Each text is read twice: readKobo keeps two decimals (1,200.50 gives 120050) and readMilli keeps
// three (1,200.50 gives 1200500). Commas and spaces between digit groups are dropped, and "-0"
// reads as 0.
TEST(FieldReaders, TellBlankFromANumberFromATypo) {
    const FieldValue blank = FieldValue::blank();
    const FieldValue invalid = FieldValue::invalid();
    struct Case {
        const char* text;
        FieldValue kobo;
        FieldValue milli;
    };
    // A bad format outweighs size. "9223372036854775.809" has three decimals, so as kobo it is
    // invalid even though it is also too large. As milli the same three decimals are allowed, so
    // the size decides and it reads tooLarge.
    const Case cases[] = {
        {"", blank, blank},
        {"   ", blank, blank},
        {"1,200.50", FieldValue::of(120050), FieldValue::of(1200500)},
        {" 7 ", FieldValue::of(700), FieldValue::of(7000)},
        {"0", FieldValue::of(0), FieldValue::of(0)},
        {"12abc", invalid, invalid},
        {"-", invalid, invalid},
        {".", invalid, invalid},
        {"1.2345", invalid, invalid},
        {"1e9", invalid, invalid},  // never 19
        {"-0", FieldValue::of(0), FieldValue::of(0)},
        {"1 234 567", FieldValue::of(123456700), FieldValue::of(1234567000)},
        {"10000000000", FieldValue::of(bounds::kAmountKobo), FieldValue::tooLarge()},  // the most: N10bn, 1bn units
        {"1000000000.001", invalid, FieldValue::tooLarge()},
        {"861234567890123", FieldValue::tooLarge(), FieldValue::tooLarge()},
        {"99999999999999999999", FieldValue::tooLarge(), FieldValue::tooLarge()},  // past the largest int64 too
        {"92233720368547758.07", FieldValue::tooLarge(), FieldValue::tooLarge()},
        {"9223372036854775.809", invalid, FieldValue::tooLarge()},
    };
    // One line edit is reused for every case; setText replaces the whole text, so no case sees
    // what the one before it left.
    QLineEdit edit;
    for (const Case& c : cases) {
        edit.setText(QString::fromUtf8(c.text));
        // Streaming c.text names the failing input in the test output.
        EXPECT_EQ(readKobo(&edit), c.kobo) << c.text;
        EXPECT_EQ(readMilli(&edit), c.milli) << c.text;
    }
}

// A blank field stands for the fallback that is passed in. Invalid and tooLarge have no number, so
// valueOr answers nullopt and never the fallback.
TEST(FieldReaders, ValueOrGivesTheBlankMeaningAndNothingForATypo) {
    EXPECT_EQ(FieldValue::blank().valueOr(100), 100);
    EXPECT_EQ(FieldValue::of(5).valueOr(100), 5);
    EXPECT_EQ(FieldValue::invalid().valueOr(100), std::nullopt);
    EXPECT_EQ(FieldValue::tooLarge().valueOr(100), std::nullopt);
    // Read after the page's check: an invalid reading is a fault, never 0.
    EXPECT_EQ(FieldValue::blank().checked(100), 100);
    EXPECT_EQ(FieldValue::of(5).checked(100), 5);
    // checked(fallback) throws logic_error for a reading that the page should already have
    // refused.
    EXPECT_THROW(FieldValue::invalid().checked(0), std::logic_error);
    EXPECT_THROW(FieldValue::tooLarge().checked(0), std::logic_error);
    EXPECT_EQ(FieldValue::blank().number(), std::nullopt);
    // The bare number once the page has seen a value: anything else is a fault.
    EXPECT_EQ(FieldValue::of(0).checked(), 0);
    EXPECT_EQ(FieldValue::of(5).checked(), 5);
    // checked() with no fallback also throws on blank, since it has nothing to stand in for the
    // missing number.
    for (const FieldValue& v : {FieldValue::blank(), FieldValue::invalid(), FieldValue::tooLarge()})
        EXPECT_THROW(v.checked(), std::logic_error);
}

// A reading's number is out of reach but through number(), valueOr() and
// checked(): no raw member to take as 0, and no reading built by hand.
template <class T>
concept RawNumberReachable = requires(const T& t) {
    // Matches any type with a public value or _value member.
    t.value;
}
|| requires(const T& t) { t._value; };
// These asserts fail the build if FieldValue or TypedNumber ever exposes its number as a member or
// can be built from a Kind and a number by hand.
static_assert(!RawNumberReachable<FieldValue>);
static_assert(!std::is_aggregate_v<FieldValue>);
static_assert(!std::is_constructible_v<FieldValue, FieldValue::Kind, std::int64_t>);
static_assert(!RawNumberReachable<TypedNumber>);
static_assert(!std::is_aggregate_v<TypedNumber>);
static_assert(!std::is_constructible_v<TypedNumber, TypedNumber::Kind, std::int64_t>);

// The bool chooses the wording: true uses invalid_amount and false uses invalid_quantity. Too
// large uses a single text for both, and {what} becomes the field's name.
TEST(FieldReaders, TheProblemNamesTheFieldAndSaysWhich) {
    const auto texts = std::make_shared<const Tr::Map>(
        Tr::Map{{QStringLiteral("invalid_amount"), QStringLiteral("{what}: not an amount")},
                {QStringLiteral("invalid_quantity"), QStringLiteral("{what}: not a quantity")},
                {QStringLiteral("number_too_large"), QStringLiteral("{what}: too large")}});
    // The same map is passed as both text sources.
    const Tr tr(QStringLiteral("en"), texts, texts);
    EXPECT_EQ(fieldProblem(tr, FieldValue::tooLarge(), QStringLiteral("Price"), true),
              QStringLiteral("Price: too large"));
    EXPECT_EQ(fieldProblem(tr, FieldValue::invalid(), QStringLiteral("Price"), true),
              QStringLiteral("Price: not an amount"));
    EXPECT_EQ(fieldProblem(tr, FieldValue::invalid(), QStringLiteral("Qty"), false),
              QStringLiteral("Qty: not a quantity"));
    // A reading with a number, or a blank one, is no problem and gives an empty string.
    EXPECT_EQ(fieldProblem(tr, FieldValue::of(5), QStringLiteral("Qty"), false), QString());
    EXPECT_EQ(fieldProblem(tr, FieldValue::blank(), QStringLiteral("Qty"), false), QString());
}

TEST(FieldReaders, MoneyAndQtyFieldsReadWhatWasTyped) {
    MoneyField money(QStringLiteral("Price"));
    // The text is typed through tavo::keyClicks, so the key handling reaches the field as it does
    // on a real keyboard.
    tavo::keyClicks(money.lineEdit(), QStringLiteral("1,500"));
    EXPECT_EQ(money.reading(), FieldValue::of(150000));
    QtyField qty(QStringLiteral("Quantity"), QStringLiteral("kg"));
    tavo::keyClicks(qty.lineEdit(), QStringLiteral("2.5."));
    // The extra trailing dot makes the whole text a typo.
    EXPECT_TRUE(qty.reading().isInvalid());  // "2.5." is a typo, not 2.5 and not 0
}

TEST(FieldReaders, TypedAndPastedTextStaysAsItIsSoATypoIsNeverAnotherNumber) {
    MoneyField money(QStringLiteral("Price"));
    money.show();
    tavo::keyClicks(money.lineEdit(), QStringLiteral("1e9"));
    // The field does not rewrite what was typed: "1e9" stays as "1e9" and is never read as some
    // other number.
    EXPECT_EQ(money.text(), QStringLiteral("1e9"));
    EXPECT_TRUE(money.reading().isInvalid());
    money.lineEdit()->clear();
    QApplication::clipboard()->setText(QStringLiteral("1 234 567"));
    money.lineEdit()->paste();
    // Pasted text with space-separated digit groups reads the same as it does when typed.
    EXPECT_EQ(money.reading(), FieldValue::of(123456700));
    QtyField qty(QStringLiteral("Quantity"), QStringLiteral("kg"));
    qty.show();
    tavo::keyClicks(qty.lineEdit(), QStringLiteral("-5"));
    EXPECT_EQ(qty.text(), QStringLiteral("-5"));
    EXPECT_TRUE(qty.reading().isInvalid());
    // The unit given to QtyField shows as the line edit's suffix.
    EXPECT_EQ(qty.lineEdit()->suffix(), QStringLiteral("kg"));
}

TEST(TextField, AnErrorShowsUnderTheFieldUntilCleared) {
    TextField field(QStringLiteral("Price"));
    field.show();
    // The error label is looked up by its object name and starts hidden.
    auto* message = field.findChild<QLabel*>(QStringLiteral("fieldError"));
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isVisible());
    field.setError(QStringLiteral("Type an amount like 1,500."));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Type an amount like 1,500."));
    // The line edit's "error" property stays true while a message is shown.
    EXPECT_TRUE(field.lineEdit()->property("error").toBool());
    EXPECT_TRUE(field.hasError());
    // An empty message hides the label and turns the property off.
    field.setError({});
    EXPECT_FALSE(message->isVisible());
    EXPECT_FALSE(field.lineEdit()->property("error").toBool());
}

}  // namespace
}  // namespace tavo
