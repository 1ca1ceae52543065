// Small pieces the stock pages share: a white card and a sheet's row of
// buttons.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QEvent;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tavo {
class Tr;
}

namespace tavo::stock_ui {

/// A white rounded card with a vertical layout (reach it with card->layout()).
QFrame* card(QWidget* parent = nullptr);
QVBoxLayout* cardLayout(QFrame* card);

/// A right-aligned row of buttons (none default), added to `layout`.
QHBoxLayout* buttonRow(QVBoxLayout* layout);

/// A button that Enter never presses unless it has the focus.
QPushButton* button(const QString& text, const char* variant, const QString& objectName, QWidget* parent = nullptr);

/// Gives `widget` the focus once its page shows (after the navigator has shown it).
void focusWhenShown(QWidget* widget);

/// Tab goes through the widgets of `root` in reading order: the order of its
/// layouts (top to bottom, left to right, grids row by row), with `last` (the
/// page's main action) at the end; Tab on `last` goes back to the first shown
/// stop of `root`. Call again after widgets are added.
void tabInReadingOrder(QWidget* root, QWidget* last);

/// Calls `handler` with every event `widget` receives; an event it returns
/// true for goes no further. The handler runs through guarded().
void onEvent(QWidget* widget, std::function<bool(QEvent*)> handler);

/// The text of a SerialProblem (the serials it names), for a guarded save's
/// error mapper; none for any other error.
std::optional<QString> serialProblemText(const Tr& tr, std::exception_ptr error);

/// The note under a list of serials for an entry that is not whole serials
/// as written (serialsOfLine marked it unsure): "… is not an IMEI: check it,
/// or keep it as one serial", with the buttons "keepSerial" (keep it as it
/// stands) and "mendSerial" (take it back into the field to correct it).
QWidget* unsureSerialNote(const Tr& tr, const QString& serial, std::function<void()> keep, std::function<void()> mend,
                          QWidget* parent = nullptr);

/// The buttons inside `holder` (a wrap of chips, next to each other in the
/// Tab chain) are one Tab stop: Tab comes to the one last moved to (at first
/// the first, or going back the last), and Tab or Shift+Tab on any of them
/// leaves the group; the arrows, Home and End move through them without
/// wrapping; Space presses the one that has the keyboard. Call again when
/// chips are added.
void chipsAsOneStop(QWidget* holder);

/// A plain-text label.
QLabel* label(const QString& text, int pixelSize, int weight, unsigned color, QWidget* parent = nullptr);

}  // namespace tavo::stock_ui
