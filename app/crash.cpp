/*
 * Turns unhandled errors into short reports, queues them as a JSON array in a device setting and
 * uploads that queue to the backend. install() points a file-scope pointer at this reporter and
 * sets the uncaught-error handler; only on the first call in a process does it also set a
 * terminate handler and a Qt message handler, and both record through that pointer. record and
 * recordType build a report with typeNameOf and scrub, then append it in one store transaction
 * that keeps only the newest kCrashQueueLimit entries. flush reads the queue and posts it
 * unchanged. After a 200 reply it removes only the reports it sent, in a second transaction.
 */
#include "crash.h"

#include "config.h"
#include "data/tavo_db.h"
#include "ui/state/provider.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <exception>
#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace tavo {

namespace {

// The setting key of the queue; recordType writes it and flush reads and trims it, so both must
// use this same key.
const QString kQueueKey = QStringLiteral("crash_queue");

// On GCC and Clang turns a mangled type name into its readable form; the buffer __cxa_demangle
// returns is copied before it is freed. If demangling fails, or on other compilers, the raw name
// comes back unchanged.
QString demangle(const char* name) {
#if defined(__GNUC__) || defined(__clang__)
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        QString out = QString::fromUtf8(readable);
        std::free(readable);
        return out;
    }
#endif
    return QString::fromUtf8(name);
}

// The reporter the process-wide hooks record through; while it is null the hooks record nothing
// and only pass on to the earlier handlers.
CrashReporter* installed = nullptr;
// The handlers that were in place before install(); each hook calls its earlier handler after
// recording, so that handler still does its work.
std::terminate_handler previousTerminate = nullptr;
QtMessageHandler previousMessageHandler = nullptr;

/// Waits for a report to be stored, in the moments before the program ends
/// (never on the store's own worker, which would wait for itself).
void waitStored(QFuture<void> future, const std::shared_ptr<TavoDb>& db) {
    if (db && !db->onWorker()) future.waitForFinished();
}

}  // namespace

CrashReporter::CrashReporter(std::shared_ptr<TavoDb> db, std::function<QString()> nowIsoUtc)
    : _db(std::move(db)), _now(std::move(nowIsoUtc)) {
    // Without an injected clock, reports are stamped with the current UTC time in ISO form with
    // milliseconds.
    if (!_now) _now = [] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); };
}

CrashReporter::~CrashReporter() {
    // Only the reporter that is currently installed unhooks itself. Clearing `installed` stops the
    // terminate and message hooks from recording, but they stay set for the rest of the process.
    if (installed != this) return;
    installed = nullptr;
    setUncaughtErrorHandler({});
}

void CrashReporter::install() {
    // A second install() replaces the earlier reporter as the target; the hooks are not set again.
    installed = this;
    setUncaughtErrorHandler([this](std::exception_ptr error) { record(error); });
    static bool hooked = false;  // the process-wide hooks are set once; they record through `installed`
    if (hooked) return;
    hooked = true;
    // The terminate handler records the exception in flight, if there is one, and waits until it
    // is stored. It then runs the earlier handler and aborts, so it never returns.
    previousTerminate = std::set_terminate([] {
        if (installed) {
            if (std::exception_ptr error = std::current_exception()) {
                waitStored(installed->record(error), installed->_db);
            }
        }
        if (previousTerminate) previousTerminate();
        std::abort();
    });
    previousMessageHandler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtFatalMsg && installed) {
                const QString where =
                    context.file ? QStringLiteral("(%1:%2)").arg(QString::fromUtf8(context.file)).arg(context.line)
                                 : QString();
                waitStored(installed->recordType(QStringLiteral("QtFatalMsg"), where), installed->_db);
            }
            // Installing a handler replaces Qt's own output, so without an earlier handler the
            // formatted message is written to stderr here.
            if (previousMessageHandler) {
                previousMessageHandler(type, context, message);
            } else {
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
            }
        });
}

QString CrashReporter::typeNameOf(std::exception_ptr error) {
    if (!error) return QStringLiteral("unknown");
    try {
        // Rethrowing inside try is how the exception's dynamic type is reached. For std::exception
        // subclasses, typeid on the reference gives the most-derived type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
#if defined(__GNUC__) || defined(__clang__)
        // Exceptions not derived from std::exception (throw 42, say) are named from the runtime's
        // current-exception type, "int" in that case.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) return demangle(type->name());
#endif
        return QStringLiteral("unknown");
    }
}

QString CrashReporter::scrub(const QString& typeName, const QString& stack) {
    // Matches a parenthesised path with no spaces or parentheses inside, a source extension, a
    // colon and a line, plus an optional column. "at f (src/sale.cpp:88:5)" keeps
    // "src/sale.cpp:88:5"; lines without such a location, and so the error message, are dropped.
    static const QRegularExpression location(
        QStringLiteral(R"(\(([^()\s]+\.(?:cpp|cc|cxx|c|h|hpp|hxx|mm):\d+(?::\d+)?)\))"));
    QStringList kept;
    for (const QString& line : stack.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = location.match(line);
        if (!match.hasMatch()) continue;
        kept << match.captured(1);
        if (kept.size() == 10) break;
    }
    // With no locations found, the report is the type name followed by a line break.
    return typeName + QLatin1Char('\n') + kept.join(QLatin1Char('\n'));
}

