// The page folders include and link only downwards: the shell (app/ui/shell/)
// over the areas (sell, stock, money, reports, intake, account), the areas over
// the kit, the kit over the state. An area may use another area's exported
// functions, but none reaches the shell; the kit reaches no area.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace floors {
namespace {

const QString kSource = QStringLiteral(TAVO_SOURCE_DIR);

QString readText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

/// How high a folder of app/ui/ sits: the shell on top, the state at the bottom.
int floorOf(const QString& folder) {
    if (folder == QLatin1String("shell")) return 3;
    if (folder == QLatin1String("kit")) return 1;
    if (folder == QLatin1String("state")) return 0;
    return 2;  // an area of pages
}

TEST(UiFloors, NoIncludeRunsUpTheFloors) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"ui/([a-z_]+)/)re"),
                                            QRegularExpression::MultilineOption);
    const QDir ui(kSource + QStringLiteral("/app/ui"));
    const QStringList folders = ui.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(folders.contains(QStringLiteral("shell")) && folders.contains(QStringLiteral("kit")) &&
                folders.contains(QStringLiteral("sell")));
    int files = 0;
    for (const QString& folder : folders) {
        QDirIterator it(ui.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            const QString text = readText(path);
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString target = m.next().captured(1);
                if (target == folder) continue;
                const bool up = floorOf(target) > floorOf(folder) ||
                                // the kit and the state know no area at all
                                (floorOf(folder) < 2 && floorOf(target) == 2);
                EXPECT_FALSE(up) << ui.relativeFilePath(path).toStdString() << " includes ui/" << target.toStdString()
                                 << "/";
            }
        }
    }
    EXPECT_GT(files, 50);
}

/// The libraries that a CMake call links to `target` (its LIBS, or every
/// argument of target_link_libraries but the target).
struct Link {
    QString target;
    QStringList libs;
};

QList<Link> linksIn(const QString& text) {
    QList<Link> links;
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(target_link_libraries|tavo_library|tavo_ui_area)\s*\(([^)]*)\))re"));
    static const QRegularExpression comment(QStringLiteral("#[^\n]*"));
    static const QRegularExpression space(QStringLiteral(R"(\s+)"));
    QString code = text;
    code.remove(comment);
    for (auto m = call.globalMatch(code); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        QStringList args = match.captured(2).split(space, Qt::SkipEmptyParts);
        if (args.isEmpty()) continue;
        Link link;
        const QString kind = match.captured(1);
        link.target = kind == QLatin1String("tavo_ui_area") ? QStringLiteral("tavo_ui_") + args[0] : args[0];
        if (kind == QLatin1String("target_link_libraries")) {
            link.libs = args.mid(1);
        } else {
            bool inLibs = false;
            for (const QString& arg : args.mid(1)) {
                if (arg == arg.toUpper() && arg.front().isLetter()) {
                    inLibs = arg == QLatin1String("LIBS");
                } else if (inLibs) {
                    link.libs << arg;
                }
            }
        }
        links << link;
    }
    return links;
}

TEST(UiFloors, NoAreaNorTheKitLinksTheShell) {
    // The rule itself, on calls as the CMake files write them.
    const QList<Link> sample = linksIn(
        QStringLiteral("tavo_ui_area(sell\n  SOURCES a.cpp\n  LIBS tavo_ui_stock  # the unit picker\n  TESTS t.cpp)\n"
                       "target_link_libraries(tavo_ui_${area} INTERFACE tavo_ui)\n"));
    ASSERT_EQ(sample.size(), 2);
    EXPECT_EQ(sample[0].target, QStringLiteral("tavo_ui_sell"));
    EXPECT_EQ(sample[0].libs, QStringList{QStringLiteral("tavo_ui_stock")});
    EXPECT_EQ(sample[1].target, QStringLiteral("tavo_ui_${area}"));
    EXPECT_TRUE(sample[1].libs.contains(QStringLiteral("tavo_ui")));

    QStringList files{kSource + QStringLiteral("/CMakeLists.txt"), kSource + QStringLiteral("/cmake/tavo.cmake")};
    const QDir targets(kSource + QStringLiteral("/cmake/targets"));
    for (const QString& name : targets.entryList({QStringLiteral("*.cmake")}, QDir::Files)) {
        files << targets.filePath(name);
    }
    int areaLinks = 0;
    for (const QString& file : files) {
        if (!QFile::exists(file)) continue;
        for (const Link& link : linksIn(readText(file))) {
            // The shell's own library is tavo_ui; every other tavo_ui_* is the base
            // (state and kit) or an area of pages.
            if (!link.target.startsWith(QLatin1String("tavo_ui_"))) continue;
            ++areaLinks;
            EXPECT_FALSE(link.libs.contains(QStringLiteral("tavo_ui")))
                << QDir(kSource).relativeFilePath(file).toStdString() << ": " << link.target.toStdString()
                << " links the shell";
        }
    }
    EXPECT_GT(areaLinks, 5);
}

}  // namespace
}  // namespace floors
