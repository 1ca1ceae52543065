// The files the program keeps to itself: its store and the files SQLite and the
// one-copy lock keep beside it ("-wal", "-shm", "-journal", ".lock").
//
// No part of the program may open one of them by a handle of its own: a POSIX
// lock belongs to the process and goes with any close of the file, so a file
// dialog's preview, an import that reads "tavo.sqlite" or a copy saved over it
// drops the locks the store's connection holds. Another SQLite client then
// takes the store for unused, deletes its -wal and -shm, and what the program
// writes after that is lost. The file dialogs (plugins/file_dialog.h) never
// list these files and refuse them, whatever name is typed.
//
// The engine library is shared by the program, its plugins and the application
// library, so there is one list per process.
#pragma once

#include "engine/engine_export.h"

#include <QString>

namespace tavo {

/// Marks the store at `storePath` and the files kept beside it as the
/// program's own, until forgetOwnFiles(storePath).
TAVO_ENGINE_EXPORT void keepOwnFiles(const QString& storePath);

/// Takes the store at `storePath` off the list.
TAVO_ENGINE_EXPORT void forgetOwnFiles(const QString& storePath);

/// Whether `path` names one of the program's own files: by its folder and name
/// (whether the file exists or not, through any link to the folder), or as an
/// existing file that is one of them under another name (a link to it).
TAVO_ENGINE_EXPORT bool isOwnFile(const QString& path);

}  // namespace tavo
