// Every page of the home destinations table, opened offscreen on a small shop
// (two locations, an item with a crate of 12 as its largest unit and a price
// warning, the owner logged in): numbers no field can hold are refused without ending the
// program or writing anything, and in Yoruba no page shows a key name.
#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/sell/receipt_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"
#include "ui/kit/destinations.h"
#include "ui/stock/transfers_screen.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tavo {
namespace {

using namespace testing_support;

/// The errors that reached the crash reporter while it is alive.
struct UncaughtErrors {
  QStringList seen;
  UncaughtErrors() {
    setUncaughtErrorHandler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        seen << QString::fromUtf8(e.what());
      } catch (...) {
        seen << QStringLiteral("?");
      }
    });
  }
  ~UncaughtErrors() { setUncaughtErrorHandler({}); }
};

struct Shop : AppFixture {
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<Navigator> nav;
  QString milk;

  explicit Shop(const QString& language) {
    SetupRepo setup(*ctx);
    await(setup.completeSetup({QStringLiteral("Shop"), {}, QStringLiteral("Ada"), QStringLiteral("1234"),
                               {BusinessType::phones, BusinessType::clothes, BusinessType::foodstuff}}));
    await(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
    ItemInput in;
    in.name = QStringLiteral("Milk");
    in.costPriceKobo = 14500;  // under 5% below the price: item detail warns
    in.sellPriceKobo = 15000;
    in.openingMilli = 100000;
    in.buyUnit = QStringLiteral("crate");
    in.extraUnits.push_back(UnitDef{QStringLiteral("crate"), 12000, {}, {}});
    milk = await(ItemsRepo(*ctx).addItem(in));
    // The OS services answer as a user who closes them: no file, nothing shared.
    channels.setHandler(QStringLiteral("tavo/file_selector"),
                        [](const MethodCall&, MethodReply reply) { reply.success(QStringList{}); });
    channels.setHandler(QStringLiteral("tavo/share"),
                        [](const MethodCall&, MethodReply reply) { reply.success(QStringLiteral("dismissed")); });
    container = makeContainer(language);
    User owner = user(QStringLiteral("Ada"), nameOf(Role::owner));
    owner.id = ctx->userId;
    container->notifier(sessionProvider).login(owner);
    nav = std::make_unique<Navigator>();
    nav->setRoot(new QWidget);
    nav->resize(1280, 720);
    nav->show();
    QApplication::setActiveWindow(nav.get());
  }
  ~Shop() {
    nav.reset();
    QTest::qWait(1);
  }

  /// Waits until the store has answered everything asked of it so far and the
  /// answers have been handed to the page.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      await(db->run([](Db&) {}));
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents();
    }
  }

  /// Every row of every table, as text.
  QStringList footprint() {
    return await(db->run([](Db& d) {
      QStringList out;
      for (const ResultRow& table : d.query(QStringLiteral(
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        const QString name = table.at(0).toText().value_or(QString());
        for (const ResultRow& r : d.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name))) {
          QStringList cells{name};
          for (int i = 0; i < r.size(); ++i) cells << r.at(i).toText().value_or(QStringLiteral("NULL"));
          out << cells.join(u'|');
        }
      }
      return out;
    }));
  }

  /// Opens the page of `row` on the navigator and waits until it shows.
  QWidget* open(const Destination& row) {
    const QVariant arg = QLatin1String(row.name) == QLatin1String("item_detail") ? QVariant(milk) : QVariant();
    QWidget* page = makeDestination(*container, QString::fromLatin1(row.name), arg);
    if (!page) return nullptr;
    nav->push(page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000)) << row.name;
    settle();
    return page;
  }

  /// Closes what the page opened over itself (dialogs, sheets, pushed pages)
  /// and then the page.
  void closeAll() {
    for (QDialog* dialog : nav->findChildren<QDialog*>())
      if (dialog->isVisible()) dialog->reject();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    settle();
    while (nav->depth() > 0) nav->pop();
    settle();
  }
};

