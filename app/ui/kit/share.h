// Handing files and texts to the user through the "tavo/share" channel (the
// system share sheet), and keeping the documents the user makes in the
// Documents folder.
//
// Files made only to be shared (a receipt's picture) are written to the
// program's private folder under the system's temporary folder (shareFolder()),
// under the name they are shared with; a second file of the same name replaces
// the first. Documents (saveDocument) are kept in the Documents folder instead
// and shared from there.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

class QWidget;

namespace tavo {

class ProviderContainer;

/// The private per-user folder for shared files: "tavo-<user id>" in the
/// temporary folder, made when missing, readable by its owner only (0700).
/// Throws std::runtime_error when it cannot be made, or when what stands there
/// is not a folder of this user's (a link, another user's folder).
QString shareFolder();

/// The file name as written into the share folder: path separators, control
/// characters and a leading "." become "-", so it names a file inside the
/// folder; an empty name becomes "file".
QString shareFileName(const QString& fileName);

/// Writes `bytes` to shareFolder()/fileName (creating or replacing it) and
/// shares that one file with its MIME type. Ends once the share request has
/// returned; its outcome is not used. A failure of the folder, of the write or
/// of the share request reaches the future as an error, and nothing is shared.
QFuture<void> shareBytes(ProviderContainer& container, const QString& fileName, const QByteArray& bytes,
                         const QString& mimeType);

/// Shares a text (with an optional subject). Ends once the request has returned.
QFuture<void> shareText(ProviderContainer& container, const QString& text, const QString& subject = {});

/// Writes `bytes` as a new file in `folder` (made when missing) under
/// `fileName` made safe as shareFileName() does; a name already taken gets
/// " (2)", " (3)" ... before its extension, so no file is ever replaced.
/// Gives the new file's path. Throws std::runtime_error when the folder or
/// the file cannot be made or written; no part of the file is left then.
QString keepDocument(const QString& folder, const QString& fileName, const QByteArray& bytes);

/// How a kept file is named to the user: its folder's name, "/" and its own
/// name ("Documents/tavo-report-2024-05-20.pdf").
QString keptPlace(const QString& path);

/// A document the user made (a report, a statement, a list of sales): kept in
/// documentsFolderProvider (keepDocument), said on the window of `page` in a
/// toast ("Saved to Documents/…") whose Open button opens the file through the
/// URL opener, then that file is handed to the share sheet with its MIME type
/// (and `text`, when given).
/// A failure to keep it reaches the caller as std::runtime_error, and nothing
/// is shared or said; a failure of the share sheet (ChannelError) reaches the
/// caller after the toast, the file kept.
QCoro::Task<> saveDocument(QWidget* page, ProviderContainer& container, QString fileName, QByteArray bytes,
                           QString mimeType, QString text = {});

}  // namespace tavo
