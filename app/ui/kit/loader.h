// Latest-wins loading for search-as-you-type pages. One load runs at a time;
// a request while it runs makes its result stale (it is dropped when it
// finishes) and waits as the one next request, each later request replacing
// the query of that next one. So a burst of keystrokes gives at most two
// loads, and the last shown result is always that of the newest text.
//
//   _loader = std::make_unique<LatestLoader<QString, QList<Item>>>(
//       this, [repo](const QString& q) { return repo->search(q); },
//       [this](const QList<Item>& items) { _model->setItems(items); },
//       [this](std::exception_ptr e) { showError(e); },
//       [this](bool busy) { _busyBar->setBusy(busy); });
//   connect(_search, &QLineEdit::textChanged, this, [this](const QString& q) { _loader->request(q); });
//
// Results and errors come on the thread of `context`, and never after
// `context` or the loader is gone.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavo {

template <class Query, class T>
class LatestLoader {
public:
    using Load = std::function<QFuture<T>(const Query&)>;
    using OnResult = std::function<void(const T&)>;
    using OnError = std::function<void(std::exception_ptr)>;
    using OnBusy = std::function<void(bool)>;

    LatestLoader(QObject* context, Load load, OnResult onResult, OnError onError = {}, OnBusy onBusy = {})
        : _state(std::make_shared<State>()) {
        _state->context = context;
        _state->load = std::move(load);
        _state->onResult = std::move(onResult);
        _state->onError = std::move(onError);
        _state->onBusy = std::move(onBusy);
    }
    ~LatestLoader() { _state->alive = false; }
    LatestLoader(const LatestLoader&) = delete;
    LatestLoader& operator=(const LatestLoader&) = delete;

    /// Loads for `query`: now when nothing runs, otherwise right after the
    /// running load (whose result is then dropped).
    void request(Query query) {
        if (_state->running) {
            _state->next = std::move(query);
            return;
        }
        start(_state, std::move(query));
    }

    /// Whether a load runs or waits.
    bool busy() const { return _state->running; }
    /// How many loads have been started (for tests and benchmarks).
    int loadsStarted() const { return _state->started; }

private:
    struct State {
        QPointer<QObject> context;
        Load load;
        OnResult onResult;
        OnError onError;
        OnBusy onBusy;
        std::optional<Query> next;
        bool running = false;
        bool alive = true;
        int started = 0;
    };

    /// The waiting query, if any, which no longer waits.
    static std::optional<Query> takeNext(State& state) { return std::exchange(state.next, std::nullopt); }

    static void start(const std::shared_ptr<State>& state, Query query) {
        if (!state->context) return;
        const bool wasRunning = state->running;
        state->running = true;
        if (!wasRunning && state->onBusy) state->onBusy(true);
        ++state->started;
        QFuture<T> future;
        try {
            future = state->load(query);
        } catch (...) {
            finish(state, std::current_exception());
            return;
        }
        auto* watcher = new QFutureWatcher<T>(state->context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, weak = std::weak_ptr<State>(state)] {
                             watcher->deleteLater();
                             const std::shared_ptr<State> s = weak.lock();
                             if (!s || !s->alive || !s->context) return;
                             QFuture<T> done = watcher->future();
                             if (std::optional<Query> newest = takeNext(*s)) {
                                 // Stale: the newest query goes next, this result is dropped.
                                 start(s, std::move(*newest));
                                 return;
                             }
                             try {
                                 if (done.isCanceled() && done.resultCount() == 0) {
                                     // A load cancelled by its source: nothing to show, rethrow its error if any.
                                     done.waitForFinished();
                                     finish(s, nullptr);
                                     return;
                                 }
                                 const T result = done.result();
                                 s->running = false;
                                 if (s->onBusy) s->onBusy(false);
                                 if (s->alive && s->onResult) s->onResult(result);
                             } catch (...) {
                                 finish(s, std::current_exception());
                             }
                         });
        watcher->setFuture(future);
    }

    /// Ends the running load with `error` (or none), then starts a waiting one.
    static void finish(const std::shared_ptr<State>& state, std::exception_ptr error) {
        if (std::optional<Query> newest = takeNext(*state)) {
            start(state, std::move(*newest));
            return;
        }
        state->running = false;
        if (state->onBusy) state->onBusy(false);
        if (error && state->alive && state->onError) state->onError(error);
    }

    std::shared_ptr<State> _state;
};

}  // namespace tavo
