// Start-up of the application, in this order: the UI (fonts and theme); the
// store handle (opened lazily by the store at its first query); the crash
// reporter, installed, with a flush of earlier reports started and not
// awaited; the device id (made once per installation); the location id; the
// shared context; the installed languages; the stored language loaded; then
// the root view inside the state container.
#pragma once

#include "data/ctx.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <memory>

namespace tavo {

class AssetBundle;
class ChannelRegistry;
class CrashReporter;
class Engine;

struct StartUpServices {
    std::shared_ptr<TavoDb> db;
    const AssetBundle* assets = nullptr;
    ChannelRegistry* channels = nullptr;
    Clock clock;        ///< none: the system clock
    QString storePath;  ///< the store's file, named on a failure page; empty: the Documents store
};

/// What stopped start-up: a short code for the crash queue ("store_read_only")
/// and the translation key of the sentence that says it to the owner.
struct StartFailure {
    const char* code;
    const char* textKey;
};

/// Names what failed when the store at `path` could not be opened, read or written.
StartFailure classifyStartFailure(std::exception_ptr error, const QString& path);

/// Runs start-up and gives the root view (TavoApp), or a page that says start-up
/// failed when a read or write of the store failed (the error is recorded).
QCoro::Task<QWidget*> startUp(StartUpServices services);

/// The page a second copy shows while another has the store at `storePath`
/// open: says so in the store's language, read without writing to the store.
QWidget* makeAlreadyOpenPage(const AssetBundle& assets, const QString& storePath);

/// The page a copy shows when the folder of the store at `storePath` cannot be
/// written, so that no one-copy lock can be made there (nor one left by a copy
/// that ended be cleared): says so in the store's language, with the file.
QWidget* makeFolderNotWritablePage(const AssetBundle& assets, const QString& storePath);

/// The process's crash reporter, once start-up has made it.
CrashReporter* crashReporter();

/// The work of the application's entry: starts up on the store in the
/// Documents folder and hands the root view to the engine.
void startApp(Engine& engine);

}  // namespace tavo
