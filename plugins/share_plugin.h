// Share plugin: a share sheet of the program's own, for systems without one.
// It offers to save a copy of each file, to open it with the system's default
// application, or to copy it (or the text) to the clipboard.
// Channel "tavo/share", methods:
//   "shareFiles" {"paths": [text], "mimeTypes": [text], "text": text, "subject": text}
//   "shareText"  {"text": text, "subject": text}
//   reply "success" when the user took one of the actions, else "dismissed".
#pragma once

#include "engine/engine.h"

#include <QString>
#include <QStringList>

namespace tavo {

inline constexpr char kShareChannel[] = "tavo/share";

void sharePluginRegister(PluginRegistrar* registrar);

/// A path in `folder` for a copy of `fileName` that does not overwrite anything
/// nor takes the name of one of the program's own files (engine/own_files.h):
/// the name itself, else "name (2).ext", "name (3).ext" ...
QString freeCopyPath(const QString& folder, const QString& fileName);

}  // namespace tavo
