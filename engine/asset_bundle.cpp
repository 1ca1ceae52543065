/*
 * Serves assets from two sources: a folder on disk, whose keys are checked before any file is
 * opened and whose loaded bytes are cached per key, and a list held in memory, searched in order.
 */
#include "engine/asset_bundle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace tavo {

AssetBundle::~AssetBundle() = default;

DirAssetBundle::DirAssetBundle(QString root) : _root(QDir::cleanPath(std::move(root))) {}

QStringList DirAssetBundle::list() const {
    QStringList keys;
    const QDir base(_root);
    // QDir::Hidden lists dot-files too, and relativeFilePath turns each found path into a key
    // relative to the root.
    QDirIterator it(_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) keys.append(base.relativeFilePath(it.next()));
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<QByteArray> DirAssetBundle::load(const QString& key) const {
    // The cache is read before the key checks; only keys that passed them were ever inserted.
    if (auto hit = _cache.constFind(key); hit != _cache.constEnd()) return *hit;
    // A key names a file below the root: no absolute paths, no "..", no empty parts.
    if (key.isEmpty() || QDir::isAbsolutePath(key) || key.contains(QLatin1Char('\\'))) return std::nullopt;
    const QStringList parts = key.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // "a//b" splits into "a", "", "b" and is refused, as is "a/../b".
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return std::nullopt;
    }
    QFile file(QDir(_root).filePath(key));
    // Failures are not cached, so a missing file is tried again on each call.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    _cache.insert(key, bytes);
    return bytes;
}

QStringList MemoryAssetBundle::list() const {
    QStringList keys;
    for (const auto& [key, bytes] : _assets) keys.append(key);
    return keys;
}

std::optional<QByteArray> MemoryAssetBundle::load(const QString& key) const {
    // A linear scan where the first match wins, so a key added twice keeps its first bytes.
    for (const auto& [k, bytes] : _assets) {
        if (k == key) return bytes;
    }
    return std::nullopt;
}

}  // namespace tavo
