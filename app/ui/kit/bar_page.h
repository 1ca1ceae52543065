// A full page with a PageBar on top and its content below. The bar's back
// arrow, Escape and Alt+Left call goBack() (when the focused widget does not
// use the key itself and no sheet or popup is open over the page).
//
//   class ShiftScreen : public BarPage {
//     ShiftScreen(ProviderContainer& c) : BarPage(c) { setContent(new PageBody(body)); ... }
//     void retranslate() override { bar()->setTitle(t()("my_shift")); ... }
//   };
#pragma once

#include "ui/kit/page.h"
#include "ui/kit/page_bar.h"

namespace tavo {

class BarPage : public Page {
  Q_OBJECT
 public:
  explicit BarPage(ProviderContainer& container, QWidget* parent = nullptr);

  PageBar* bar() const { return _bar; }
  /// Puts `content` below the bar, taking the rest of the height; the content
  /// before is deleted. On a shown page its first control then takes the
  /// focus unless a control of the page holds it.
  void setContent(QWidget* content);
  QWidget* content() const { return _content; }

  /// Leaves the page: by default pops it off its navigator with no result. A
  /// page may override it to ask first.
  virtual void goBack();

  /// Gives the focus to the content's first control in Tab order (the bar's
  /// back arrow when it has none; the page itself when the page takes the
  /// keys, with a Tab focus policy of its own), unless a control of the page
  /// holds it already.
  /// Showing the page does it once; a page whose controls come after a load
  /// calls it again when they show.
  void focusFirstControl();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  PageBar* _bar;
  QWidget* _content = nullptr;
  Watcher* _texts;
};

}  // namespace tavo
