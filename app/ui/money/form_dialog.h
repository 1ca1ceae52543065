// The small modal forms of the money pages (add a person, a debt, a payment,
// staff, a PIN): a title, fields, and buttons along the bottom. Enter in a
// field presses the save button when it is enabled; Escape or closing the
// window answers no. The answer comes through a future, so tests and pages
// never block in a nested event loop.
#pragma once

#include <QDialog>
#include <QFuture>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

template <typename T>
class QPromise;

namespace tavo {

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  FormDialog(QWidget* context, const QString& title, const QString& objectName);
  ~FormDialog() override;

  /// Adds a widget to the form, under the ones before it.
  void addField(QWidget* field);
  /// A button that answers no ("cancel").
  QPushButton* addCancel(const QString& text);
  /// The button that answers yes; it is the dialog's default (Enter).
  QPushButton* addSave(const QString& text);
  /// Runs `check` after every change of the fields it is told about; the save
  /// button is enabled only while it gives true.
  void setCheck(std::function<bool()> check);
  /// Runs the check again (after a change the dialog cannot see).
  void recheck();
  /// Shows the dialog; the future answers true for save, false otherwise.
  QFuture<bool> ask();

 protected:
  void done(int result) override;

 private:
  QVBoxLayout* _fields;
  QVBoxLayout* _layout;
  QWidget* _buttonRow = nullptr;
  QPushButton* _save = nullptr;
  std::function<bool()> _check;
  std::shared_ptr<QPromise<bool>> _promise;
};

}  // namespace tavo