QFuture<void> CrashReporter::record(std::exception_ptr error, const QString& stack) {
    return recordType(typeNameOf(error), stack);
}

QFuture<void> CrashReporter::recordType(const QString& typeName, const QString& stack) {
    QJsonObject report;
    report.insert(QStringLiteral("report"), scrub(typeName, stack));
    report.insert(QStringLiteral("version"), QString::fromLatin1(config::kAppVersion));
    report.insert(QStringLiteral("platform"), QString::fromLatin1(config::kPlatform));
    report.insert(QStringLiteral("at"), _now());
    // Without a store the report is built and then dropped, and a ready future is returned.
    if (!_db) return QtFuture::makeReadyFuture();
    // Read and write in one transaction on the store's one worker, so reports
    // recorded close together never overwrite each other.
    QFuture<void> stored = _db->transaction([report](Db& db) {
        QJsonArray queue;
        // A missing setting means an empty queue.
        if (const std::optional<QString> text = db.getSetting(kQueueKey)) {
            // A queue that is not a JSON array cannot be sent or added to: a new one
            // starts, so that reports are never lost for good behind it.
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && doc.isArray()) queue = doc.array();
        }
        queue.append(report);
        while (queue.size() > config::kCrashQueueLimit) queue.removeFirst();
        db.setSetting(kQueueKey, QString::fromUtf8(QJsonDocument(queue).toJson(QJsonDocument::Compact)));
    });
    // Never fails: a queue that cannot be read or written keeps what it had.
    return stored.onFailed([] {});
}

QFuture<void> CrashReporter::flush() {
    // The application object is needed as the context of the continuations and as the parent of
    // the upload's client.
    QCoreApplication* app = QCoreApplication::instance();
    // Without a backend address the reports stay queued on this machine.
    if (!_db || !app || config::backendUrl().isEmpty()) return QtFuture::makeReadyFuture();
    // The caller's future comes from this promise; each path below finishes it, whether the upload
    // succeeds, is refused or fails.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const std::shared_ptr<TavoDb> db = _db;
    _db->getSetting(kQueueKey)
        .then(app,
              [db, done, app](std::optional<QString> text) {
                  QJsonParseError error{};
                  // No setting, text that is not JSON, a value that is not an array, or an empty
                  // array means there is nothing to send.
                  const QJsonDocument doc = text ? QJsonDocument::fromJson(text->toUtf8(), &error) : QJsonDocument();
                  if (!text || error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().isEmpty()) {
                      done->finish();
                      return;
                  }
                  // Keeps the exact reports that were sent, to match them against the queue after
                  // the reply.
                  const QJsonArray sent = doc.array();
                  // Its own short-lived client, gone with the reply.
                  auto* client = new QNetworkAccessManager(app);
                  QNetworkRequest request(QUrl(config::backendUrl() + QStringLiteral("/functions/v1/crash")));
                  request.setRawHeader("content-type", "application/json");
                  request.setRawHeader("apikey", config::backendKey().toUtf8());
                  // The body is the stored queue text as it is, the whole array.
                  QNetworkReply* reply = client->post(request, text->toUtf8());
                  // The timer belongs to the reply, so it is deleted with it. Aborting after 10 s
                  // still emits finished, and with no status that counts as not 200.
                  auto* deadline = new QTimer(reply);
                  deadline->setSingleShot(true);
                  QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
                  deadline->start(10000);
                  QObject::connect(reply, &QNetworkReply::finished, app, [db, done, reply, client, sent] {
                      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                      reply->deleteLater();
                      client->deleteLater();
                      // Only exactly 200 removes anything; any other status, 0 for no reply,
                      // leaves the queue as it is.
                      if (status != 200) {
                          done->finish();
                          return;
                      }
                      // Remove exactly the reports that were sent; any recorded
                      // while the upload ran stay for the next start.
                      db->transaction([sent](Db& d) {
                            const std::optional<QString> now = d.getSetting(kQueueKey);
                            QJsonArray queue = now ? QJsonDocument::fromJson(now->toUtf8()).array() : QJsonArray();
                            // Each sent report removes the first equal entry, so of two identical
                            // queued reports only as many go as were sent. Entries the limit
                            // already dropped simply find no match.
                            for (const QJsonValue& report : sent) {
                                for (qsizetype i = 0; i < queue.size(); ++i) {
                                    if (queue.at(i) == report) {
                                        queue.removeAt(i);
                                        break;
                                    }
                                }
                            }
                            d.setSetting(kQueueKey,
                                         QString::fromUtf8(QJsonDocument(queue).toJson(QJsonDocument::Compact)));
                        })
                          .then([done] { done->finish(); })
                          .onFailed([done] { done->finish(); });
                  });
              })
        .onFailed([done] { done->finish(); });
    return done->future();
}

}  // namespace tavo
