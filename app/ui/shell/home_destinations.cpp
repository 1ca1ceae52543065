/*
 * Holds one static table of every page the app can open by name, with its title key, icon,
 * optional permission, place (home tile, home row or inner page), factory and default argument,
 * and the functions that look a name up, check it and open it. openDestination finds the state
 * container and navigator from the calling widget (also through a sheet's context), checks mayOpen
 * and the setup-only rule, builds the page with makeDestination and pushes it; when the page
 * closes it may bump tickProvider and gives focus back to the widget that had it. "add_items" has
 * no page of its own: it opens a sheet whose answer picks "item_form", "receive" or "import",
 * which then go through openDestination again.
 */
#include "ui/shell/home_destinations.h"

#include "ui/account/account_screen.h"
#include "ui/account/restore_or_join_screen.h"
#include "ui/intake/import_screen.h"
#include "ui/intake/snap_screen.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/icons.h"
#include "ui/kit/page.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/money/debts_screen.h"
#include "ui/money/expenses_screen.h"
#include "ui/money/shift_screen.h"
#include "ui/money/staff_screen.h"
#include "ui/sell/calculator_screen.h"
#include "ui/sell/sales_history_screen.h"
#include "ui/sell/sell_screen.h"
#include "ui/reports/report_screen.h"
#include "ui/shell/help_screen.h"
#include "ui/shell/settings_screen.h"
#include "ui/shell/setup_screen.h"
#include "ui/shell/tavo_app.h"
#include "ui/state/state.h"
#include "ui/stock/stock_pages.h"

#include <QApplication>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>

namespace tavo {

namespace {

using P = Permission;
using Place = DestinationPlace;

/// A page that has not landed yet: the bar with its title.
class PlaceholderPage : public BarPage {
 public:
  // The title key is kept so retranslate can set the bar's title again in the current language.
  PlaceholderPage(ProviderContainer& container, const Destination& row) : BarPage(container), _key(row.titleKey) {
    setObjectName(QStringLiteral("placeholderPage"));
    setProperty("destination", QString::fromLatin1(row.name));
    retranslate();
  }

 protected:
  void retranslate() override { bar()->setTitle(t()(_key)); }