/// Whether the field reads an amount or a quantity: the kit's money and
/// quantity fields, and the bare number cells of grids.
bool isNumberField(QLineEdit* edit) {
  for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget()) {
    if (qobject_cast<MoneyField*>(w) || qobject_cast<QtyField*>(w)) return true;
    if (qobject_cast<TextField*>(w)) return false;
  }
  return edit->inputMethodHints() & (Qt::ImhFormattedNumbersOnly | Qt::ImhDigitsOnly);
}

QList<QLineEdit*> numberFields(QWidget* page) {
  QList<QLineEdit*> out;
  for (QLineEdit* edit : page->findChildren<QLineEdit*>())
    if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && isNumberField(edit)) out << edit;
  return out;
}

/// Puts a line on the pages that start with none: the send page gets its
/// destination and the item in its largest unit (the crate).
void prepare(Shop& shop, QWidget* page) {
  if (auto* send = qobject_cast<SendScreen*>(page)) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->itemsLoaded(); }, 10000));
    auto* to = send->findChild<QComboBox*>(QStringLiteral("sendTo"));
    ASSERT_NE(to, nullptr);
    to->setCurrentIndex(0);
    emit to->activated(0);
    send->chooseItem(await(ItemsRepo(*shop.ctx).item(shop.milk)).value());
    QAbstractButton* crate = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (crate = visibleChild<QAbstractButton>(shop.nav.get(), QStringLiteral("unit_1"))) != nullptr; },
        10000));
    QTest::mouseClick(crate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return send->lines().size() == 1; }, 10000));
  }
  // A search field that finds items: the item's name and Return puts it on
  // the page (receive adds a line in its buy unit, the crate).
  if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("search")); search && search->isVisible()) {
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Milk"));
    QTest::keyClick(search, Qt::Key_Return);
    shop.settle();
  }
  QCoreApplication::processEvents();
}

/// Types `text` into every number field of the page and into the number
/// column of its tables, presses Return in each, and clicks its main actions.
void feed(Shop& shop, QWidget* page, const QString& text) {
  for (QLineEdit* edit : numberFields(page)) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  for (QTableView* table : page->findChildren<QTableView*>()) {
    if (!table->isVisible() || !table->model() || table->model()->rowCount() == 0) continue;
    for (int column = 0; column < table->model()->columnCount(); ++column) {
      const QModelIndex index = table->model()->index(0, column);
      if (!(table->model()->flags(index) & Qt::ItemIsEditable)) continue;
      table->setCurrentIndex(index);
      table->edit(index);
      QCoreApplication::processEvents();
      if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Tab);
      }
    }
  }
  shop.settle();
  for (QLineEdit* edit : numberFields(page)) {
    if (!edit->isVisible()) continue;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    shop.settle();
  }
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    if (button->property("variant").toString() != QLatin1String("filled")) continue;
    QTest::mouseClick(button, Qt::LeftButton);
    shop.settle();
  }
}

TEST(AllPages, NumbersNoFieldCanHoldAreRefusedAndWriteNothing) {
  Shop shop(QStringLiteral("en"));
  UncaughtErrors errors;
  int fed = 0;
  for (const Destination& row : homeDestinations()) {
    QWidget* page = shop.open(row);
    if (!page) continue;
    prepare(shop, page);
    shop.settle();
    for (const char* text : {"9223372036854775807", "861234567890123"}) {
      const QStringList before = shop.footprint();
      fed += static_cast<int>(numberFields(page).size());
      feed(shop, page, QString::fromLatin1(text));
      const QStringList after = shop.footprint();
      QStringList changed;
      for (const QString& r : after)
        if (!before.contains(r)) changed << QStringLiteral("+ ") + r;
      for (const QString& r : before)
        if (!after.contains(r)) changed << QStringLiteral("- ") + r;
      // An amount or a count that fits is saved as typed where no unit
      // multiplies it (an expense, a shift's float, a counted quantity).
      const bool fits = QLatin1String(text) == QLatin1String("861234567890123") &&
                        QStringList{"expenses", "shift", "count"}.contains(QLatin1String(row.name));
      EXPECT_TRUE(changed.isEmpty() || fits) << row.name << " " << text << " wrote:\n"
                                     << changed.join(u'\n').toStdString();
    }
    EXPECT_TRUE(errors.seen.isEmpty()) << row.name << ": " << errors.seen.join(QStringLiteral("; ")).toStdString();
    errors.seen.clear();
    shop.closeAll();
  }
  EXPECT_GT(fed, 10);
}

