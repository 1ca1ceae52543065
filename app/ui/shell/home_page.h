// The home page until the home screen's hub lands: a top bar with the shop's
// name, the logged-in user and the lock button; below it one row for every
// tile and row of the home screen that the user's role allows, each opening
// its page through the home destinations table.
#pragma once

#include "ui/kit/page.h"

#include <QList>

class QLabel;
class QPushButton;

namespace tavo {

class ListRow;
struct Destination;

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
  QList<QPair<ListRow*, const Destination*>> _rows;
};

}  // namespace tavo
