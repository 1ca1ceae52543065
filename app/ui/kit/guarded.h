// Every action of a screen runs through guarded(): an error value the screen
// expects is shown as an error toast in its translated text; a number the
// store refused as past its bound (TooLarge) says so and nothing was saved;
// anything else goes to the handler of uncaught errors (the crash reporter)
// and is shown as an error toast that says nothing was saved, and why when the
// store names the cause (disk full, read-only, damaged). No exception leaves an action into
// the event loop, and no failure is silent.
#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace tavo {

/// The translated text of an error the screen expects, or none for any other error.
using ExpectedErrors = std::function<std::optional<QString>(std::exception_ptr)>;

/// Runs `action` now.
void guarded(QWidget* page, const std::function<void()>& action, const ExpectedErrors& expected = {});

/// Starts the asynchronous `action`; `button` (when given) is disabled until it
/// ends. An error that arrives after the page closed shows nothing.
void guardedAsync(QWidget* page, std::function<QCoro::Task<>()> action, const ExpectedErrors& expected = {},
                  QAbstractButton* button = nullptr);

/// Connects a button's click to guardedAsync(page, action, expected, button).
void onClickAsync(QAbstractButton* button, QWidget* page, std::function<QCoro::Task<>()> action,
                  const ExpectedErrors& expected = {});

/// Shows or reports one error as guarded() does.
void handleActionError(QWidget* page, std::exception_ptr error, const ExpectedErrors& expected);

}  // namespace tavo