/// Where `w` sits on its page as if no scroll area had moved: scrolled content
/// keeps its place in the reading order of the whole page.
QRect placeOnPage(const QWidget* w, const QWidget* page) {
  QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
  for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p); area && area->viewport()->isAncestorOf(w))
      r.translate(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
  return r;
}

/// Whether `a` comes before `b` in reading order: top to bottom, and left to
/// right along a row (two stops share a row when either's middle lies within
/// the other's height).
bool readsBefore(const QRect& a, const QRect& b) {
  const bool sameRow = (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
                       (b.center().y() >= a.top() && b.center().y() <= a.bottom());
  return sameRow ? a.center().x() < b.center().x() : a.center().y() < b.center().y();
}

QString describe(const QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

/// The stop that holds `w`: a list or a table is one stop, however many of
/// its cells the keys walk through.
QWidget* stopOf(QWidget* w) {
  QWidget* stop = w;
  for (QWidget* p = w; p; p = p->parentWidget())
    if (qobject_cast<QAbstractItemView*>(p)) stop = p;
  return stop;
}

TEST(AllPages, EveryPageOpensWithTheFocusInsideAndTabsInReadingOrder) {
  Shop shop(QStringLiteral("en"));
  int walked = 0;
  for (const Destination& row : homeDestinations()) {
    QApplication::setActiveWindow(shop.nav.get());  // as a dialog of the page before may have left it
    QWidget* page = shop.open(row);
    if (!page) continue;
    SCOPED_TRACE(row.name);
    PageBar* bar = page->findChild<PageBar*>();
    // The focus the page gives itself once it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000)) << "no focus";
    shop.settle();
    QWidget* first = QApplication::focusWidget();
    const bool hasStops = [&] {
      for (QWidget* w : page->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !(bar && bar->isAncestorOf(w)))
          return true;
      return false;
    }();
    // Pages where the page itself takes the keys: the calculator's keys
    // take no focus, and digits and signs typed anywhere on it make the sum.
    static const QStringList pageTakesTheKeys{QStringLiteral("calculator")};
    if (pageTakesTheKeys.contains(QLatin1String(row.name))) {
      EXPECT_EQ(first, page) << "opens with the focus on " << (first ? describe(first).toStdString() : "nothing");
      shop.closeAll();
      continue;
    }
    // With nothing to act on in it, the page shows the focus on its way back.
    if (!hasStops) {
      EXPECT_EQ(first, bar ? bar->backButton() : nullptr)
          << "opens with the focus on " << (first ? describe(first).toStdString() : "nothing");
      shop.closeAll();
      continue;
    }
    if (!first) {
      shop.closeAll();
      continue;
    }
    EXPECT_TRUE(first != page && page->isAncestorOf(first)) << "opens with the focus on " << describe(first).toStdString();

    // Tab until the focus comes back to a stop it has been on.
    QList<QWidget*> stops;
    QList<QRect> places;
    const QRect pageRect = page->rect();
    // Each stop as Tab leaves it: on the page, in sight (scrolled to), and
    // where it reads.
    const auto look = [&](QWidget* stop) {
      EXPECT_TRUE(page->isAncestorOf(stop)) << describe(stop).toStdString() << " is not on the page";
      // A scroll frame shows no focus of its own: a stop there looks like a lost key.
      EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << describe(stop).toStdString() << " is a hidden stop";
      // The part of the stop that its parents, scroll frames included, do not clip.
      QRect shown = stop->rect();
      for (QWidget* w = stop; w->parentWidget() && w != page; w = w->parentWidget())
        shown = shown.translated(w->pos()) & w->parentWidget()->rect();
      EXPECT_TRUE(stop->isVisible() && shown.height() * 2 >= stop->height() && shown.width() * 2 >= stop->width())
          << describe(stop).toStdString() << " is a stop the cashier cannot see: shows "
          << QStringLiteral("%1x%2 of %3x%4")
                 .arg(shown.width())
                 .arg(shown.height())
                 .arg(stop->width())
                 .arg(stop->height())
                 .toStdString();
      const QRect onPage(stop->mapTo(page, QPoint(0, 0)), stop->size());
      EXPECT_TRUE(pageRect.contains(onPage.center())) << describe(stop).toStdString() << " lies outside the page";
      stops << stop;
      places << placeOnPage(stop, page);
    };
    QWidget* at = first != page && page->isAncestorOf(first) ? first : nullptr;
    if (!at) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      at = QApplication::focusWidget();
    }
    for (int presses = 0; at && presses < 400; ++presses) {
      QWidget* stop = stopOf(at);
      if (stops.isEmpty() || stops.last() != stop) {
        if (stops.contains(stop)) break;
        look(stop);
      }
      // A cell's field is left as a cashier leaves it: Escape closes it, and
      // Tab goes on from its table.
      if (stop != at && qobject_cast<QAbstractItemView*>(stop)) {
        QTest::keyClick(at, Qt::Key_Escape);
        QCoreApplication::processEvents();
        at = QApplication::focusWidget();
        if (!at || stopOf(at) != stop) break;
        if (at != stop) continue;
      }
      QTest::keyClick(at, Qt::Key_Tab);
      QCoreApplication::processEvents();
      at = QApplication::focusWidget();
    }
    at = at ? stopOf(at) : nullptr;
    ASSERT_FALSE(stops.isEmpty());
    QStringList round;
    for (QWidget* stop : stops) round << describe(stop);
    EXPECT_EQ(at, stops.first()) << "Tab leaves the round at " << (at ? describe(at).toStdString() : "nothing")
                                 << ":\n" << round.join(u'\n').toStdString();
    // One round of Tab reads the page once: it turns back up only once, from
    // the last stop to the first.
    QStringList backwards;
    for (qsizetype i = 0; i < stops.size(); ++i) {
      const qsizetype next = (i + 1) % stops.size();
      if (stops.size() > 1 && readsBefore(places[next], places[i]))
        backwards << describe(stops[i]) + QStringLiteral(" -> ") + describe(stops[next]);
    }
    EXPECT_LE(backwards.size(), 1) << "Tab goes back up:\n" << backwards.join(u'\n').toStdString();
    ++walked;
    shop.closeAll();
  }
  EXPECT_GT(walked, 20);
}

/// Where the stop shows its focus, in its own coordinates: a list's current
/// row, else the whole control.
QRect focusArea(QWidget* stop) {
  if (auto* view = qobject_cast<QAbstractItemView*>(stop); view && view->currentIndex().isValid()) {
    const QRect row = view->visualRect(view->currentIndex());
    return QRect(view->viewport()->mapTo(view, row.topLeft()), row.size()) & view->rect();
  }
  return stop->rect();
}

/// The part of `area` (in `w`'s coordinates) that `w` and every parent up to
/// the window leave in sight, in `w`'s coordinates.
QRect shownPart(const QWidget* w, const QRect& area) {
  const QWidget* window = w->window();
  const QPoint origin = w->mapTo(window, QPoint(0, 0));
  QRect shown = area.translated(origin) & window->rect();
  for (const QWidget* p = w; p && p != window; p = p->parentWidget())
    shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return shown.translated(-origin);
}

/// Whether the focus shows as the theme's ring: what the focus drew in the
/// ring's colour (or the brand colour that fields and lists ring with) is
/// framed, on each side, by at least 2 pixels of it. A 1-pixel box, a tint or
/// nothing is no ring; what merely moved a pixel (a text laid out again) is
/// not what the focus drew.
bool showsRing(const QImage& focused, const QImage& left, QString* why) {
  if (focused.size() != left.size() || focused.isNull()) {
    *why = QStringLiteral("changed size when left");
    return false;
  }
  // As seen on the white of a page: what the control leaves transparent.
  const auto onWhite = [](const QImage& image) {
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(0, 0, image);
    return out;
  };
  const QImage f = onWhite(focused);
  const QImage u = onWhite(left);
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 &&
           std::abs(qBlue(a) - qBlue(b)) < 48;
  };
  const auto drawn = [&](int x, int y) {
    const QRgb c = f.pixel(x, y);
    if (!near(c, theme::kFocusRing) && !near(c, theme::kPrimary)) return false;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (u.rect().contains(x + dx, y + dy) && near(u.pixel(x + dx, y + dy), c)) return false;
    return true;
  };
  QRect changed;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x)
      if (f.pixel(x, y) != u.pixel(x, y) && drawn(x, y)) changed |= QRect(x, y, 1, 1);
  if (changed.isEmpty()) {
    *why = QStringLiteral("draws no ring when focused");
    return false;
  }
  // From each side's middle inwards: the longest run drawn within the first 8 pixels.
  const auto run = [&](QPoint from, QPoint step) {
    int best = 0, now = 0;
    for (int i = 0; i < 8 && f.rect().contains(from); ++i, from += step) {
      now = drawn(from.x(), from.y()) ? now + 1 : 0;
      best = std::max(best, now);
    }
    return best;
  };
  const QPoint c = changed.center();
  const int sides[] = {run({changed.left(), c.y()}, {1, 0}), run({changed.right(), c.y()}, {-1, 0}),
                       run({c.x(), changed.top()}, {0, 1}), run({c.x(), changed.bottom()}, {0, -1})};
  if (*std::min_element(std::begin(sides), std::end(sides)) >= 2) return true;
  *why = QStringLiteral("no ring around %1,%2 %3x%4 (left, right, top, bottom: %5 %6 %7 %8 px)")
             .arg(changed.x())
             .arg(changed.y())
             .arg(changed.width())
             .arg(changed.height())
             .arg(sides[0])
             .arg(sides[1])
             .arg(sides[2])
             .arg(sides[3]);
  return false;
}

