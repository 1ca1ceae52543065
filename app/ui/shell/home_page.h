// The home page until the home screen's hub lands: a top bar with the shop's
// name, the logged-in user and the lock button.
#pragma once

#include "ui/kit/page.h"

class QLabel;
class QPushButton;

namespace tavo {

class HomePage : public Page {
  Q_OBJECT
 public:
  explicit HomePage(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void retranslate() override;
  void refresh() override;

 private:
  QLabel* _shopName;
  QLabel* _userName;
  QPushButton* _lock;
};

}  // namespace tavo
