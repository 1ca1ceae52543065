// Running a page's code once a store future finishes, never after the page is
// gone.
//
// Store futures finish on the store's worker thread. QFuture::then(context, f)
// (Qt 6.4) looks at `context` from that thread and posts the call to it there,
// so a page closed on the UI thread at that moment can be posted to while it
// is being deleted. whenDone() watches the future with a QFutureWatcher owned
// by the page instead: the worker only signals the watcher (which Qt guards),
// and the watcher dies with the page, so `onDone` runs on the page's thread or
// not at all.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace tavo {

/// Calls `onDone(future)` on `context`'s thread once `future` has finished
/// (with a result, an error or cancelled); never once `context` is deleted.
template <class T, class F>
void whenDone(QObject* context, QFuture<T> future, F onDone) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, onDone = std::move(onDone)]() mutable {
        watcher->deleteLater();
        onDone(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

/// A future of `map(result)`, made on `context`'s thread once `future` has its
/// result; `future`'s error becomes its error. Never finishes once `context`
/// is gone (nothing waits for it then). No Qt continuation is involved: the
/// store's worker only finishes the first future.
template <class T, class F>
auto mapWhenDone(QObject* context, QFuture<T> future, F map) -> QFuture<std::decay_t<std::invoke_result_t<F&, T&&>>> {
    using R = std::decay_t<std::invoke_result_t<F&, T&&>>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> mapped = promise->future();
    whenDone(context, std::move(future), [promise, map = std::move(map)](QFuture<T> done) mutable {
        try {
            promise->addResult(map(done.takeResult()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return mapped;
}

}  // namespace tavo
