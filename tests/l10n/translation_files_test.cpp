// Every translation file holds exactly English's keys with the same
// placeholders, and every key that the code looks up exists in English. Code
// looks keys up as t("key") or tr("key"); keys named elsewhere (in tables of
// keys) are listed with trKey("key").
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString kSource = QStringLiteral(TAVO_SOURCE_DIR);

QJsonObject readJson(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
    EXPECT_TRUE(doc.isObject()) << path.toStdString();
    return doc.object();
}

QSet<QString> keysOf(const QJsonObject& object) {
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> placeholdersOf(const QString& text) {
    static const QRegularExpression name(QStringLiteral(R"(\{([a-z_][a-z0-9_]*)\})"));
    QSet<QString> names;
    for (auto it = name.globalMatch(text); it.hasNext();) names.insert(it.next().captured(1));
    return names;
}

TEST(TrFiles, EveryLanguageHasExactlyEnglishKeysAndPlaceholders) {
    const QDir folder(kSource + QStringLiteral("/app/assets/l10n"));
    const QJsonObject english = readJson(folder.filePath(QStringLiteral("en.json")));
    ASSERT_FALSE(english.isEmpty());
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const char* code : {"en", "pcm", "yo", "ha", "ig"}) {
        EXPECT_TRUE(files.contains(QString::fromLatin1(code) + ".json")) << code;
    }
    for (const QString& file : files) {
        const QJsonObject language = readJson(folder.filePath(file));
        EXPECT_EQ(keysOf(language), keysOf(english)) << file.toStdString();
        for (auto it = language.begin(); it != language.end(); ++it) {
            ASSERT_TRUE(it.value().isString()) << file.toStdString() << " " << it.key().toStdString();
            EXPECT_FALSE(it.value().toString().trimmed().isEmpty())
                << file.toStdString() << " " << it.key().toStdString();
            EXPECT_EQ(placeholdersOf(it.value().toString()), placeholdersOf(english.value(it.key()).toString()))
                << file.toStdString() << " " << it.key().toStdString();
        }
    }
}

TEST(TrFiles, EveryCountHasItsSingular) {
    // A text that counts things with {n} has a "_one" text for a count of 1
    // ("1 sale", not "1 sales"); texts whose words do not change with the
    // count, or that never count one, are listed here.
    const QSet<QString> sameForOne = {QStringLiteral("finish_count_n"), QStringLiteral("import_progress"),
                                      QStringLiteral("missing_summary"), QStringLiteral("run_of"),
                                      // two live units of one serial at the least
                                      QStringLiteral("conflict_received_twice")};
    const QJsonObject english = readJson(kSource + QStringLiteral("/app/assets/l10n/en.json"));
    for (auto it = english.begin(); it != english.end(); ++it) {
        if (!it.value().toString().contains(QStringLiteral("{n}")) || it.key().endsWith(QStringLiteral("_one")) ||
            sameForOne.contains(it.key()))
            continue;
        EXPECT_TRUE(english.contains(it.key() + QStringLiteral("_one"))) << it.key().toStdString();
    }
}

/// Every source file of the app, by path, with its text.
QList<std::pair<QString, QString>> appSources() {
    QList<std::pair<QString, QString>> sources;
    QDirIterator it(kSource + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        sources.push_back({path, QString::fromUtf8(file.readAll())});
    }
    return sources;
}

TEST(TrFiles, EveryKeyUsedInCodeIsInEnglish) {
    const QJsonObject english = readJson(kSource + QStringLiteral("/app/assets/l10n/en.json"));
    static const QRegularExpression use(QStringLiteral(R"(\b(?:t\(\)|tr|t|trKey)\(\s*"([a-z][a-z0-9_]*)\")"));
    int uses = 0;
    for (const auto& [path, code] : appSources()) {
        for (auto match = use.globalMatch(code); match.hasNext();) {
            const QString key = match.next().captured(1);
            ++uses;
            EXPECT_TRUE(english.contains(key)) << key.toStdString() << " used in " << path.toStdString();
        }
    }
    EXPECT_GT(uses, 0);
}

/// The first argument of every t(...), tr(...) and t()(...) call in `code`,
/// as written (up to the first comma or parenthesis at its own depth).
QStringList firstArguments(const QString& code) {
    static const QRegularExpression call(QStringLiteral(R"(\b(?:t\(\)|tr|t)\()"));
    QStringList out;
    for (auto match = call.globalMatch(code); match.hasNext();) {
        const auto m = match.next();
        int depth = 0;
        bool inString = false;
        int i = m.capturedEnd();
        for (; i < code.size(); ++i) {
            const QChar c = code.at(i);
            if (inString) {
                if (c == u'\\') ++i;
                else if (c == u'"') inString = false;
                continue;
            }
            if (c == u'"') inString = true;
            else if (c == u'(' || c == u'[' || c == u'{') ++depth;
            else if (c == u')' || c == u']' || c == u'}') {
                if (depth == 0) break;
                --depth;
            } else if (c == u',' && depth == 0) break;
        }
        out << code.mid(m.capturedEnd(), i - m.capturedEnd());
    }
    return out;
}

TEST(TrFiles, EveryKeyChosenAtRunTimeFromALiteralListIsInEnglish) {
    // Keys picked while the program runs from literals the code lists: a
    // ternary inside the lookup (tr(a ? "x" : "y")), a variable or a table of
    // const char* given to a lookup, and the returns of a function that names a
    // key (rangeKey, causeKey ...).
    const QJsonObject english = readJson(kSource + QStringLiteral("/app/assets/l10n/en.json"));
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9_]*)")re"));
    static const QRegularExpression plainTable(
        QStringLiteral(R"(const\s+char\s*\*\s*(?:const\s+)?(\w+)\s*(?:\[\s*\w*\s*\])?\s*=\s*([^;]*);)"));
    static const QRegularExpression keyFunction(QStringLiteral(R"(const\s+char\s*\*\s*(\w*Key)\s*\([^)]*\)\s*\{)"));
    static const QRegularExpression identifier(QStringLiteral(R"(\b[A-Za-z_]\w*\b)"));
    int checked = 0;
    const auto check = [&](const QString& text, const QString& path) {
        // A prefix ("exp_" + word) is no key, and neither is a literal handed to
        // another call inside the lookup (chip->property("key")).
        static const QRegularExpression callBefore(QStringLiteral(R"((\w*)\s*\(\s*$)"));
        static const QStringList textMakers{QString(),
                                            QStringLiteral("QStringLiteral"),
                                            QStringLiteral("QLatin1String"),
                                            QStringLiteral("fromLatin1"),
                                            QStringLiteral("fromUtf8"),
                                            QStringLiteral("trKey"),
                                            QStringLiteral("QString")};
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const auto found = m.next();
            const QString key = found.captured(1);
            if (key.endsWith(u'_')) continue;
            const auto inCall = callBefore.match(text.left(found.capturedStart()));
            if (inCall.hasMatch() && !textMakers.contains(inCall.captured(1))) continue;
            ++checked;
            EXPECT_TRUE(english.contains(key)) << key.toStdString() << " chosen in " << path.toStdString();
        }
    };
    for (const auto& [path, code] : appSources()) {
        const QStringList arguments = firstArguments(code);
        QSet<QString> namesLookedUp;
        for (const QString& argument : arguments) {
            check(argument, path);
            for (auto m = identifier.globalMatch(argument); m.hasNext();) namesLookedUp.insert(m.next().captured(0));
        }
        for (auto m = plainTable.globalMatch(code); m.hasNext();) {
            const auto table = m.next();
            if (namesLookedUp.contains(table.captured(1))) check(table.captured(2), path);
        }
        for (auto m = keyFunction.globalMatch(code); m.hasNext();) {
            const auto function = m.next();
            int depth = 1;
            int i = function.capturedEnd();
            for (; i < code.size() && depth > 0; ++i) {
                if (code.at(i) == u'{') ++depth;
                else if (code.at(i) == u'}') --depth;
            }
            static const QRegularExpression returned(QStringLiteral(R"(return\s+([^;]*);)"));
            const QString body = code.mid(function.capturedEnd(), i - function.capturedEnd());
            for (auto r = returned.globalMatch(body); r.hasNext();) check(r.next().captured(1), path);
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
