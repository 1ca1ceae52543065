/*
 * Turns a call on a named channel into a future. invoke queues the call onto _context's thread,
 * where the handler registered for that channel answers through a MethodReply. The reply's shared
 * state holds the promise behind that future. Only the first answer counts.
 */
#include "engine/channels.h"

#include <QMetaObject>
#include <QPromise>

namespace tavo {

ChannelError::ChannelError(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)) {}

struct MethodReply::State {
    QPromise<QVariant> promise;
    bool answered = false;
};

// The promise is started here, so the future reads as running until an answer comes.
MethodReply::MethodReply() : _state(std::make_shared<State>()) { _state->promise.start(); }

void MethodReply::success(const QVariant& value) {
    // Copies of a reply share one State, so the first success or error from any copy settles the
    // future; every later call returns here.
    if (_state->answered) return;
    _state->answered = true;
    _state->promise.addResult(value);
    _state->promise.finish();
}

void MethodReply::error(const QString& code, const QString& message) {
    if (_state->answered) return;
    _state->answered = true;
    // Reading the future's result then throws a ChannelError whose what() is "code: message".
    _state->promise.setException(std::make_exception_ptr(ChannelError(code, message)));
    _state->promise.finish();
}

void MethodReply::notImplemented() { error(QStringLiteral("not_implemented"), QStringLiteral("not implemented")); }

QFuture<QVariant> MethodReply::future() const { return _state->promise.future(); }

ChannelRegistry::ChannelRegistry() = default;
ChannelRegistry::~ChannelRegistry() = default;

void ChannelRegistry::setHandler(const QString& channel, MethodHandler handler) {
    // An empty handler removes the channel, so calls on it then answer not_implemented.
    if (handler) {
        _handlers.insert(channel, std::move(handler));
    } else {
        _handlers.remove(channel);
    }
}

QFuture<QVariant> ChannelRegistry::invoke(const QString& channel, const QString& method, const QVariantMap& args) {
    MethodReply reply;
    QFuture<QVariant> future = reply.future();
    // Queued, the lambda runs later in _context's event loop, even when invoke is called on that
    // thread; the handler is looked up only then, so the future comes back unfinished.
    QMetaObject::invokeMethod(
        &_context,
        [this, channel, call = MethodCall{method, args}, reply]() mutable {
            auto it = _handlers.constFind(channel);
            if (it == _handlers.constEnd()) {
                reply.notImplemented();
                return;
            }
            MethodHandler handler = *it;  // a copy: the handler may replace itself
            try {
                handler(call, reply);
            } catch (const std::exception& e) {
                reply.error(QStringLiteral("plugin_error"), QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
    return future;
}

}  // namespace tavo
