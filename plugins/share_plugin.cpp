/*
 * Registers the share channel: "shareFiles" and "shareText" calls open a modal ShareDialog showing
 * the subject, the file names and the text, with buttons to copy to the clipboard, open the files
 * with the desktop's handler, or save copies through the shared file dialog. Each of those actions
 * accepts the dialog; the reply is "success" when it was accepted and "dismissed" otherwise.
 * freeCopyPath picks names that neither exist nor belong to the program, both for copies and for
 * the temporary file a single save goes through.
 */
#include "plugins/share_plugin.h"

#include "plugins/file_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace tavo {

// Tries the plain name, then "base (2).ext", "base (3).ext" and so on. Example: with "report.csv"
// taken it answers "report (2).csv". completeBaseName keeps all but the last suffix, so "a.tar.gz"
// becomes "a.tar (2).gz".
QString freeCopyPath(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    // A name without a suffix gets none: "notes" becomes "notes (2)".
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 2; QFileInfo::exists(candidate) || isOwnFile(candidate); ++n) {
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    }
    return candidate;
}

namespace {

// Works on a copy, so the dialog's own font is left unchanged.
QFont withPixelSize(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

class ShareDialog : public QDialog {
public:
    ShareDialog(QWidget* parent, const QString& subject, const QStringList& paths, const QString& text)
        : QDialog(parent), _paths(paths), _text(text) {
        setObjectName(QStringLiteral("shareDialog"));
        // With no subject the title, and the heading that reads it, say "Share".
        setWindowTitle(subject.isEmpty() ? QStringLiteral("Share") : subject);
        setMinimumWidth(460);
        // Laid out as the program's own dialogs: a heading, what is shared, and a
        // row of buttons in the program's button styles (the application's style
        // sheet draws the "variant" property; the main action is filled).
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 22, 24, 18);
        layout->setSpacing(14);
        auto* heading = new QLabel(windowTitle(), this);
        heading->setObjectName(QStringLiteral("shareTitle"));
        // Plain text so a subject or file name containing markup characters is shown as typed.
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(withPixelSize(font(), 22, QFont::Bold));
        layout->addWidget(heading);
        if (!paths.isEmpty()) {
            QStringList names;
            for (const QString& p : paths) names << QFileInfo(p).fileName();
            auto* label = new QLabel(names.join(QLatin1Char('\n')), this);
            label->setObjectName(QStringLiteral("shareFiles"));
            label->setTextFormat(Qt::PlainText);
            label->setFont(withPixelSize(font(), 16, QFont::Medium));
            layout->addWidget(label);
        }
        if (!text.isEmpty()) {
            auto* view = new QPlainTextEdit(text, this);
            view->setObjectName(QStringLiteral("shareTextView"));
            view->setReadOnly(true);
            view->setFont(withPixelSize(font(), 15, QFont::Normal));
            view->setStyleSheet(
                QStringLiteral("QPlainTextEdit { background: white; border: 1px solid #c8c8d4;"
                               " border-radius: 12px; padding: 8px; }"));
            layout->addWidget(view);
        }
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch(1);
        // Close rejects the dialog, which the handler answers as "dismissed".
        QPushButton* close = addButton(buttons, QStringLiteral("Close"), "text");
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        if (!paths.isEmpty()) {
            connect(addButton(buttons, QStringLiteral("Copy"), "outlined"), &QPushButton::clicked, this,
                    [this] { copyToClipboard(); });
            connect(addButton(buttons, QStringLiteral("Open"), "outlined"), &QPushButton::clicked, this,
                    [this] { openFiles(); });
            QPushButton* save = addButton(buttons, QStringLiteral("Save a copy…"), "filled");
            connect(save, &QPushButton::clicked, this, [this] { saveCopy(); });
            // With files, saving a copy is the main action and takes the focus; a text-only share
            // has just Copy and Close.
            save->setFocus();
        } else {
            QPushButton* copy = addButton(buttons, QStringLiteral("Copy"), "filled");
            connect(copy, &QPushButton::clicked, this, [this] { copyToClipboard(); });
            copy->setFocus();
        }
        layout->addLayout(buttons);
    }

private:
    QPushButton* addButton(QHBoxLayout* row, const QString& text, const char* variant) {
        auto* button = new QPushButton(text, this);
        button->setProperty("variant", QString::fromLatin1(variant));
        // Focus alone does not make a button the default, so Enter does not press whichever button
        // was tabbed to.
        button->setAutoDefault(false);
        row->addWidget(button);
        return button;
    }

    // One file is saved through a save dialog that proposes its name in Documents; several are
    // copied into a folder picked in a folder-only dialog.
    void saveCopy() {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (_paths.size() == 1) {
            const QString source = _paths.first();
            const QStringList chosen =
                runFileDialog(this, {.title = windowTitle(),
                                     .start = QDir(documents).filePath(QFileInfo(source).fileName()),
                                     .mode = QFileDialog::AnyFile,
                                     .accept = QFileDialog::AcceptSave});
            if (chosen.isEmpty()) return;
            const QString target = chosen.first();
            if (isOwnFile(target)) return;  // the dialog refuses them; nothing here replaces one either
            // The chosen file is the source itself, reached by some name: there is nothing to copy
            // and the share counts as done.
            if (QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath()) {
                accept();
                return;
            }
            // Copy beside the target first so that a failed copy leaves the old file alone.
            const QString temp = freeCopyPath(QFileInfo(target).absolutePath(), QFileInfo(target).fileName() + ".part");
            // A failed copy leaves the target as it was and the share dialog open.
            if (!QFile::copy(source, temp)) return;
            // Removed first because QFile::rename does not replace an existing file.
            QFile::remove(target);
            if (!QFile::rename(temp, target)) {
                // The temporary copy is removed and the share dialog stays open.
                QFile::remove(temp);
                return;
            }
            accept();
            return;
        }
        const QStringList chosen =
            runFileDialog(this, {.title = windowTitle(), .start = documents, .mode = QFileDialog::Directory});
        if (chosen.isEmpty()) return;
        const QString folder = chosen.first();
        // Each copy takes a free name, so files sharing a name, or ones already in the folder, are
        // not overwritten.
        for (const QString& source : _paths) QFile::copy(source, freeCopyPath(folder, QFileInfo(source).fileName()));
        accept();
    }

    void openFiles() {
        // Each path is handed to the desktop's default application; the dialog closes whatever
        // openUrl answers.
        for (const QString& p : _paths) QDesktopServices::openUrl(QUrl::fromLocalFile(p));
        accept();
    }

    void copyToClipboard() {
        // The clipboard takes ownership of the mime data once it is set.
        auto* data = new QMimeData;
        if (!_paths.isEmpty()) {
            QList<QUrl> urls;
            for (const QString& p : _paths) urls << QUrl::fromLocalFile(p);
            data->setUrls(urls);
        }
        // Without text the paths are joined one per line, so a file share also pastes as plain
        // text.
        data->setText(_text.isEmpty() ? _paths.join(QLatin1Char('\n')) : _text);
        QApplication::clipboard()->setMimeData(data);
        accept();
    }

    QStringList _paths;
    QString _text;
};

}  // namespace

void sharePluginRegister(PluginRegistrar* registrar) {
    QPointer<QWidget> view = registrar->view();
    registrar->channels().setHandler(
        QString::fromLatin1(kShareChannel), [view](const MethodCall& call, MethodReply reply) {
            QStringList paths;
            // "shareFiles" needs a non-empty "paths" list; "shareText" leaves paths empty, so the
            // dialog shows only the text and its Copy button.
            if (call.method == QLatin1String("shareFiles")) {
                paths = call.args.value(QStringLiteral("paths")).toStringList();
                if (paths.isEmpty()) {
                    reply.error(QStringLiteral("no_files"), QStringLiteral("no files to share"));
                    return;
                }
            } else if (call.method != QLatin1String("shareText")) {
                reply.notImplemented();
                return;
            }
            ShareDialog dialog(view ? view->window() : nullptr, call.args.value(QStringLiteral("subject")).toString(),
                               paths, call.args.value(QStringLiteral("text")).toString());
            // exec runs a nested event loop until the dialog closes; the reply is given only after
            // that.
            const bool done = dialog.exec() == QDialog::Accepted;
            reply.success(done ? QStringLiteral("success") : QStringLiteral("dismissed"));
        });
}

}  // namespace tavo