/// Walks the page's stops with Tab (or Shift+Tab) from the focus it opens
/// with, through the end of the round and on to the stop after it, and gives
/// what a cashier would find wrong: a stop out of sight, a stop that draws no
/// ring, an empty list that takes a stop, a focus that leaves the page.
QStringList walkStops(QWidget* page, bool forwards) {
  QStringList faults;
  QWidget* at = QApplication::focusWidget();
  if (!at || !page->isAncestorOf(at)) return {QStringLiteral("opens with no focus on the page")};
  QWidget* first = stopOf(at);
  QList<QWidget*> seen;
  bool wrapped = false;
  for (int presses = 0; presses < 300; ++presses) {
    QWidget* stop = stopOf(at);
    const QString name = describe(stop);
    if (!page->isAncestorOf(stop)) {
      faults << QStringLiteral("the focus leaves the page for ") + name;
      break;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(stop); view && view->model() && view->model()->rowCount() == 0)
      faults << name + QStringLiteral(" is an empty list that takes a stop");
    const QRect area = focusArea(stop);
    const QRect shown = shownPart(stop, area);
    if (shown.height() * 2 < area.height() || shown.width() * 2 < area.width())
      faults << name + QStringLiteral(" is out of sight: shows %1x%2 of %3x%4")
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(area.width())
                           .arg(area.height());
    if (wrapped && stop == first) break;
    const QImage focused = stop->grab().toImage();
    seen << stop;
    // Keys until the focus leaves the stop (a table's cells take Tab too); a
    // cell's field is left as a cashier leaves it, with Escape. A page of one
    // stop comes back to it at once.
    QPointer<QWidget> left(stop);
    const bool cells = qobject_cast<QAbstractItemView*>(stop) != nullptr;
    for (int inside = 0; inside < (cells ? 100 : 1) && at && stopOf(at) == stop; ++inside) {
      if (at != stop && cells) {
        QTest::keyClick(at, Qt::Key_Escape);
        QCoreApplication::processEvents();
        at = QApplication::focusWidget();
        if (!at || stopOf(at) != stop || at != stop) continue;
      }
      QTest::keyClick(at, forwards ? Qt::Key_Tab : Qt::Key_Backtab, forwards ? Qt::NoModifier : Qt::ShiftModifier);
      QCoreApplication::processEvents();
      at = QApplication::focusWidget();
    }
    if (!at) {
      faults << QStringLiteral("the focus goes nowhere after ") + name;
      break;
    }
    if (stopOf(at) == stop && (cells || stop != first)) {
      faults << QStringLiteral("the keys never leave ") + name;
      break;
    }
    if (stopOf(at) == stop) break;  // the page's one stop: its ring is the kit's look of its kind
    if (left) {
      QString why;
      if (!showsRing(focused, left->grab().toImage(), &why)) faults << name + QStringLiteral(": ") + why;
    }
    QWidget* next = stopOf(at);
    if (next == first) {
      wrapped = true;
    } else if (seen.contains(next)) {
      faults << QStringLiteral("the round turns back at ") + describe(next) + QStringLiteral(" before the first stop");
      break;
    }
  }
  return faults;
}

