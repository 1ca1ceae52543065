#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace tavo {
namespace {

TEST(FieldReaders, TellBlankFromANumberFromATypo) {
  const FieldValue blank = FieldValue::blank();
  const FieldValue invalid = FieldValue::invalid();
  struct Case {
    const char* text;
    FieldValue kobo;
    FieldValue milli;
  };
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
      {"99999999999999999999", invalid, invalid},            // past the largest int64
      {"92233720368547758.07", FieldValue::of(INT64_MAX), invalid},  // the largest amount; too many decimals for a quantity
      {"92233720368547758.08", invalid, invalid},
      {"9223372036854775.809", invalid, invalid},
  };
  QLineEdit edit;
  for (const Case& c : cases) {
    edit.setText(QString::fromUtf8(c.text));
    EXPECT_EQ(readKobo(&edit), c.kobo) << c.text;
    EXPECT_EQ(readMilli(&edit), c.milli) << c.text;
  }
}

TEST(FieldReaders, ValueOrGivesTheBlankMeaningAndNothingForATypo) {
  EXPECT_EQ(FieldValue::blank().valueOr(100), 100);
  EXPECT_EQ(FieldValue::of(5).valueOr(100), 5);
  EXPECT_EQ(FieldValue::invalid().valueOr(100), std::nullopt);
  EXPECT_EQ(FieldValue::blank().number(), std::nullopt);
}

TEST(FieldReaders, MoneyAndQtyFieldsReadWhatWasTyped) {
  MoneyField money(QStringLiteral("Price"));
  QTest::keyClicks(money.lineEdit(), QStringLiteral("1,500"));
  EXPECT_EQ(money.reading(), FieldValue::of(150000));
  QtyField qty(QStringLiteral("Quantity"), QStringLiteral("kg"));
  QTest::keyClicks(qty.lineEdit(), QStringLiteral("2.5."));
  EXPECT_TRUE(qty.reading().isInvalid());  // "2.5." is a typo, not 2.5 and not 0
}

TEST(TextField, AnErrorShowsUnderTheFieldUntilCleared) {
  TextField field(QStringLiteral("Price"));
  field.show();
  auto* message = field.findChild<QLabel*>(QStringLiteral("fieldError"));
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->isVisible());
  field.setError(QStringLiteral("Type an amount like 1,500."));
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), QStringLiteral("Type an amount like 1,500."));
  EXPECT_TRUE(field.lineEdit()->property("error").toBool());
  EXPECT_TRUE(field.hasError());
  field.setError({});
  EXPECT_FALSE(message->isVisible());
  EXPECT_FALSE(field.lineEdit()->property("error").toBool());
}

}  // namespace
}  // namespace tavo
