// The window's key stream sits under the kit's questions and sheets: they
// include it, and nothing it includes, however far, includes it back. The
// kit's sources are read and each module's (header and source together)
// includes of other kit modules are listed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>
#include <vector>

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

/// The kit modules `from` reaches through includes, itself not counted unless a loop comes back.
std::set<QString> reached(const std::map<QString, std::set<QString>>& includes, const QString& from) {
    std::set<QString> seen;
    std::vector<QString> next{from};
    while (!next.empty()) {
        const QString module = next.back();
        next.pop_back();
        const auto it = includes.find(module);
        if (it == includes.end()) continue;
        for (const QString& included : it->second)
            if (seen.insert(included).second) next.push_back(included);
    }
    return seen;
}

TEST(KitIncludes, NoKitModuleThatTheKeyStreamReachesReachesItBack) {
    const auto includes = kitIncludes();
    ASSERT_TRUE(includes.count(QStringLiteral("key_stream"))) << "app/ui/kit not read";
    for (const QString& stream : {QStringLiteral("key_stream"), QStringLiteral("key_log")}) {
        ASSERT_TRUE(includes.count(stream)) << stream.toStdString();
        for (const QString& module : reached(includes, stream)) {
            const std::set<QString> back = reached(includes, module);
            for (const QString& other : {QStringLiteral("key_stream"), QStringLiteral("key_log")})
                EXPECT_FALSE(back.count(other)) << stream.toStdString() << " reaches " << module.toStdString()
                                                << ", which reaches " << other.toStdString() << " back";
        }
    }
}

}  // namespace
