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
      EXPECT_FALSE(it.value().toString().trimmed().isEmpty()) << file.toStdString() << " " << it.key().toStdString();
      EXPECT_EQ(placeholdersOf(it.value().toString()), placeholdersOf(english.value(it.key()).toString()))
          << file.toStdString() << " " << it.key().toStdString();
    }
  }
}

TEST(TrFiles, EveryCountHasItsSingular) {
  // A text that counts things with {n} has a "_one" text for a count of 1
  // ("1 sale", not "1 sales"); texts whose words do not change with the
  // count are listed here.
  const QSet<QString> sameForOne = {QStringLiteral("finish_count_n"), QStringLiteral("import_progress"),
                                    QStringLiteral("missing_summary")};
  const QJsonObject english = readJson(kSource + QStringLiteral("/app/assets/l10n/en.json"));
  for (auto it = english.begin(); it != english.end(); ++it) {
    if (!it.value().toString().contains(QStringLiteral("{n}")) || it.key().endsWith(QStringLiteral("_one")) ||
        sameForOne.contains(it.key()))
      continue;
    EXPECT_TRUE(english.contains(it.key() + QStringLiteral("_one"))) << it.key().toStdString();
  }
}

TEST(TrFiles, EveryKeyUsedInCodeIsInEnglish) {
  const QJsonObject english = readJson(kSource + QStringLiteral("/app/assets/l10n/en.json"));
  static const QRegularExpression use(QStringLiteral(R"(\b(?:t\(\)|tr|t|trKey)\(\s*"([a-z][a-z0-9_]*)\")"));
  int uses = 0;
  QDirIterator it(kSource + QStringLiteral("/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString code = QString::fromUtf8(file.readAll());
    for (auto match = use.globalMatch(code); match.hasNext();) {
      const QString key = match.next().captured(1);
      ++uses;
      EXPECT_TRUE(english.contains(key)) << key.toStdString() << " used in " << path.toStdString();
    }
  }
  EXPECT_GT(uses, 0);
}

}  // namespace
