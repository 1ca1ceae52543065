/*
 * Checks the list-style home page inside a navigator window: which rows each role sees, that a row
 * opens its page and closing that page bumps the shared tick, the add-items bottom sheet, and the
 * home destinations table. The Home fixture logs in a user of the given role before it makes the
 * HomePage root, then shows and activates the window so keys reach it. shownRows() lists the rows
 * that are visible, in order, and tick() reads tickProvider, the counter the tests compare before
 * and after a page closes.
 */
#include "ui/shell/home_page.h"

#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/shell/home_destinations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRawFont>
#include <QSet>
#include <QTest>

namespace tavo {
namespace {

using testing_support::AppFixture;

/// The home page of a logged-in user of `role` in a navigator window.
struct Home {
  AppFixture f;
  // A default member initializer runs after f has been built, since f is declared first.
  std::unique_ptr<ProviderContainer> container = f.makeContainer();
  Navigator navigator;

  // The session is set before HomePage is made, so the page is built with the user already logged
  // in.
  explicit Home(const char* role) {
    container->notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QString::fromLatin1(role)));
    navigator.resize(1280, 720);
    navigator.setRoot(new HomePage(*container));
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
  }

  // Row names are the objectNames of ListRows visible under the root, in findChildren order, which
  // the role test compares with each expected list.
  QStringList shownRows() const {
    QStringList names;
    for (const ListRow* row : navigator.root()->findChildren<ListRow*>()) {
      if (row->isVisibleTo(navigator.root())) names << row->objectName();
    }
    return names;
  }
  std::int64_t tick() const { return container->read(tickProvider); }
  QString topTitle() const {
    auto* title = navigator.top()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    return title ? title->text() : QString();
  }
};

// Against the owner, the manager loses staff, account and settings, and the sales role keeps only
// sell, items, calculator, sales_history, shift and help.
TEST(HomePage, ListsTheRowsTheRoleAllows) {
  const QStringList owner{"sell",          "add_items", "expenses", "gain_today", "who_owes_me", "who_i_owe",
                          "items",         "calculator", "report",  "sales_history", "count",     "transfers",
                          "shift",         "staff",      "account", "settings",      "help"};
  const QStringList manager{"sell",  "add_items",  "expenses", "gain_today",    "who_owes_me", "who_i_owe",
                            "items", "calculator", "report",   "sales_history", "count",       "transfers",
                            "shift", "help"};
  const QStringList sales{"sell", "items", "calculator", "sales_history", "shift", "help"};
  // Each role gets a fresh Home, so one login cannot carry over into the next case.
  for (const auto& [role, rows] : {std::pair{"owner", owner}, {"manager", manager}, {"sales", sales}}) {
    Home home(role);
    EXPECT_EQ(home.shownRows(), rows) << role;
  }
}

// Enter on a focused row must push the page at once, since depth is checked with no wait, and
// leave the tick alone while the page is open; Escape pops it, the tick rises by exactly one, and
// focus returns to the row.
TEST(HomePage, ARowOpensItsPageAndClosingItBumpsTickOnce) {
  Home home("owner");
  auto* items = home.navigator.root()->findChild<ListRow*>(QStringLiteral("items"));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->title(), QStringLiteral("Items"));
  items->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return items->hasFocus(); }, 1000));
  const std::int64_t before = home.tick();

  // Sent through QTest directly, to the row that holds focus.
  QTest::keyClick(items, Qt::Key_Return);
  ASSERT_EQ(home.navigator.depth(), 1);
  EXPECT_EQ(home.navigator.top()->property("destination").toString(), QStringLiteral("items"));
  EXPECT_EQ(home.topTitle(), QStringLiteral("Items"));
  EXPECT_EQ(home.tick(), before);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(home.navigator.depth(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tick() == before + 1; }, 1000));
  // After the bump is seen, a further wait confirms it happened only once.
  QTest::qWait(20);
  EXPECT_EQ(home.tick(), before + 1);
  EXPECT_TRUE(items->hasFocus());  // back where the cashier was

  // The calculator is the one page whose closing bumps nothing.
  QTest::mouseClick(home.navigator.root()->findChild<ListRow*>(QStringLiteral("calculator")), Qt::LeftButton);
  EXPECT_EQ(home.topTitle(), QStringLiteral("Calculator"));
  // pop() closes the calculator without a key, and the tick must stay at before + 1.
  home.navigator.pop();
  QTest::qWait(20);
  EXPECT_EQ(home.tick(), before + 1);
}

// Escape on the sheet dismisses it with no page pushed and no bump; choosing add_more pushes the
// add-more-stock page, and closing that page bumps the tick once.
TEST(HomePage, TheAddItemsSheetOpensTheChosenPageAndDismissedOpensNothing) {
  Home home("owner");
  auto* addItems = home.navigator.root()->findChild<ListRow*>(QStringLiteral("add_items"));
  const std::int64_t before = home.tick();

  QTest::mouseClick(addItems, Qt::LeftButton);
  auto* sheet = home.navigator.window()->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  // Focus is inside the sheet, so Escape reaches it there.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QTest::qWait(20);
  EXPECT_EQ(home.navigator.depth(), 0);
  EXPECT_EQ(home.tick(), before);

  QTest::mouseClick(addItems, Qt::LeftButton);
  sheet = home.navigator.window()->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->findChild<ListRow*>(QStringLiteral("add_more")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 1; }, 1000));
  EXPECT_EQ(home.topTitle(), QStringLiteral("Add more stock"));
  home.navigator.pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tick() == before + 1; }, 1000));
}

// Each destination must have a unique name and a title whose translation differs from its key, and
// when the Material Icons font file is present, an icon glyph that the font contains.
TEST(HomeDestinations, NamesAreUniqueAndEveryTitleAndIconExists) {
  AppFixture f;
  const Tr tr = Tr::load(f.assets, QStringLiteral("en"));
  const QRawFont icons(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
                       24);
  QSet<QString> names;
  for (const Destination& row : homeDestinations()) {
    const QString name = QString::fromLatin1(row.name);
    EXPECT_FALSE(names.contains(name)) << row.name;
    names.insert(name);
    EXPECT_NE(tr(row.titleKey), QString::fromLatin1(row.titleKey)) << row.name;
    // Without the font file QRawFont is invalid, and the icon check is skipped.
    if (icons.isValid()) {
      EXPECT_TRUE(icons.supportsCharacter(QChar(row.icon))) << row.name;
    }
  }
  // A user without the permission cannot open a page by name either.
  Home home("sales");
  // A refused open returns a future that is already finished and pushes nothing; a sales user may
  // open help but not staff or who_i_owe.
  QFuture<Navigator::Result> refused = openDestination(home.navigator.root(), QStringLiteral("staff"));
  EXPECT_TRUE(refused.isFinished());
  EXPECT_EQ(home.navigator.depth(), 0);
  openDestination(home.navigator.root(), QStringLiteral("who_i_owe"));
  EXPECT_EQ(home.navigator.depth(), 0);
  openDestination(home.navigator.root(), QStringLiteral("help"));
  EXPECT_EQ(home.navigator.depth(), 1);
}

}  // namespace
}  // namespace tavo
