#include "ui/kit/bar_page.h"

#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTest>

namespace tavo {
namespace {

using testing_support::AppFixture;

/// A navigator window with a bar page pushed over its root; the page's field has the focus.
struct PushedPage {
  AppFixture f;
  std::unique_ptr<ProviderContainer> container = f.makeContainer();
  Navigator navigator;
  BarPage* page = new BarPage(*container);
  QLineEdit* field = new QLineEdit;
  QFuture<Navigator::Result> popped;

  PushedPage() {
    navigator.resize(800, 600);
    navigator.setRoot(new QWidget);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
    page->bar()->setTitle(QStringLiteral("Stock count"));
    page->setContent(field);
    popped = navigator.push(page);
    field->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
  }
};

TEST(BarPage, EscapeAltLeftAndTheBackArrowGoBack) {
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    PushedPage p;
    EXPECT_EQ(p.page->bar()->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Stock count"));
    EXPECT_EQ(p.page->bar()->backButton()->toolTip(), QStringLiteral("Back"));
    if (way == 0) QTest::keyClick(p.field, Qt::Key_Escape);
    if (way == 1) QTest::keyClick(p.field, Qt::Key_Left, Qt::AltModifier);
    if (way == 2) QTest::mouseClick(p.page->bar()->findChild<QAbstractButton*>(QStringLiteral("back")), Qt::LeftButton);
    EXPECT_EQ(p.navigator.depth(), 0);
    ASSERT_TRUE(p.popped.isFinished());
    EXPECT_FALSE(p.popped.result().has_value());
  }
}

TEST(BarPage, AltLeftGoesBackFromAFocusedButton) {
  // A push button uses a plain Left to move the focus, and took Alt+Left with it.
  PushedPage p;
  auto* body = new QWidget;
  auto* button = new QPushButton(QStringLiteral("Back up now"), body);
  p.page->setContent(body);
  button->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 10000));
  QTest::keyClick(button, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(p.navigator.depth(), 0);
  EXPECT_TRUE(p.popped.isFinished());
}

TEST(BarPage, AFieldFocusedBeforeThePushKeepsTheKeyboardElseTheFirstControlTakesIt) {
  // A page whose first read ended before it was pushed has already chosen
  // its field; with none chosen its first control in Tab order takes the
  // keys, and a page with no control takes them itself.
  enum class Case { chosen, firstControl, noControl };
  for (const Case c : {Case::chosen, Case::firstControl, Case::noControl}) {
    SCOPED_TRACE(static_cast<int>(c));
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Navigator navigator;
    navigator.resize(800, 600);
    navigator.setRoot(new QWidget);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    auto* page = new BarPage(*container);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* label = new QLabel(QStringLiteral("Nothing to do here"), body);
    layout->addWidget(label);
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    if (c != Case::noControl) {
      first = new QLineEdit(body);
      second = new QLineEdit(body);
      layout->addWidget(first);
      layout->addWidget(second);
    }
    page->setContent(body);
    if (c == Case::chosen) second->setFocus();
    navigator.push(page);
    QWidget* expected = c == Case::chosen ? second : c == Case::firstControl ? first : static_cast<QWidget*>(page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == expected; }, 10000));
  }
}

TEST(BarPage, EscapeClosesAnOpenSheetFirstAndAPlainLeftMovesTheCursor) {
  PushedPage p;
  p.field->setText(QStringLiteral("abc"));
  QTest::keyClick(p.field, Qt::Key_Left);
  EXPECT_EQ(p.navigator.depth(), 1);
  EXPECT_EQ(p.field->cursorPosition(), 2);

  QFuture<BottomSheet::Answer> answer = BottomSheet::open(p.field, new QLineEdit);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(answer.isFinished());
  EXPECT_EQ(p.navigator.depth(), 1);  // the page stays
  EXPECT_TRUE(p.field->hasFocus());

  // A sheet that may not be dismissed keeps Escape from the page too.
  answer = BottomSheet::open(p.field, new QLineEdit, false);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_FALSE(answer.isFinished());
  EXPECT_EQ(p.navigator.depth(), 1);
  BottomSheet::of(QApplication::focusWidget())->answer();
  QTest::keyClick(p.field, Qt::Key_Escape);
  EXPECT_EQ(p.navigator.depth(), 0);
}

/// A page that asks before it leaves.
class AskingPage : public BarPage {
 public:
  using BarPage::BarPage;
  int asked = 0;
  void goBack() override { ++asked; }
};

TEST(BarPage, APageMayAskBeforeItGoesBack) {
  AppFixture f;
  auto container = f.makeContainer();
  Navigator navigator;
  navigator.setRoot(new QWidget);
  navigator.show();
  auto* page = new AskingPage(*container);
  navigator.push(page);
  QTest::keyClick(page, Qt::Key_Escape);
  QTest::mouseClick(page->bar()->backButton(), Qt::LeftButton);
  EXPECT_EQ(page->asked, 2);
  EXPECT_EQ(navigator.depth(), 1);
}

}  // namespace
}  // namespace tavo