/// Records a sale of Milk in eight lines (a receipt longer than the window),
/// paid in cash; gives its id.
QString sellMilk(Shop& shop) {
  const ItemView milk = await(ItemsRepo(*shop.ctx).item(shop.milk)).value();
  NewSale sale;
  for (int i = 1; i <= 8; ++i) {
    CartLine line;
    line.productId = milk.product.id;
    line.name = milk.product.name;
    line.unit = milk.baseUnit();
    line.qtyMilli = 1000;
    line.unitPriceKobo = 15000;
    line.costKobo = 14500;
    sale.lines.push_back(line);
  }
  sale.payments = {{PaymentMethod::cash, 8 * 15000}};
  return await(SalesRepo(*shop.ctx).recordSale(sale)).sale.id;
}

TEST(AllPages, EveryStopIsInSightAndRingedTabbingBothWaysThroughTheEnd) {
  theme::apply(*qApp);  // the rings are the theme's
  // Home (the root), every page of the table, the sell page once more with a
  // line in the cart, and the receipt of a sale.
  enum class Kind { home, page, sellWithALine, receipt };
  struct Walked {
    std::string name;
    Kind kind;
    const Destination* row = nullptr;
  };
  std::vector<Walked> pages{{"home", Kind::home}};
  for (const Destination& row : homeDestinations()) pages.push_back({row.name, Kind::page, &row});
  pages.push_back({"sell with a line", Kind::sellWithALine, findDestination(QStringLiteral("sell"))});
  pages.push_back({"receipt", Kind::receipt});
  int walked = 0;
  for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
    Shop shop(QStringLiteral("en"));
    shop.nav->resize(size);
    const QString sale = sellMilk(shop);
    for (const Walked& walk : pages) {
      QApplication::setActiveWindow(shop.nav.get());
      QWidget* page = nullptr;
      switch (walk.kind) {
        case Kind::home:
          page = new HomeScreen(*shop.container);
          shop.nav->setRoot(page);
          break;
        case Kind::page:
        case Kind::sellWithALine:
          page = shop.open(*walk.row);
          break;
        case Kind::receipt:
          page = new ReceiptScreen(*shop.container, sale, 0);
          shop.nav->push(page);
          page->setFocus();  // as the sell page opens it
          break;
      }
      if (!page) continue;
      shop.settle();
      const auto focusOnPage = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == page || page->isAncestorOf(focus));
      };
      QStringList faults;
      if (!QTest::qWaitFor(focusOnPage, 10000)) faults << QStringLiteral("opens with no focus on the page");
      shop.settle();
      if (walk.kind == Kind::sellWithALine) {
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("search"));
        ASSERT_NE(search, nullptr);
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("Milk"));
        shop.settle();
        QTest::keyClick(search, Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Milk sells by the piece or the crate: the piece.
        QAbstractButton* piece = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (piece = visibleChild<QAbstractButton>(shop.nav.get(), QStringLiteral("unit_0"))); }, 10000));
        QTest::mouseClick(piece, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("lineMenu")); }, 10000));
        shop.settle();
      }
      QWidget* focus = QApplication::focusWidget();
      if (!faults.isEmpty()) {
      } else if (focus == page) {
        // Only a page that takes the keys itself (the calculator's sum) may
        // hold the focus with no control showing it.
        if (!(page->focusPolicy() & Qt::TabFocus))
          faults << QStringLiteral("opens with the focus on the page itself, where nothing shows it");
      } else {
        for (const bool forwards : {true, false}) {
          for (const QString& fault : walkStops(page, forwards))
            faults << (forwards ? QStringLiteral("Tab: ") : QStringLiteral("Shift+Tab: ")) + fault;
          ++walked;
        }
      }
      EXPECT_TRUE(faults.isEmpty()) << walk.name << " at " << size.width() << "x" << size.height() << ":\n"
                                    << faults.join(u'\n').toStdString();
      if (walk.kind == Kind::home) {
        shop.nav->setRoot(new QWidget);
        shop.settle();
      } else {
        shop.closeAll();
      }
    }
  }
  EXPECT_GT(walked, 80);
}

