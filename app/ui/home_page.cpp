/*
 * Builds three simple pages: a setup welcome with a language choice, a lock page title, and a home
 * bar with the shop name, the user name and a lock button. Each constructor lays out its widgets
 * and then calls retranslate to fill the texts; the home page also calls refresh, which reads the
 * business and session through watch. A language choice goes through the trProvider notifier, and
 * the lock button through the sessionProvider notifier.
 */
#include "ui/placeholder_screens.h"

#include "ui/guarded.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

// Plain text keeps names from the shop's data from being read as rich text. Word wrap is on, and
// the bar labels turn it off.
QLabel* plainLabel(int pixelSize, int weight, QRgb color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(theme::font(pixelSize, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(color).name()));
  return label;
}

}  // namespace

SetupPlaceholder::SetupPlaceholder(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(12);
  column->addWidget(new BrandLogo(84, content), 0, Qt::AlignHCenter);
  column->addSpacing(8);
  _title = plainLabel(28, 900, theme::kDarkText, content);
  _title->setAlignment(Qt::AlignHCenter);
  _subtitle = plainLabel(16, 400, theme::kMutedText, content);
  _subtitle->setAlignment(Qt::AlignHCenter);
  column->addWidget(_title);
  column->addWidget(_subtitle);
  column->addSpacing(16);

  _languageLabel = new QLabel(content);
  _languageLabel->setProperty("role", QStringLiteral("fieldLabel"));
  _language = new DropDown(content);
  _language->setObjectName(QStringLiteral("language"));
  // Each item shows the language name and keeps its code as item data; the activated handler and
  // retranslate both look it up.
  for (const auto& [code, name] : Tr::languages()) _language->addItem(name, code);
  _languageLabel->setBuddy(_language);
  column->addWidget(_languageLabel);
  column->addWidget(_language);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PageBody(content, 560, true, this));

  // activated fires only on the user's choice, not on the setCurrentIndex in retranslate, so
  // retranslating never calls setLanguage again.
  connect(_language, &QComboBox::activated, this, [this](int index) {
    const QString code = _language->itemData(index).toString();
    guardedAsync(this, [this, code]() -> QCoro::Task<> {
      co_await container().notifier(trProvider).setLanguage(code);
    });
  });
  retranslate();
}

void SetupPlaceholder::retranslate() {
  const Tr& tr = t();
  _title->setText(tr("setup_welcome"));
  _subtitle->setText(tr("setup_welcome_sub"));
  _languageLabel->setText(tr("language"));
  const int current = _language->findData(tr.code());
  // A code that no item holds falls back to the first item.
  _language->setCurrentIndex(current >= 0 ? current : 0);
}

LockPlaceholder::LockPlaceholder(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->addWidget(new BrandLogo(64, content), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  _title = plainLabel(24, 900, theme::kDarkText, content);
  _title->setAlignment(Qt::AlignHCenter);
  column->addWidget(_title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PageBody(content, 480, true, this));
  retranslate();
}

void LockPlaceholder::retranslate() { _title->setText(t()("who_is_using")); }

HomePlaceholder::HomePlaceholder(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("topBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  // The object-name selector keeps the white background and bottom line off the labels and button
  // inside the bar.
  bar->setStyleSheet(QStringLiteral("QWidget#topBar { background: white; border-bottom: 1px solid %1; }")
                         .arg(QColor(theme::kLine).name()));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 10, 12, 10);
  _shopName = plainLabel(20, 800, theme::kDarkText, bar);
  _shopName->setObjectName(QStringLiteral("shopName"));
  // The bar stays one line high.
  _shopName->setWordWrap(false);
  _userName = plainLabel(15, 500, theme::kMutedText, bar);
  _userName->setObjectName(QStringLiteral("userName"));
  _userName->setWordWrap(false);
  _lock = new QPushButton(icons::glyph(icons::kLock), bar);
  _lock->setObjectName(QStringLiteral("lockButton"));
  _lock->setCursor(Qt::PointingHandCursor);
  theme::setVariant(_lock, theme::kText);
  _lock->setFont(theme::iconFont(24));
  // The style sheet repeats the icon font and size because a style sheet's font settings take
  // precedence over setFont.
  _lock->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 24px; color: %1; }")
                           .arg(QColor(theme::kDarkText).name()));
  // The shop name takes the spare width, which keeps the user name and the lock button at the
  // right.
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

void HomePlaceholder::retranslate() { _lock->setToolTip(t()("switch_user")); }

void HomePlaceholder::refresh() {
  const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
  // The name stays empty while the business is loading, has failed, or is none.
  _shopName->setText(business.hasValue() && business.value() ? business.value()->name : QString());
  const std::optional<User>& user = watch(sessionProvider);
  // No session shows no user name.
  _userName->setText(user ? user->name : QString());
}

}  // namespace tavo
