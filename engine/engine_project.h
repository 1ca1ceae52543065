// Where the engine finds the application: the asset bundle, the compiled
// application library and the arguments handed to the application's entry.
#pragma once

#include "engine/engine_export.h"

#include <QString>

#include <string>
#include <vector>

namespace tavo {

class TAVO_ENGINE_EXPORT EngineProject {
public:
    /// A project for the data folder `dataFolder`, relative to the program's folder.
    explicit EngineProject(const QString& dataFolder = QStringLiteral("data"));

    /// The asset bundle's root, relative: "<data>/bundle". Asset keys such as
    /// "assets/l10n/en.json" are paths below it.
    QString assetsPath() const { return _dataFolder + QStringLiteral("/bundle"); }
    /// The compiled application library, relative: "<data>/app.so".
    QString appLibraryPath() const { return _dataFolder + QStringLiteral("/app.so"); }

    /// The arguments for the application's entry, UTF-8.
    const std::vector<std::string>& entryArguments() const { return _entryArguments; }
    void setEntryArguments(std::vector<std::string> arguments) { _entryArguments = std::move(arguments); }

    /// `relative` resolved against `baseDir` (the program's folder); absolute paths stay.
    static QString resolve(const QString& baseDir, const QString& relative);

private:
    QString _dataFolder;
    std::vector<std::string> _entryArguments;
};

}  // namespace tavo
