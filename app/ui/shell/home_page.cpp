/*
 * Builds a home page from the home destinations table: a top bar with the shop name, the user's
 * name and a lock button, then one card of tile destinations and one of row destinations, each
 * shown as a ListRow. The constructor pairs every row with its Destination in _rows. retranslate()
 * titles the rows from each destination's titleKey, and refresh() fills the bar and shows only the
 * rows the user's role allows. A click opens its destination by name, and the lock button locks
 * the session.
 */
#include "ui/shell/home_page.h"

#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/shell/home_destinations.h"
#include "ui/shell/shot_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavo {

HomePage::HomePage(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("topBar"));
  // A plain QWidget paints a style-sheet background only with WA_StyledBackground; the #topBar
  // selector keeps the white background and border off the child widgets.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("QWidget#topBar { background: white; border-bottom: 1px solid %1; }")
                         .arg(QColor(theme::kLine).name()));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 10, 12, 10);
  _shopName = makeLabel(20, 800, theme::kDarkText, bar);
  _shopName->setObjectName(QStringLiteral("shopName"));
  _shopName->setWordWrap(false);
  _userName = makeLabel(15, 500, theme::kMutedText, bar);
  _userName->setObjectName(QStringLiteral("userName"));
  _userName->setWordWrap(false);
  _lock = new QPushButton(icons::glyph(icons::kLock), bar);
  _lock->setObjectName(QStringLiteral("lockButton"));
  _lock->setCursor(Qt::PointingHandCursor);
  theme::setVariant(_lock, theme::kText);
  _lock->setFont(theme::iconFont(24));
  _lock->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 24px; color: %1; }")
                           .arg(QColor(theme::kDarkText).name()));
  // The stretch of 1 gives the shop name all spare width, which pushes the user name and lock to
  // the right edge.
  row->addWidget(_shopName, 1);
  row->addWidget(_userName);
  row->addWidget(_lock);

  // One card of the tiles, one of the rows; each row shows only to the users
  // whose role allows it (refresh()).
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  for (const DestinationPlace place : {DestinationPlace::tile, DestinationPlace::row}) {
    auto* card = new QFrame(content);
    card->setProperty("card", true);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    for (const Destination& destination : homeDestinations()) {
      if (destination.place != place) continue;
      auto* row = new ListRow(destination.icon, {}, {}, card);
      row->setObjectName(QString::fromLatin1(destination.name));
      rows->addWidget(row);
      // The pointer refers to the entry in homeDestinations(), so that table has to outlive the
      // page.
      _rows.append({row, &destination});
      // The name is copied into the connection, so each click opens the destination its own row
      // was built for.
      connect(row, &QAbstractButton::clicked, this, [this, name = QString::fromLatin1(destination.name)] {
        guarded(this, [this, &name] { openDestination(this, name); });
      });
    }
    column->addWidget(card);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(new PageBody(content), 1);

  connect(_lock, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { container().notifier(sessionProvider).lock(); }); });
  retranslate();
  refresh();
  // Screenshot runs name a page to open once, after the PIN login that reached this page.
  if (const QString page = screenshotPage(); !page.isEmpty()) {
    // A zero-delay timer opens the page from the event loop, once this constructor has returned.
    QTimer::singleShot(0, this, [this, page] { openDestination(this, page); });
  }
}

void HomePage::retranslate() {
  const Tr& tr = t();
  _lock->setToolTip(tr("switch_user"));
  for (const auto& [row, destination] : _rows) row->setTitle(tr(destination->titleKey));
}

void HomePage::refresh() {
  const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
  // The shop name stays empty while the business loads, after a failed read, or when there is
  // none.
  _shopName->setText(business.hasValue() && business.value() ? business.value()->name : QString());
  const std::optional<User>& user = watch(sessionProvider);
  _userName->setText(user ? user->name : QString());
  ListRow* firstShown = nullptr;
  for (const auto& [row, destination] : _rows) {
    // A destination with no permission is shown to everyone; otherwise the user's canProvider
    // answer decides.
    const bool allowed = !destination->permission || watch(canProvider(*destination->permission));
    row->setVisible(allowed);
    // firstShown is the first allowed row in table order; it takes focus only when the page has no
    // focus widget yet, so a later refresh does not move the user's focus.
    if (allowed && !firstShown) firstShown = row;
  }
  // The cashier starts on the first row (selling) with the keyboard.
  if (firstShown && !focusWidget()) firstShown->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavo
