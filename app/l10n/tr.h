// Translations: every text the application shows is looked up by key in the
// current language, with English beneath it and the key itself as the last
// resort. Texts live in the asset bundle as "assets/l10n/<code>.json", each a
// flat JSON object of key to text; placeholders are names in braces ({n}).
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <memory>

namespace tavo {

class AssetBundle;

/// One placeholder value: a name and its text (numbers in decimal digits).
struct TrArg {
    TrArg(QString name, QString value) : name(std::move(name)), value(std::move(value)) {}
    TrArg(QString name, const char* value) : name(std::move(name)), value(QString::fromUtf8(value)) {}
    TrArg(QString name, std::int64_t value) : name(std::move(name)), value(QString::number(value)) {}
    TrArg(QString name, int value) : name(std::move(name)), value(QString::number(value)) {}
    QString name;
    QString value;
};

/// Marks a translation key named outside a lookup (in a table of keys), so
/// that the check of the translation files sees it. Gives the key unchanged.
constexpr const char* trKey(const char* key) { return key; }

class Tr {
public:
    using Map = QHash<QString, QString>;

    /// English with no texts: every lookup gives the key.
    Tr();
    Tr(QString code, std::shared_ptr<const Map> english, std::shared_ptr<const Map> chosen);

    const QString& code() const { return _code; }

    /// The text of `key` in the chosen language, else in English, else the key;
    /// then each placeholder, in the order given, replaced literally everywhere.
    QString operator()(const QString& key, const QList<TrArg>& args = {}) const;
    QString operator()(const char* key, const QList<TrArg>& args = {}) const {
        return (*this)(QString::fromUtf8(key), args);
    }

    /// Two sets are equal when they are the same language made from the same maps.
    friend bool operator==(const Tr& a, const Tr& b) {
        return a._code == b._code && a._english == b._english && a._chosen == b._chosen;
    }

    /// The set of language `code`, with English loaded beneath it. Missing or
    /// broken files count as empty.
    static Tr load(const AssetBundle& bundle, const QString& code);

    /// The key-to-text map of one language file; empty when the file is missing,
    /// is not a JSON object, or holds any value that is not a string.
    static Map loadMap(const AssetBundle& bundle, const QString& code);

    /// The installed languages, code and display name, English first. English
    /// alone until findLanguages() has run.
    static const QList<QPair<QString, QString>>& languages();

    /// Fills languages() from the bundle's "assets/l10n/*.json" files.
    static void findLanguages(const AssetBundle& bundle);

    /// The display name of a language code; unknown codes show as themselves.
    static QString displayName(const QString& code);

private:
    QString _code;
    std::shared_ptr<const Map> _english;
    std::shared_ptr<const Map> _chosen;
};

}  // namespace tavo
