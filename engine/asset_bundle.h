// The application's read-only asset bundle: files addressed by keys such as
// "assets/l10n/en.json", with a list of every key.
#pragma once

#include "engine/engine_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavo {

class TAVO_ENGINE_EXPORT AssetBundle {
public:
    virtual ~AssetBundle();
    /// Every asset key of the bundle, in the bundle's order.
    virtual QStringList list() const = 0;
    /// The bytes of one asset, or none when the bundle has no such asset.
    virtual std::optional<QByteArray> load(const QString& key) const = 0;
};

/// The assets below a folder on disk; keys are paths relative to it with "/"
/// separators, listed in sorted order. Keys that leave the folder are refused.
/// Loaded files are cached.
class TAVO_ENGINE_EXPORT DirAssetBundle : public AssetBundle {
public:
    explicit DirAssetBundle(QString root);
    QStringList list() const override;
    std::optional<QByteArray> load(const QString& key) const override;
    const QString& root() const { return _root; }

private:
    QString _root;
    mutable QHash<QString, QByteArray> _cache;
};

/// Assets held in memory, in the order given (used where no folder exists, and by tests).
class TAVO_ENGINE_EXPORT MemoryAssetBundle : public AssetBundle {
public:
    MemoryAssetBundle() = default;
    explicit MemoryAssetBundle(QList<QPair<QString, QByteArray>> assets) : _assets(std::move(assets)) {}
    void add(const QString& key, const QByteArray& bytes) { _assets.append({key, bytes}); }
    QStringList list() const override;
    std::optional<QByteArray> load(const QString& key) const override;

private:
    QList<QPair<QString, QByteArray>> _assets;
};

}  // namespace tavo
