/*
 * Registers the file selector's channel handler: an "openFile" call turns the requested extensions
 * into a dialog filter, runs the shared file dialog on the user's documents folder, parented to
 * the engine view's window, and replies with the chosen paths. Any other method is answered as not
 * implemented.
 */
#include "plugins/file_selector_plugin.h"

#include "plugins/file_dialog.h"

#include <QStandardPaths>

namespace tavo {

namespace {

// Example: ["csv", "txt"] gives "CSV, TXT (*.csv *.txt)". An empty list gives an empty filter,
// which the dialog takes as any file.
QString filterFor(const QStringList& extensions) {
    if (extensions.isEmpty()) return {};
    QStringList patterns;
    for (const QString& ext : extensions) patterns << QStringLiteral("*.") + ext;
    return QStringLiteral("%1 (%2)").arg(extensions.join(QStringLiteral(", ")).toUpper(),
                                         patterns.join(QLatin1Char(' ')));
}

}  // namespace

void fileSelectorPluginRegister(PluginRegistrar* registrar) {
    // Held as a QPointer so a call that arrives after the view is gone opens a dialog without a
    // parent instead of using a deleted widget.
    QPointer<QWidget> view = registrar->view();
    registrar->channels().setHandler(
        QString::fromLatin1(kFileSelectorChannel), [view](const MethodCall& call, MethodReply reply) {
            if (call.method != QLatin1String("openFile")) {
                reply.notImplemented();
                return;
            }
            const QString title = call.args.value(QStringLiteral("title")).toString();
            const QString filter = filterFor(call.args.value(QStringLiteral("extensions")).toStringList());
            const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            // Parented to the top-level window so the modal dialog sits over the whole program,
            // not just the view.
            QWidget* parent = view ? view->window() : nullptr;
            const bool multiple = call.args.value(QStringLiteral("multiple")).toBool();
            reply.success(
                runFileDialog(parent, {.title = title,
                                       .start = start,
                                       .filter = filter,
                                       .mode = multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile}));
        });
}

}  // namespace tavo