 private:
  const char* _key;
};

// The tab comes from the argument; an invalid argument converts to 0.
QWidget* makeDebts(ProviderContainer& c, const QVariant& tab) { return new DebtsScreen(c, tab.toInt()); }
QWidget* makeExpenses(ProviderContainer& c, const QVariant&) { return new ExpensesScreen(c); }
QWidget* makeShift(ProviderContainer& c, const QVariant&) { return new ShiftScreen(c); }
QWidget* makeStaff(ProviderContainer& c, const QVariant& tab) { return new StaffScreen(c, tab.toInt()); }
// An invalid argument converts to an empty id.
QWidget* makeStaffReport(ProviderContainer& c, const QVariant& userId) {
  return new StaffReportScreen(c, userId.toString());
}

/// Restore and join: pages that replace the shop, opened only by first-run setup.
bool setupOnly(const Destination& destination) { return destination.make == makeRestoreOrJoinScreen; }

}  // namespace

const std::vector<Destination>& homeDestinations() {
  // Built once on first call as a function-local static and never changed, so the pointers handed
  // out by findDestination stay valid. Names are unique, and tiles and rows keep their order here.
  static const std::vector<Destination> table{
      // Home tiles, in their order.
      {"sell", trKey("sell_items"), icons::kPointOfSale, std::nullopt, Place::tile, makeSellScreen},
      {"add_items", trKey("add_items"), icons::kAddBox, P::receiveStock, Place::tile},
      {"expenses", trKey("add_expense"), icons::kPayments, P::recordExpense, Place::tile, makeExpenses},
      {"gain_today", trKey("gain_today"), icons::kTrendingUp, P::seeReports, Place::tile,  // the report page
       makeReportScreen},
      {"who_owes_me", trKey("who_owes_me"), icons::kCallReceived, P::manageDebts, Place::tile, makeDebts, 0},
      {"who_i_owe", trKey("who_i_owe"), icons::kCallMade, P::manageDebts, Place::tile, makeDebts, 1},
      // Home rows, in their order.
      {"items", trKey("items"), icons::kInventory, std::nullopt, Place::row, makeItemsScreen},
      {"calculator", trKey("calculator"), icons::kCalculate, std::nullopt, Place::row, makeCalculatorScreen, {}, false},
      {"report", trKey("todays_report"), icons::kInsights, P::seeReports, Place::row, makeReportScreen},
      {"sales_history", trKey("sales_and_returns"), icons::kReceipt, std::nullopt, Place::row, makeSalesHistoryScreen},
      {"count", trKey("stock_count"), icons::kChecklist, P::countStock, Place::row, makeCountScreen},
      {"transfers", trKey("transfers"), icons::kLocalShipping, P::transferStock, Place::row, makeTransfersScreen},
      {"shift", trKey("my_shift"), icons::kSchedule, std::nullopt, Place::row, makeShift},
      {"staff", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::row, makeStaff, 0},
      {"account", trKey("account_and_devices"), icons::kCloudSync, P::manageSettings, Place::row, makeAccountScreen},
      {"settings", trKey("settings"), icons::kSettings, P::manageSettings, Place::row,
       [](ProviderContainer& c, const QVariant&) -> QWidget* { return new SettingsScreen(c); }},
      {"help", trKey("help"), icons::kHelp, std::nullopt, Place::row,
       [](ProviderContainer& c, const QVariant&) -> QWidget* { return new HelpScreen(c); }},
      // Pages that one area opens in another.
      {"debts", trKey("who_owes_me"), icons::kCallReceived, P::manageDebts, Place::inner, makeDebts, 0},  // arg: tab
      {"activity", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::inner, makeStaff, 1},
      {"staff-report", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::inner,
       makeStaffReport},  // arg: a user id; none: the logged-in user
      {"item_form", trKey("add_item"), icons::kNewItem, P::receiveStock, Place::inner, makeItemFormScreen},
      {"receive", trKey("add_more_stock"), icons::kAddBox, P::receiveStock, Place::inner, makeReceiveScreen},
      {"item_detail", trKey("items"), icons::kInventory, std::nullopt, Place::inner, makeItemDetailScreen},  // arg: product id
      {"imei_search", trKey("imei_search"), icons::kQrCodeScanner, P::receiveStock, Place::inner, makeImeiSearchScreen},
      {"phone_count", trKey("count_phones"), icons::kSmartphone, P::receiveStock, Place::inner, makeSerialCountScreen},
      {"send_transfer", trKey("send_stock"), icons::kLocalShipping, P::transferStock, Place::inner, makeSendScreen},
      {"import", trKey("import_list"), icons::kUploadFile, P::receiveStock, Place::inner, makeImportScreen},
      {"snap", trKey("snap_title"), icons::kPhotoCamera, P::receiveStock, Place::inner, makeSnapScreen},
      // First-run setup's ways to start from a backed-up shop (arg: join or restore).
      {"join", trKey("join_a_shop"), icons::kQrCodeScanner, std::nullopt, Place::inner, makeRestoreOrJoinScreen, true},
      {"restore", trKey("restore_my_shop"), icons::kRestore, std::nullopt, Place::inner, makeRestoreOrJoinScreen,
       false},
  };
  return table;
}

// Linear search over the table by exact name; an unknown name gives nullptr.
const Destination* findDestination(const QString& name) {
  for (const Destination& row : homeDestinations()) {
    if (name == QLatin1String(row.name)) return &row;
  }
  return nullptr;
}

// A setup-only row opens only when setupDoneProvider reads exactly false: true and no answer yet
// (nullopt) both refuse. Other rows need only their permission, and rows without one open for
// everyone.
bool mayOpen(ProviderContainer& container, const Destination& destination) {
  // Restoring or joining replaces the shop: never over a shop that is set up
  // (nor while the setup check has not answered).
  if (setupOnly(destination) && container.read(setupDoneProvider) != std::optional<bool>(false)) return false;
  return !destination.permission || container.read(canProvider(*destination.permission));
}

// Does not call mayOpen; openDestination checks before calling it.
QWidget* makeDestination(ProviderContainer& container, const QString& name, const QVariant& arg) {
  const Destination* row = findDestination(name);
  // "add_items" is a sheet, not a page, so it builds nothing here.
  if (!row || name == QLatin1String("add_items")) return nullptr;
  // A given argument wins over the row's default: "debts" opened without one uses tab 0, with 1 it
  // uses tab 1.
  const QVariant given = arg.isValid() ? arg : row->arg;
  QWidget* page = row->make ? row->make(container, given) : new PlaceholderPage(container, *row);
  page->setProperty("destination", QString::fromLatin1(row->name));
  return page;
}

namespace {

// An already finished future holding a default Result, so callers chaining on it go on at once on
// every refusal.
QFuture<Navigator::Result> noResult() {
  QPromise<Navigator::Result> promise;
  promise.start();
  promise.addResult(Navigator::Result());
  promise.finish();
  return promise.future();
}

/// The state container of the page (or sheet) that shows `widget`.
ProviderContainer* containerOf(const QWidget* widget) {
  // Walks up the parents to the nearest Page or the app window. A sheet with a context widget
  // continues from that widget rather than from its own parents.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* page = qobject_cast<const Page*>(w)) return &page->container();
    if (auto* app = qobject_cast<const TavoApp*>(w)) return &app->container();
    if (auto* sheet = qobject_cast<const BottomSheet*>(w); sheet && sheet->context()) {
      return containerOf(sheet->context());
    }
  }
  return nullptr;
}

/// Whether `widget` is part of the first-run setup screen.
bool insideSetupScreen(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (qobject_cast<const SetupScreen*>(w)) return true;
  }
  return false;
}