/// Every text the window shows: labels, buttons, field labels and hints,
/// drop-down entries, table cells and headers.
QStringList shownTexts(QWidget* root) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>())
    if (l->isVisible()) out << l->text();
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    if (b->isVisible()) out << b->text() << b->toolTip();
  for (QLineEdit* e : root->findChildren<QLineEdit*>())
    if (e->isVisible()) out << e->placeholderText();
  for (TextField* f : root->findChildren<TextField*>())
    if (f->isVisible()) out << f->label();
  for (QComboBox* c : root->findChildren<QComboBox*>())
    if (c->isVisible())
      for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>()) {
    if (!v->isVisible() || !v->model()) continue;
    QAbstractItemModel* m = v->model();
    for (int r = 0; r < std::min(m->rowCount(), 20); ++r)
      for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
    for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
  }
  return out;
}

TEST(AllPages, NoPageShowsAKeyNameInYoruba) {
  QFile file(QStringLiteral(TAVO_SOURCE_DIR "/app/assets/l10n/en.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject keys = QJsonDocument::fromJson(file.readAll()).object();
  ASSERT_FALSE(keys.isEmpty());
  Shop shop(QStringLiteral("yo"));
  for (const Destination& row : homeDestinations()) {
    QWidget* page = shop.open(row);
    if (!page) continue;
    prepare(shop, page);
    shop.settle();
    // A key name: a text that is one of the keys, or a word made like one
    // (lower case words joined by "_"), whether or not the files hold it.
    static const QRegularExpression keyLike(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)+$"));
    for (const QString& text : shownTexts(shop.nav.get())) {
      EXPECT_FALSE(keys.contains(text.trimmed())) << row.name << " shows the key \"" << text.toStdString() << "\"";
      for (const QString& part : text.split(QRegularExpression(QStringLiteral("[\\s:()·,/{}]+")), Qt::SkipEmptyParts))
        EXPECT_FALSE(keyLike.match(part).hasMatch())
            << row.name << " shows the key " << part.toStdString() << " in \"" << text.toStdString() << "\"";
    }
    shop.closeAll();
  }
}

}  // namespace
}  // namespace tavo
