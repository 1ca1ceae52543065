#include "ui/money/form_dialog.h"

#include "ui/kit/dialog_frame.h"
#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

FormDialog::FormDialog(QWidget* context, const QString& title, const QString& objectName)
    : QDialog(context ? context->window() : nullptr) {
  setObjectName(objectName);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setMinimumWidth(420);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(24, 22, 24, 18);
  _layout->setSpacing(16);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  heading->setFont(theme::font(22, 700));
  _layout->addWidget(heading);
  _fields = new QVBoxLayout;
  _fields->setSpacing(14);
  _layout->addLayout(_fields);
  _layout->addSpacing(4);
  presentInWindow(this, context);
}

FormDialog::~FormDialog() {
  // A dialog deleted without an answer (its window closed under it) answers no.
  if (_promise) {
    _promise->addResult(false);
    _promise->finish();
  }
}

void FormDialog::addField(QWidget* field) { _fields->addWidget(field); }

QPushButton* FormDialog::addCancel(const QString& text) {
  if (!_buttonRow) {
    _buttonRow = new QWidget(this);
    auto* row = new QHBoxLayout(_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    _layout->addWidget(_buttonRow);
  }
  QPushButton* cancel = makeButton(text, theme::kText, _buttonRow);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAutoDefault(false);
  _buttonRow->layout()->addWidget(cancel);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  return cancel;
}

QPushButton* FormDialog::addSave(const QString& text) {
  if (!_buttonRow) {
    _buttonRow = new QWidget(this);
    auto* row = new QHBoxLayout(_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    _layout->addWidget(_buttonRow);
  }
  _save = makeButton(text, theme::kFilled, _buttonRow);
  _save->setObjectName(QStringLiteral("save"));
  _save->setDefault(true);
  _buttonRow->layout()->addWidget(_save);
  connect(_save, &QPushButton::clicked, this, [this] {
    guarded(this, [this] {
      if (_save->isEnabled() && (!_check || _check())) accept();
    });
  });
  return _save;
}

void FormDialog::setCheck(std::function<bool()> check) {
  _check = std::move(check);
  recheck();
}

void FormDialog::recheck() {
  // Runs on every key typed: the check reads the fields.
  guarded(this, [this] {
    if (_save) _save->setEnabled(!_check || _check());
  });
}

QFuture<bool> FormDialog::ask() {
  _promise = std::make_shared<QPromise<bool>>();
  _promise->start();
  QFuture<bool> future = _promise->future();
  open();
  return future;
}

void FormDialog::done(int result) {
  if (_promise) {
    _promise->addResult(result == QDialog::Accepted);
    _promise->finish();
    _promise.reset();
  }
  QDialog::done(result);
}

}  // namespace tavo
