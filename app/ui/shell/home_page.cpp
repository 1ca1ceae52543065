#include "ui/shell/home_page.h"

#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

HomePage::HomePage(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("topBar"));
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
  row->addWidget(_shopName, 1);
  row->addWidget(_userName);
  row->addWidget(_lock);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addStretch(1);

  connect(_lock, &QPushButton::clicked, this,
          [this] { guarded(this, [this] { container().notifier(sessionProvider).lock(); }); });
  retranslate();
  refresh();
}

void HomePage::retranslate() { _lock->setToolTip(t()("switch_user")); }

void HomePage::refresh() {
  const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
  _shopName->setText(business.hasValue() && business.value() ? business.value()->name : QString());
  const std::optional<User>& user = watch(sessionProvider);
  _userName->setText(user ? user->name : QString());
}

}  // namespace tavo
