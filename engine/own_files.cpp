#include "engine/own_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tavo {

namespace {

/// What SQLite and the one-copy lock keep beside a store, by the end of the name.
const char* const kBesideStore[] = {"", "-wal", "-shm", "-journal", ".lock"};

#ifdef _WIN32
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

/// `path` made absolute and clean, its folder's links resolved when the folder exists.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return QDir::cleanPath(info.absoluteFilePath());
    return QDir(folder).filePath(info.fileName());
}

struct OwnFiles {
    QMutex mutex;
    QStringList stores;  ///< absolute and clean
};

OwnFiles& ownFiles() {
    static OwnFiles list;
    return list;
}

QString absoluteClean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

void keepOwnFiles(const QString& storePath) {
    if (storePath.isEmpty()) return;
    const QString store = absoluteClean(storePath);
    QMutexLocker lock(&ownFiles().mutex);
    if (!ownFiles().stores.contains(store)) ownFiles().stores.append(store);
}

void forgetOwnFiles(const QString& storePath) {
    QMutexLocker lock(&ownFiles().mutex);
    ownFiles().stores.removeAll(absoluteClean(storePath));
}

bool isOwnFile(const QString& path) {
    if (path.isEmpty()) return false;
    QStringList stores;
    {
        QMutexLocker lock(&ownFiles().mutex);
        stores = ownFiles().stores;
    }
    if (stores.isEmpty()) return false;
    // By folder and name: also a name typed for a file that does not exist yet.
    const QString resolved = resolvedPath(path);
    for (const QString& store : stores) {
        const QString ownResolved = resolvedPath(store);
        for (const char* suffix : kBesideStore) {
            if (resolved.compare(ownResolved + QLatin1String(suffix), kPathCase) == 0) return true;
        }
    }
    // By identity: a link to one of them, or the same file under another name.
#ifdef _WIN32
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    for (const QString& store : stores) {
        for (const char* suffix : kBesideStore) {
            const QString own = QFileInfo(store + QLatin1String(suffix)).canonicalFilePath();
            if (!own.isEmpty() && canonical.compare(own, kPathCase) == 0) return true;
        }
    }
#else
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
    for (const QString& store : stores) {
        for (const char* suffix : kBesideStore) {
            struct stat own {};
            if (::stat(QFile::encodeName(store + QLatin1String(suffix)).constData(), &own) == 0 &&
                own.st_dev == target.st_dev && own.st_ino == target.st_ino)
                return true;
        }
    }
#endif
    return false;
}

}  // namespace tavo
