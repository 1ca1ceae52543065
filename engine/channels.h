// Message channels between the application and the native plugins: a plugin
// registers a handler under a channel name; the application calls a method on
// the channel with named arguments and gets the reply as a future.
#pragma once

#include "engine/engine_export.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <stdexcept>

template <typename T>
class QPromise;

namespace tavo {

/// The failure of a channel call: the plugin's error code ("not_implemented"
/// when no plugin answers the channel or the method) and its message.
class TAVO_ENGINE_EXPORT ChannelError : public std::runtime_error {
public:
    ChannelError(QString code, QString message);
    const QString& code() const { return _code; }
    const QString& message() const { return _message; }

private:
    QString _code;
    QString _message;
};

struct MethodCall {
    QString method;
    QVariantMap args;
};

/// The one answer to a method call. Copies share the answer; the first answer
/// counts and later ones are ignored. A call nobody answers ends cancelled.
class TAVO_ENGINE_EXPORT MethodReply {
public:
    MethodReply();
    void success(const QVariant& value = {});
    void error(const QString& code, const QString& message = {});
    void notImplemented();
    QFuture<QVariant> future() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

using MethodHandler = std::function<void(const MethodCall&, MethodReply)>;

class TAVO_ENGINE_EXPORT ChannelRegistry {
public:
    ChannelRegistry();
    ~ChannelRegistry();
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    /// Sets the handler of a channel; an empty handler removes it.
    void setHandler(const QString& channel, MethodHandler handler);
    bool hasHandler(const QString& channel) const { return _handlers.contains(channel); }

    /// Calls `method` on `channel`. The handler runs on a later turn of the event
    /// loop, never inside this call; the future carries its reply, or fails with
    /// ChannelError.
    QFuture<QVariant> invoke(const QString& channel, const QString& method, const QVariantMap& args = {});

private:
    QHash<QString, MethodHandler> _handlers;
    QObject _context;  // lifetime guard of queued calls
};

}  // namespace tavo
