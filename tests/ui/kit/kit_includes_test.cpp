// The window's key stream sits under the kit's questions and sheets: they
// include it, it includes none of them back. The kit's sources are read and
// each module's (header and source together) includes of other kit modules
// are listed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

/// Kit module -> the kit modules its header and source include.
std::map<QString, std::set<QString>> kitIncludes() {
  const QDir kit(QStringLiteral(TAVO_SOURCE_DIR "/app/ui/kit"));
  static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s+"ui/kit/(\w+)\.h")"),
                                          QRegularExpression::MultilineOption);
  std::map<QString, std::set<QString>> out;
  for (const QFileInfo& file : kit.entryInfoList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files)) {
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString module = file.completeBaseName();
    auto& into = out[module];
    for (auto it = include.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
      const QString included = it.next().captured(1);
      if (included != module) into.insert(included);
    }
  }
  return out;
}

TEST(KitIncludes, NoKitModuleThatTheKeyStreamIncludesIncludesItBack) {
  const auto includes = kitIncludes();
  ASSERT_TRUE(includes.count(QStringLiteral("key_stream"))) << "app/ui/kit not read";
  for (const QString& stream : {QStringLiteral("key_stream"), QStringLiteral("key_log")}) {
    ASSERT_TRUE(includes.count(stream)) << stream.toStdString();
    for (const QString& module : includes.at(stream)) {
      const auto back = includes.find(module);
      if (back == includes.end()) continue;
      for (const QString& other : {QStringLiteral("key_stream"), QStringLiteral("key_log")})
        EXPECT_FALSE(back->second.count(other))
            << stream.toStdString() << " includes " << module.toStdString() << ", which includes "
            << other.toStdString();
    }
  }
}

}  // namespace
