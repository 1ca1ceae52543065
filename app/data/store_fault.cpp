#include "data/store_fault.h"

#include "data/sql.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace tavo {

namespace {

// SQLite's primary result codes told apart here.
constexpr int kSqliteError = 1;
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADb = 26;

/// Whether a file beside the store that SQLite writes (its -wal or -shm)
/// exists and cannot be written.
bool besideUnwritable(const QString& path) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const QFileInfo beside(path + QLatin1String(suffix));
        if (beside.isFile() && !beside.isWritable()) return true;
    }
    return false;
}

}  // namespace

qint64 freeBytesAt(const QString& path) {
    if (path.isEmpty()) return -1;
    // The file's folder: a folder that is not there is the cause, not its disk.
    const QFileInfo at(path);
    const QString folder = at.absolutePath();
    if (!QFileInfo(folder).isDir()) return -1;
    const QStorageInfo storage(folder);
    // A file system with no size is not a disk (/proc and the like).
    if (!storage.isValid() || storage.bytesTotal() <= 0) return -1;
    return storage.bytesAvailable();
}

StoreFault storeFaultOf(std::exception_ptr error, QString path) {
    int code = -1;
    QString message;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const DbError& e) {
        code = e.code() & 0xFF;
        message = QString::fromUtf8(e.what());
        if (path.isEmpty()) path = e.file();
    } catch (...) {
    }
    const QFileInfo file(path);
    if (!path.isEmpty() && file.exists() && !file.isFile()) return StoreFault::isFolder;
    if (code == kSqliteNotADb) return StoreFault::notStore;
    if (code == kSqliteCorrupt) return StoreFault::damaged;
    if (code == kSqliteFull) return StoreFault::diskFull;
    if (code == kSqliteBusy || code == kSqliteLocked) return StoreFault::busy;
    // What the file system may have caused: SQLite reports a disk that is full
    // as a disk I/O error when it is its -shm file that cannot grow, and a file
    // it cannot make as one it cannot open.
    const bool fileSystem = code == kSqliteIoErr || code == kSqliteCantOpen || code == 0;
    if (fileSystem && !path.isEmpty()) {
        const qint64 free = freeBytesAt(path);
        if (free >= 0 && free < kDiskFullBelowBytes) return StoreFault::diskFull;
    }
    if (code == kSqliteReadOnly || (file.isFile() && !file.isWritable())) return StoreFault::readOnly;
    if (fileSystem && !path.isEmpty() && besideUnwritable(path)) return StoreFault::readOnly;
    if (code == kSqliteCantOpen || code == 0) return StoreFault::folder;
    if (code == kSqliteError &&
        (message.contains(QLatin1String("no such table")) || message.contains(QLatin1String("no such column")))) {
        return StoreFault::damaged;
    }
    return StoreFault::other;
}

}  // namespace tavo
