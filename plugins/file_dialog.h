// The program's file dialogs (the file selector's and the share sheet's).
//
// Qt's own dialog lists a folder on a thread of its own and, to give each file
// a type and an icon, reads the first bytes of every file it lists. Opening
// and closing the store's files that way (tavo.sqlite, -wal, -shm) drops the
// POSIX locks that the store's connection holds on them: such a lock belongs
// to the process and goes with any close of the file. Another SQLite client
// that opens the store then takes it for unused and deletes the -wal and -shm
// the program is still writing, and later writes are lost. These dialogs name
// a file's type and icon by its name alone and open no file they list.
//
// For the same reason they never offer the program's own files (engine/
// own_files.h): those are not listed, nor proposed as a typed name is
// completed, and a dialog refuses one that is typed, before anything opens
// or replaces it.
#pragma once

#include "engine/own_files.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace tavo {

/// Icons and types from a file's name and kind only; reads no file content.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);  // a folder, a drive or a link: no content read
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

/// The listing of a file dialog without the program's own files. Its order is
/// the file system model's own (by name, size, type or date as the header asks).
class OwnFilesHidden : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void sort(int column, Qt::SortOrder order) override {
        if (sourceModel()) sourceModel()->sort(column, order);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        return !files || !isOwnFile(files->filePath(files->index(row, 0, parent)));
    }
};

/// A file dialog that refuses the program's own files, however they were
/// named (picked, typed, through a link), and stays open for another choice.
class OwnFilesRefusingDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        for (const QString& path : selectedFiles()) {
            if (!isOwnFile(path)) continue;
            const QString name = QFileInfo(path).fileName();
            QMessageBox::warning(
                this, windowTitle(),
                acceptMode() == AcceptSave
                    ? QStringLiteral("\u201C%1\u201D is where Tavo keeps the shop's records, so it cannot be "
                                     "replaced. Type another name.")
                          .arg(name)
                    : QStringLiteral("\u201C%1\u201D is where Tavo keeps the shop's records, so it cannot be "
                                     "opened here. Pick another file.")
                          .arg(name));
            return;
        }
        QFileDialog::accept();
    }
};

/// What a file dialog is asked for.
struct FileDialogRequest {
    QString title;
    QString start;   ///< the folder it shows first, or a file path in it to propose (saving)
    QString filter;  ///< e.g. "CSV (*.csv)"; empty: any file
    QFileDialog::FileMode mode = QFileDialog::ExistingFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
};

/// Runs a modal file dialog that opens none of the files it lists and offers
/// none of the program's own; answers the chosen paths, none when cancelled.
inline QStringList runFileDialog(QWidget* parent, const FileDialogRequest& request) {
    NameOnlyIconProvider provider;  // outlives the dialog and its listing thread
    // Made on the file system's root, so that nothing is listed with Qt's own
    // provider before ours is in place; then moved to the folder asked for.
    OwnFilesRefusingDialog dialog(parent, request.title, QDir::rootPath(), request.filter);
#ifndef Q_OS_WIN
    // A desktop's own dialog runs in this process and reads the files it lists.
    // (On Windows a lock belongs to its handle, and the system dialog is kept.)
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
    dialog.setIconProvider(&provider);
    dialog.setProxyModel(new OwnFilesHidden(&dialog));  // the dialog owns it
    dialog.setFileMode(request.mode);
    dialog.setAcceptMode(request.accept);
    if (request.mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    const QFileInfo start(request.start);
    if (request.accept == QFileDialog::AcceptSave && !start.isDir()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    } else if (!request.start.isEmpty()) {
        dialog.setDirectory(start.absoluteFilePath());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    QStringList chosen = dialog.selectedFiles();
    chosen.removeIf([](const QString& path) { return isOwnFile(path); });
    return chosen;
}

}  // namespace tavo
