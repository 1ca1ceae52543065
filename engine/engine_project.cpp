/*
 * Resolves project paths: absolute ones are only cleaned; relative ones are joined to baseDir,
 * e.g. "data/app.so" under "/opt/x" gives "/opt/x/data/app.so".
 */
#include "engine/engine_project.h"

#include <QDir>

namespace tavo {

EngineProject::EngineProject(const QString& dataFolder) : _dataFolder(dataFolder) {}

QString EngineProject::resolve(const QString& baseDir, const QString& relative) {
    if (QDir::isAbsolutePath(relative)) return QDir::cleanPath(relative);
    return QDir::cleanPath(QDir(baseDir).filePath(relative));
}

}  // namespace tavo
