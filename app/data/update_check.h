// The update check: the backend's public "downloads/version.json" names the
// newest published version; isNewer compares a version with this build's.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tavo {

/// True when `version` ("1.2.0", "2", "1.1.4+7") names a later version than
/// `current` (the build's by default). Pieces compare as numbers, a piece that
/// is not a whole number counts as 0, only the first three count, and a "+"
/// build suffix is ignored.
bool isNewer(const QString& version, const QString& current = QString());

/// The newer version published at baseUrl's public storage, or none: not newer,
/// no manifest, a manifest without a text "version", or any failure (8 s deadline).
QCoro::Task<std::optional<QString>> checkForUpdate(QString baseUrl);

}  // namespace tavo