/// The navigator that shows `widget`, also from inside a sheet.
Navigator* navigatorOf(const QWidget* widget) {
  // A widget inside a sheet may have no navigator of its own, so the search goes on from the
  // widget the sheet was opened over.
  if (Navigator* navigator = Navigator::of(widget)) return navigator;
  if (const BottomSheet* sheet = BottomSheet::of(widget); sheet && sheet->context()) {
    return navigatorOf(sheet->context());
  }
  return nullptr;
}

/// The add-items sheet: three choices, answered "new", "more" or "import".
QWidget* makeAddItemsSheet(ProviderContainer& container) {
  const Tr& t = container.read(trProvider);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("addItemsSheet"));
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QLabel* heading = makeLabel(22, 800, theme::kDarkText, body);
  heading->setText(t("add_items"));
  heading->setContentsMargins(16, 0, 16, 8);
  layout->addWidget(heading);
  struct Choice {
    const char* answer;
    char16_t icon;
    const char* title;
    const char* description;
  };
  static const Choice choices[] = {
      {"new", icons::kNewItem, trKey("add_new_item"), trKey("add_new_item_desc")},
      {"more", icons::kAddBox, trKey("add_more_stock"), trKey("add_more_stock_desc")},
      {"import", icons::kUploadFile, trKey("import_list"), trKey("import_list_desc")},
  };
  for (const Choice& choice : choices) {
    auto* row = new ListRow(choice.icon, t(choice.title), t(choice.description), body);
    row->setObjectName(QStringLiteral("add_") + QLatin1String(choice.answer));
    // Each row answers its sheet with its choice string; the connection is tied to the row, so it
    // ends with it.
    QObject::connect(row, &QAbstractButton::clicked, row, [row, answer = QString::fromLatin1(choice.answer)] {
      if (BottomSheet* sheet = BottomSheet::of(row)) sheet->answer(answer);
    });
    layout->addWidget(row);
  }
  return body;
}

}  // namespace

QFuture<Navigator::Result> openDestination(QWidget* from, const QString& name, const QVariant& arg) {
  const Destination* row = findDestination(name);
  ProviderContainer* container = containerOf(from);
  Navigator* navigator = navigatorOf(from);
  // Any missing piece or refused permission is silent: the caller gets an empty result and nothing
  // opens.
  if (!row || !container || !navigator || !mayOpen(*container, *row)) return noResult();
  // Restore and join may only be opened from within the first-run setup screen, even when mayOpen
  // allows them.
  if (setupOnly(*row) && !insideSetupScreen(from)) return noResult();

  if (name == QLatin1String("add_items")) {
    // The sheet bumps nothing itself; the page chosen in it does when it closes.
    auto promise = std::make_shared<QPromise<Navigator::Result>>();
    promise->start();
    // If the widget that opened the sheet is gone by the time it answers, no page opens and the
    // result is empty.
    QPointer<QWidget> origin(from);
    BottomSheet::open(from, makeAddItemsSheet(*container))
        .then(qApp, [origin, promise](const BottomSheet::Answer& answer) {
          // A sheet closed without an answer gives an empty choice, which maps to no page.
          const QString choice = answer ? answer->toString() : QString();
          const char* page = choice == QLatin1String("new")    ? "item_form"
                             : choice == QLatin1String("more")   ? "receive"
                             : choice == QLatin1String("import") ? "import"
                                                                 : nullptr;
          if (!page || !origin) {
            promise->addResult(Navigator::Result());
            promise->finish();
            return;
          }
          // The chosen page goes through openDestination again, so its own permission check
          // applies.
          openDestination(origin, QString::fromLatin1(page)).then(qApp, [promise](const Navigator::Result& r) {
            promise->addResult(r);
            promise->finish();
          });
        });
    return promise->future();
  }

  QWidget* page = makeDestination(*container, name, arg);
  if (!page) return noResult();
  // The focused widget is remembered now so it can get the focus back once the pushed page closes.
  QPointer<QWidget> returnFocus(QApplication::focusWidget());
  QPointer<Navigator> shown(navigator);
  const bool bump = row->bumpsTick;
  // The navigator is watched through QPointer: the tick is bumped only if it still exists when the
  // page's result arrives.
  return navigator->push(page).then(qApp, [shown, container, returnFocus, bump](const Navigator::Result& r) {
    // Only rows marked bumpsTick notify tickProvider, after their page has closed.
    if (shown && bump) container->notifier(tickProvider).bump();
    if (returnFocus && returnFocus->isVisible()) returnFocus->setFocus(Qt::OtherFocusReason);
    // The page's result is passed on unchanged.
    return r;
  });
}

}  // namespace tavo
