#include "ui/kit/guarded.h"

#include "ui/state/provider.h"
#include "ui/kit/widgets.h"

namespace tavo {

void handleActionError(QWidget* page, std::exception_ptr error, const ExpectedErrors& expected) {
  if (!error) return;
  std::optional<QString> text;
  if (expected) {
    try {
      text = expected(error);
    } catch (...) {
      text.reset();
    }
  }
  if (!text) {
    reportUncaughtError(error);
    return;
  }
  if (page) toast(page, *text, true);
}

void guarded(QWidget* page, const std::function<void()>& action, const ExpectedErrors& expected) {
  try {
    action();
  } catch (...) {
    handleActionError(page, std::current_exception(), expected);
  }
}

namespace {

QCoro::Task<> runGuarded(QPointer<QWidget> page, std::function<QCoro::Task<>()> action, ExpectedErrors expected,
                         QPointer<QAbstractButton> button) {
  if (button) button->setEnabled(false);
  std::exception_ptr error;
  try {
    co_await action();
  } catch (...) {
    error = std::current_exception();
  }
  if (button) button->setEnabled(true);
  if (error) {
    // After the page closed, an expected error has nobody to be shown to.
    if (!page && expected) {
      try {
        if (expected(error)) co_return;
      } catch (...) {
      }
    }
    handleActionError(page, error, expected);
  }
}

}  // namespace

void guardedAsync(QWidget* page, std::function<QCoro::Task<>()> action, const ExpectedErrors& expected,
                  QAbstractButton* button) {
  runGuarded(page, std::move(action), expected, button);
}

void onClickAsync(QAbstractButton* button, QWidget* page, std::function<QCoro::Task<>()> action,
                  const ExpectedErrors& expected) {
  QObject::connect(button, &QAbstractButton::clicked, page, [page, button, action, expected] {
    if (!button->isEnabled()) return;
    guardedAsync(page, action, expected, button);
  });
}

}  // namespace tavo
