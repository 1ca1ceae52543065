// Stand-ins for the first-run setup screen, the lock screen and the home
// screen, shown by the root view until the real screens (built on the shop
// repositories) replace them.
#pragma once

#include "ui/page.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tavo {

/// The welcome of first-run setup: the logo, the greeting and the language.
class SetupPlaceholder : public Page {
  Q_OBJECT
 public:
  explicit SetupPlaceholder(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void retranslate() override;

 private:
  QLabel* _title;
  QLabel* _subtitle;
  QLabel* _languageLabel;
  QComboBox* _language;
};

/// The lock screen's title.
class LockPlaceholder : public Page {
  Q_OBJECT
 public:
  explicit LockPlaceholder(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void retranslate() override;

 private:
  QLabel* _title;
};

/// A plain home page: the shop's name, the logged-in user and the lock button.
class HomePlaceholder : public Page {
  Q_OBJECT
 public:
  explicit HomePlaceholder(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void retranslate() override;
  void refresh() override;

 private:
  QLabel* _shopName;
  QLabel* _userName;
  QPushButton* _lock;
};

}  // namespace tavo
