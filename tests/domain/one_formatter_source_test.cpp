// Money, quantities and percents become text only through the formatter
// (domain/money.*: figureText, fieldText, formatPercent), and typed, pasted or
// imported text becomes a number only through the reader (domain/bounds.*:
// readTypedKobo, readTypedMilli and their siblings). These tests read the
// sources: a file outside the two that calls an old formatter or reader, or
// turns text into a number itself, fails them.
#include "source_rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <map>

namespace tavo::test {
namespace {

TEST(OneFormatter, NoFileOutsideTheFormatterCallsTheOldFunctions) {
    const SourceRule& rule = sourceRule(kOldFormatter);
    // The formatter itself still has them inside, out of reach.
    for (const char* inside : {"formatNaira", "formatQtyMilli"}) {
        EXPECT_TRUE(codeOf(QStringLiteral("app/domain/money.cpp")).contains(QLatin1String(inside) + u'(')) << inside;
        EXPECT_FALSE(codeOf(QStringLiteral("app/domain/money.h")).contains(QLatin1String(inside))) << inside;
    }
    EXPECT_FALSE(codeOf(QStringLiteral("app/domain/money.h")).contains(QStringLiteral("vatRateText")));
    // The tests, benchmarks and tools call the formatter too: the old names are gone from them.
    for (const char* folder : {"tests", "bench", "tools"}) {
        QDirIterator it(kSourceDir + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = QDir(kSourceDir).relativeFilePath(it.next());
            EXPECT_FALSE(rule.pattern.match(codeOf(f)).hasMatch()) << f.toStdString();
        }
    }
}

TEST(OneFormatter, TheStaffPageReadsNoFigureOutOfItsLogText) {
    // The activity list says what the rows of each entry's thing hold; its
    // detail text is never picked apart by a pattern for figures.
    for (const char* file : {"app/ui/money/staff_screen.cpp", "app/ui/money/staff_screen.h"}) {
        const QString code = codeOf(QLatin1String(file));
        EXPECT_FALSE(code.contains(QStringLiteral("captured("))) << file;
        EXPECT_FALSE(code.contains(QStringLiteral(".match("))) << file;
        EXPECT_FALSE(QRegularExpression(QStringLiteral(R"(\breadTyped\w*\s*\()")).match(code).hasMatch()) << file;
        EXPECT_FALSE(QRegularExpression(
                         QStringLiteral(R"(\.detail\s*\.\s*(indexOf|mid|left|split|section|contains|startsWith))"))
                         .match(code)
                         .hasMatch())
            << file;
    }
}

TEST(OneFormatter, ThePriceConflictReadsPriceRowsNotLogText) {
    // Two devices' price changes are told apart by the price rows, which keep
    // the prices set and those replaced; the log's text is never read for them.
    for (const char* file : {"app/data/sync_conflicts.cpp", "app/data/sync_conflicts.h"}) {
        const QString code = codeOf(QLatin1String(file));
        // An arrival met twice is counted from the log's rows, never its text.
        EXPECT_FALSE(code.contains(QStringLiteral("detail"))) << file;
        EXPECT_FALSE(code.contains(QStringLiteral("captured("))) << file;
        EXPECT_FALSE(code.contains(QStringLiteral("QRegularExpression"))) << file;
    }
    EXPECT_TRUE(codeOf(QStringLiteral("app/data/sync_conflicts.cpp")).contains(QStringLiteral("FROM price_history")));
}

// Every rule of the table holds over the whole program; the dialog rule is
// SafeAnswers's, beside its check of each question's safe answer.
TEST(OneReader, NoFileBreaksASourceRule) {
    EXPECT_GT(programFiles().size(), 100);
    for (const SourceRule& rule : sourceRules()) {
        SCOPED_TRACE(rule.what);
        ASSERT_TRUE(rule.pattern.isValid()) << rule.pattern.errorString().toStdString();
        if (QLatin1String(rule.what) == QLatin1String(kDialogByHand)) continue;
        const QStringList found = breaches(rule);
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    }
}

/// The blocks of the plants file: each rule's name to its planted texts
/// (`plant`) or the texts it must pass (`fine`).
struct Plants {
    std::map<QString, QStringList> plant, fine;
};

Plants readPlants() {
    QFile file(kSourceDir + QStringLiteral("/tests/source_rules_plants.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    Plants out;
    QStringList* into = nullptr;
    static const QRegularExpression opener(QStringLiteral(R"(^== (plant|fine): (.+)$)"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (const QRegularExpressionMatch m = opener.match(line); m.hasMatch()) {
            auto& blocks = m.captured(1) == QLatin1String("plant") ? out.plant : out.fine;
            QStringList& texts = blocks[m.captured(2).trimmed()];
            texts << QString();
            into = &texts;
        } else if (into) {
            into->last() += line + u'\n';
        }
    }
    return out;
}

// The rules in use, each on lines planted in a fixture: every planted line is
// found by its rule, as the search over the program would report it, and the
// lines written as fine are not.
TEST(OneReader, EachRuleFindsTheLinesPlantedForIt) {
    const Plants plants = readPlants();
    int planted = 0;
    for (const SourceRule& rule : sourceRules()) {
        SCOPED_TRACE(rule.what);
        const auto mine = plants.plant.find(QLatin1String(rule.what));
        ASSERT_TRUE(mine != plants.plant.end()) << "no line is planted for the rule";
        for (const QString& text : mine->second) {
            ++planted;
            EXPECT_FALSE(matchesIn(rule, QStringLiteral("plant"), withoutComments(text)).isEmpty())
                << text.toStdString();
        }
        if (const auto fine = plants.fine.find(QLatin1String(rule.what)); fine != plants.fine.end())
            for (const QString& text : fine->second)
                EXPECT_EQ(matchesIn(rule, QStringLiteral("fine"), withoutComments(text)), QStringList())
                    << text.toStdString();
    }
    // Every block names a rule of the table.
    for (const auto* blocks : {&plants.plant, &plants.fine})
        for (const auto& [what, texts] : *blocks)
            EXPECT_NO_THROW(sourceRule(what.toLatin1().constData())) << what.toStdString();
    EXPECT_GE(planted, 14);
}

}  // namespace
}  // namespace tavo::test
