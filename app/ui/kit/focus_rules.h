// Where the keyboard is, the cashier sees it. Rules the whole application
// follows, whatever page or sheet is open:
// - whatever takes the focus is scrolled into sight in every scroll area that
//   holds it (a field with its label; a list's current row), and so is a
//   list's current row when the arrows move it;
// - a list that takes the focus shows a current row, the first when it had
//   none, marked as chosen (a list that selects one row), so that the first
//   Down goes to the second row;
// - a list or table with no rows is no Tab stop until rows come.
#pragma once

#include <QRect>

class QApplication;
class QWidget;

namespace tavo {

/// Installs the rules on the application, once (theme::apply does).
void installFocusRules(QApplication& app);

/// Scrolls every scroll area that holds `widget`, the innermost first, so
/// that `area` (in the widget's coordinates; the whole widget when empty)
/// shows with a small margin; an area taller than the view shows its top.
void scrollIntoSight(QWidget* widget, QRect area = {});

/// Whether Tab can stop on `w` as it stands: it takes Tab, shows, is enabled
/// and hands the keyboard to no proxy.
bool takesTab(const QWidget* w);

}  // namespace tavo
