// Why the store failed, in terms its owner can act on. SQLite names some
// causes itself (full, read-only, damaged, not a database); others reach us
// as a disk I/O error or a file it cannot open: a disk that filled up while
// SQLite grows its -shm file, a file made unwritable while the program runs.
// Those are read from the store's file and folder when the failure comes.
#pragma once

#include <QString>

#include <exception>

namespace tavo {

enum class StoreFault {
    other,     ///< nothing names a cause: trying again may help
    isFolder,  ///< a folder stands where the store's file should be
    notStore,  ///< the file is not a Tavo store (another program's file, random bytes)
    damaged,   ///< the file is damaged or has parts missing
    diskFull,  ///< the disk that holds the store has no room left
    readOnly,  ///< the store's file (or its -wal or -shm) cannot be written
    folder,    ///< the folder cannot hold the file: missing, or the file cannot be made there
    busy,      ///< another program (another Tavo) holds the file for writing and did not let go in time
};

/// Below this many free bytes the disk counts as full: SQLite's next write
/// (a page of the -wal, a step of the -shm) no longer fits.
inline constexpr qint64 kDiskFullBelowBytes = 1 << 20;

/// The fault behind `error` on the store whose file is `path`; an empty path
/// takes the file that a DbError names.
StoreFault storeFaultOf(std::exception_ptr error, QString path = {});

/// The bytes this user may still write on the disk that holds the folder of
/// `path`; -1 when that folder is not there or is on no disk.
qint64 freeBytesAt(const QString& path);

}  // namespace tavo
