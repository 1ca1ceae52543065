// Handing files and texts to the user through the "tavo/share" channel (the
// system share sheet).
//
// Files are written to the program's private folder under the system's
// temporary folder (shareFolder()), under the name they are shared with; a
// second file of the same name replaces the first.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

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

}  // namespace tavo
