#include "ui/kit/guarded.h"

#include "data/ctx.h"
#include "data/sql.h"
#include "data/store_fault.h"
#include "domain/wide_int.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/page.h"
#include "ui/state/provider.h"
#include "ui/state/state.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QPointer>

namespace tavo {

namespace {

/// The state container of the page (or sheet) that shows `widget`, or none.
ProviderContainer* containerOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<const Page*>(w)) return &page->container();
        if (auto* sheet = qobject_cast<const BottomSheet*>(w); sheet && sheet->context()) {
            return containerOf(sheet->context());
        }
    }
    return nullptr;
}

/// The translation key of the toast for an error no screen expected: the
/// store's full disk, a file that cannot be written, a damaged file, as
/// start-up names them, or a file another program holds, else a plain
/// "nothing was saved, try again".
const char* unexpectedErrorKey(std::exception_ptr error) {
    switch (storeFaultOf(error)) {
    case StoreFault::diskFull: return trKey("nothing_saved_disk_full");
    case StoreFault::readOnly:
    case StoreFault::folder: return trKey("nothing_saved_read_only");
    case StoreFault::damaged:
    case StoreFault::notStore: return trKey("nothing_saved_damaged");
    case StoreFault::busy: return trKey("nothing_saved_busy");
    case StoreFault::isFolder:
    case StoreFault::other: break;
    }
    return trKey("nothing_saved");
}

}  // namespace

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
        try {
            std::rethrow_exception(error);
        } catch (const TooLarge&) {
            // A number past its bound (domain/bounds.h) that the store refused:
            // the shop's input, not a fault, and nothing of the action was saved.
            if (ProviderContainer* container = page ? containerOf(page) : nullptr)
                toast(page, container->read(trProvider)("nothing_saved_too_large"), true);
            return;
        } catch (const DeletedRow&) {
            // The row went (a Fix, or another device) while the page showed it.
            if (ProviderContainer* container = page ? containerOf(page) : nullptr)
                toast(page, container->read(trProvider)("nothing_saved_deleted_row"), true);
            return;
        } catch (const NotAllowed&) {
            // The repository's own check of the role: the page offered too much.
            if (ProviderContainer* container = page ? containerOf(page) : nullptr)
                toast(page, container->read(trProvider)("nothing_saved_not_allowed"), true);
            return;
        } catch (...) {
        }
        // Recorded for whoever helps the shop, and said to the user: nothing of
        // the action was saved, and why when the store says so. (On a full or
        // read-only disk the record itself may not be written.)
        reportUncaughtError(error);
        if (ProviderContainer* container = page ? containerOf(page) : nullptr) {
            toast(page, container->read(trProvider)(unexpectedErrorKey(error)), true);
        }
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
    // A disabled button gives the keyboard to the next stop (a page's back
    // arrow): when the work is done and nothing else took the keyboard since,
    // it comes back to the button, where the user left it.
    const bool hadKeyboard = button && button->hasFocus();
    if (button) button->setEnabled(false);
    const QPointer<QWidget> passedTo = hadKeyboard ? QApplication::focusWidget() : nullptr;
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    if (button) {
        button->setEnabled(true);
        if (hadKeyboard && passedTo && passedTo->hasFocus() && button->isVisible())
            button->setFocus(Qt::OtherFocusReason);
    }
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
