/*
 * Looks up translated texts and loads each language's key-to-text map from the asset bundle. A Tr
 * holds shared, read-only maps for English and the chosen language. A lookup tries the chosen map,
 * then English, then gives back the key, and each map is first asked for the "_one" key when an
 * argument n is "1". The list that languages() returns is kept per process and stays English alone
 * until findLanguages replaces it.
 */
#include "l10n/tr.h"

#include "engine/asset_bundle.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tavo {

namespace {

const QString kL10nFolder = QStringLiteral("assets/l10n/");
const QString kJson = QStringLiteral(".json");

QList<QPair<QString, QString>>& languageList() {
    // A function-local static exists from its first use, whatever the order of static start-up;
    // findLanguages overwrites it in place.
    static QList<QPair<QString, QString>> list{{QStringLiteral("en"), QStringLiteral("English")}};
    return list;
}

}  // namespace

Tr::Tr() : Tr(QStringLiteral("en"), std::make_shared<Map>(), nullptr) {}

// A null chosen map makes _chosen share the English map; this reads the _english member, which is
// declared and so set before _chosen.
Tr::Tr(QString code, std::shared_ptr<const Map> english, std::shared_ptr<const Map> chosen)
    : _code(std::move(code)), _english(std::move(english)), _chosen(chosen ? std::move(chosen) : _english) {}

QString Tr::operator()(const QString& key, const QList<TrArg>& args) const {
    // A count of one takes the "_one" text of the language showing, when it has
    // one; a language without it keeps its own text rather than English's.
    const bool one = std::any_of(args.begin(), args.end(), [](const TrArg& a) {
        return a.name == QLatin1String("n") && a.value == QLatin1String("1");
    });
    const QString singular = one ? key + QLatin1String("_one") : QString();
    const auto find = [&](const Map& map) -> const QString* {
        if (one) {
            if (auto it = map.constFind(singular); it != map.constEnd()) return &*it;
        }
        if (auto it = map.constFind(key); it != map.constEnd()) return &*it;
        return nullptr;
    };
    QString text;
    if (const QString* chosen = find(*_chosen)) {
        text = *chosen;
    } else if (const QString* english = find(*_english)) {
        text = *english;
    } else {
        text = key;
    }
    // Arguments replace in order, so a value holding a later placeholder is replaced too: "Sold
    // {n}" with n = 3 gives "Sold 3".
    for (const TrArg& arg : args) text.replace(QLatin1Char('{') + arg.name + QLatin1Char('}'), arg.value);
    return text;
}

Tr::Map Tr::loadMap(const AssetBundle& bundle, const QString& code) {
    const auto bytes = bundle.load(kL10nFolder + code + kJson);
    if (!bytes) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    Map map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return {};  // a file is used whole or not at all
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

Tr Tr::load(const AssetBundle& bundle, const QString& code) {
    auto english = std::make_shared<const Map>(loadMap(bundle, QStringLiteral("en")));
    // For English one map serves both roles, so the file is read once.
    if (code == QLatin1String("en")) return Tr(code, english, english);
    return Tr(code, english, std::make_shared<const Map>(loadMap(bundle, code)));
}

const QList<QPair<QString, QString>>& Tr::languages() { return languageList(); }

void Tr::findLanguages(const AssetBundle& bundle) {
    QList<QPair<QString, QString>> found{{QStringLiteral("en"), displayName(QStringLiteral("en"))}};
    for (const QString& path : bundle.list()) {
        if (!path.startsWith(kL10nFolder) || !path.endsWith(kJson)) continue;
        // The text after the last slash, less ".json": "assets/l10n/yo.json" gives "yo". A file
        // named just ".json" gives an empty code and is skipped.
        const QString code = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).chopped(kJson.size());
        if (code.isEmpty() || code == QLatin1String("en")) continue;
        bool seen = false;
        // A code listed twice keeps only its first entry.
        for (const auto& [c, name] : found) seen = seen || c == code;
        if (!seen) found.append({code, displayName(code)});
    }
    languageList() = found;
}

QString Tr::displayName(const QString& code) {
    static const QHash<QString, QString> names{
        {QStringLiteral("en"), QStringLiteral("English")}, {QStringLiteral("pcm"), QStringLiteral("Pidgin")},
        {QStringLiteral("yo"), QStringLiteral("Yorùbá")},  {QStringLiteral("ha"), QStringLiteral("Hausa")},
        {QStringLiteral("ig"), QStringLiteral("Igbo")},
    };
    return names.value(code, code);
}

}  // namespace tavo
