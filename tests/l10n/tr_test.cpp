/*
 * Tests Tr, which loads translations from assets/l10n/<code>.json in an asset bundle and looks
 * keys up. A missing key falls back to English and then to the key itself. Placeholders are filled
 * in, and a count of exactly 1 picks the "_one" text. The last test covers findLanguages, which
 * fills the static list that languages() returns, and displayName.
 */
#include "l10n/tr.h"

#include "engine/asset_bundle.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Each pair becomes a file under the l10n folder, so {"yo", json} is stored as
// "assets/l10n/yo.json".
MemoryAssetBundle bundleOf(QList<QPair<QString, QByteArray>> files) {
    QList<QPair<QString, QByteArray>> assets;
    for (auto& [code, json] : files) assets.append({QStringLiteral("assets/l10n/") + code + ".json", json});
    return MemoryAssetBundle(assets);
}

TEST(TrLookup, FallsBackToEnglishThenToTheKey) {
    const auto bundle = bundleOf({
        {"en", R"({"hello": "Hello", "only_en": "English only", "bye": "Bye"})"},
        {"yo", R"({"hello": "Báwo", "bye": ""})"},
    });
    const Tr yo = Tr::load(bundle, QStringLiteral("yo"));
    EXPECT_EQ(yo.code(), QStringLiteral("yo"));
    EXPECT_EQ(yo("hello"), QStringLiteral("Báwo"));
    // Yoruba has no "only_en", so the English text is returned.
    EXPECT_EQ(yo("only_en"), QStringLiteral("English only"));
    // Neither file has this key, so the key itself comes back unchanged.
    EXPECT_EQ(yo("who_is_using"), QStringLiteral("who_is_using"));
    EXPECT_EQ(yo("bye"), QString());  // an empty translation is still a translation

    const Tr en = Tr::load(bundle, QStringLiteral("en"));
    EXPECT_EQ(en("hello"), QStringLiteral("Hello"));
}

TEST(TrLookup, ABrokenOrMissingFileCountsAsEmpty) {
    const auto bundle = bundleOf({
        {"en", R"({"hello": "Hello", "n": "{n} items"})"},
        {"yo", R"({"hello": "Báwo", "n": 3})"},  // one value is a number
        {"ha", R"(["hello"])"},                  // not an object
        {"ig", R"({"hello": )"},                 // malformed
    });
    // "fr" has no file at all, and the three broken files must behave the same as a missing one.
    for (const char* code : {"yo", "ha", "ig", "fr"}) {
        const Tr tr = Tr::load(bundle, QString::fromLatin1(code));
        EXPECT_EQ(tr("hello"), QStringLiteral("Hello")) << code;
    }
    // One non-string value is enough to refuse the whole Yoruba map, even though its "hello" entry
    // is valid.
    EXPECT_TRUE(Tr::loadMap(bundle, QStringLiteral("yo")).isEmpty());
    // With no files at all, even English lookups return the key.
    EXPECT_EQ(Tr::load(MemoryAssetBundle(), QStringLiteral("en"))("hello"), QStringLiteral("hello"));
}

TEST(TrLookup, ReplacesPlaceholdersLiterallyInTheOrderGiven) {
    const auto bundle = bundleOf({{"en", R"({
      "twice": "{n} and {n}",
      "two": "{item}: {have} left",
      "keep": "waiting {n}",
      "dollar": "pay {amount}"})"}});
    const Tr tr = Tr::load(bundle, QStringLiteral("en"));
    // Every occurrence of a placeholder is replaced, not only the first.
    EXPECT_EQ(tr("twice", {{"n", 3}}), QStringLiteral("3 and 3"));
    EXPECT_EQ(tr("two", {{"item", "Rice"}, {"have", std::int64_t{2}}}), QStringLiteral("Rice: 2 left"));
    EXPECT_EQ(tr("keep"), QStringLiteral("waiting {n}"));
    // An argument whose name is not in the text leaves the placeholder as it was.
    EXPECT_EQ(tr("keep", {{"other", 1}}), QStringLiteral("waiting {n}"));
    // The value goes in literally: "$1" and "\1" are not read as back-references, and the inserted
    // "{x}" is not filled in again.
    EXPECT_EQ(tr("dollar", {{"amount", "$1 \\1 {x}"}}), QStringLiteral("pay $1 \\1 {x}"));
}

TEST(TrLookup, ACountOfOneTakesTheSingularOfTheLanguageShowing) {
    const auto bundle = bundleOf({
        {"en", R"({"n_sales": "{n} sales", "n_sales_one": "{n} sale", "pages": "{n} pages", "pages_one": "{n} page"})"},
        {"ha", R"({"n_sales": "Sayarwa {n}", "n_sales_one": "Sayarwa {n}", "pages": "Shafuka {n}"})"},
    });
    const Tr en = Tr::load(bundle, QStringLiteral("en"));
    const Tr ha = Tr::load(bundle, QStringLiteral("ha"));
    struct Case {
        const Tr& tr;
        const char* key;
        int n;
        const char* want;
    };
    // Only a count of exactly 1 takes the singular, so 0, 11 and 21 use the plain text.
    for (const Case& c :
         {Case{en, "n_sales", 1, "1 sale"}, Case{en, "n_sales", 0, "0 sales"}, Case{en, "n_sales", 11, "11 sales"},
          Case{en, "n_sales", 21, "21 sales"}, Case{ha, "n_sales", 1, "Sayarwa 1"},
          // a language without the singular keeps its own text, not English's singular
          Case{ha, "pages", 1, "Shafuka 1"}}) {
        EXPECT_EQ(c.tr(c.key, {{"n", c.n}}), QString::fromUtf8(c.want)) << c.key << " " << c.n;
    }
    EXPECT_EQ(en("n_sales"), QStringLiteral("{n} sales"));  // no count given
}

TEST(TrLanguages, FindsInstalledLanguagesEnglishFirst) {
    const auto bundle = MemoryAssetBundle(QList<QPair<QString, QByteArray>>{
        {"assets/l10n/yo.json", "{}"},
        {"assets/help/sell.gif", ""},
        {"assets/l10n/fr.json", "{}"},
        {"assets/l10n/en.json", "{}"},
        {"assets/l10n/notes.txt", ""},
        {"assets/l10n/yo.json", "{}"},
    });
    Tr::findLanguages(bundle);
    const QList<QPair<QString, QString>> expected{{"en", "English"}, {"yo", "Yorùbá"}, {"fr", "fr"}};
    // English comes first. A duplicate entry for yo is listed once, files that are not .json are
    // skipped, and a code with no known name ("fr") is shown as the code.
    EXPECT_EQ(Tr::languages(), expected);

    Tr::findLanguages(
        MemoryAssetBundle(QList<QPair<QString, QByteArray>>{{"assets/l10n/pcm.json", "{}"}}));  // no English file
    const QList<QPair<QString, QString>> pidgin{{"en", "English"}, {"pcm", "Pidgin"}};
    // English is listed even when the bundle has no English file.
    EXPECT_EQ(Tr::languages(), pidgin);

    // Display names are known for languages that are not installed in the bundle.
    EXPECT_EQ(Tr::displayName(QStringLiteral("ha")), QStringLiteral("Hausa"));
    EXPECT_EQ(Tr::displayName(QStringLiteral("ig")), QStringLiteral("Igbo"));
}

}  // namespace
}  // namespace tavo
