// The unit picker: prices and sizes of the rows, choosing by click and by
// keys, dismissing, and an item with one unit answering at once.
#include "ui/keys.h"
#include "ui/stock/unit_picker.h"
#include "engine/asset_bundle.h"
#include "l10n/tr.h"

#include "ui/stock/stock_fixture.h"

namespace tavo {
namespace {

using namespace testing_support;

ItemView itemWith(std::int64_t baseKobo, std::vector<UnitConversion> units = {},
                  std::optional<std::int64_t> here = std::nullopt) {
    ItemView v;
    v.product.id = QStringLiteral("p1");
    v.product.name = QStringLiteral("Sugar");
    v.product.baseUnit = QStringLiteral("piece");
    v.product.sellPriceKobo = baseKobo;
    v.units = std::move(units);
    v.locationPriceKobo = here;
    return v;
}

UnitConversion unit(const QString& name, std::int64_t factor, std::optional<std::int64_t> price = std::nullopt) {
    UnitConversion u;
    u.unitName = name;
    u.factorMilli = factor;
    u.sellPriceKobo = price;
    return u;
}

TEST(UnitPicker, RowPricesAndSizes) {
    struct Case {
        std::int64_t base;
        UnitConversion u;
        std::optional<std::int64_t> here;
        QString price;
    };
    const std::vector<Case> cases{
        {15050, unit("carton", 12000), {}, "₦1,806"},
        {1, unit("third", 333), {}, "₦0"},
        {1, unit("half", 500), {}, "₦0.01"},
        {15050, unit("carton", 12000), 20000, "₦2,400"},
        {15050, unit("carton", 12000, 170000), 20000, "₦1,700"},
    };
    for (const Case& c : cases) {
        const ItemView v = itemWith(c.base, {c.u}, c.here);
        const std::vector<UnitDef> all = v.allUnits();
        EXPECT_EQ(figureText(unitPriceKobo(v, all[1]), {}), c.price) << c.u.unitName.toStdString();
    }
    const ItemView v = itemWith(15050, {unit("half bag", 25000)}, 20000);
    EXPECT_EQ(figureText(unitPriceKobo(v, v.allUnits()[0]), {}), "₦200");
    EXPECT_EQ(unitSizeText(v, v.allUnits()[0], {}), QString());
    EXPECT_EQ(unitSizeText(v, v.allUnits()[1], {}), "= 25 piece");
}

TEST(UnitPicker, AHeldSizeOrPriceReadsAsOneNeedsAFixInEveryLanguage) {
    // Every figure of a row goes through the formatter: a size past its bound
    // (or below one thousandth) is the shop's "Needs a fix" alone, never
    // followed by the base unit, and the price it would make is held too.
    StockFixture f;
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    const ItemView v = itemWith(15050, {unit("crate", 12000), unit("big crate", INT64_MAX), unit("nothing", 0),
                                        unit("back", -12000), unit("priced crate", INT64_MAX, 170000)});
    for (const char* code : {"en", "yo", "ha", "ig", "pcm"}) {
        SCOPED_TRACE(code);
        const QString fix = Tr::load(assets, QString::fromLatin1(code))("needs_fix");
        ASSERT_FALSE(fix.isEmpty());
        QFuture<std::optional<UnitDef>> picked = pickUnit(f.nav->root(), v, fix);
        ASSERT_TRUE(f.waitSheet());
        const auto line = [&](int i) {
            // The size line, then the price: every label of the row but its name.
            auto* row = f.sheet()->findChild<ListRow*>(QStringLiteral("unit_%1").arg(i));
            if (!row) return QStringLiteral("(no row)");
            QStringList texts;
            for (QLabel* l : row->findChildren<QLabel*>())
                if (l->text() != row->title() && !l->text().isEmpty()) texts << l->text();
            return texts.join(u'|');
        };
        EXPECT_EQ(line(1), QStringLiteral("= 12 piece|₦1,806"));
        EXPECT_EQ(line(2), fix + u'|' + fix);
        EXPECT_EQ(line(3), fix + u'|' + fix);
        EXPECT_EQ(line(4), fix + u'|' + fix);
        // Its own price stands; the size it is sold by still needs the fix.
        EXPECT_EQ(line(5), fix + QStringLiteral("|₦1,700"));
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(await(picked), std::nullopt);
        ASSERT_TRUE(f.waitSheet(false));
    }
}

TEST(UnitPicker, OneUnitAnswersAtOnceWithoutASheet) {
    StockFixture f;
    QFuture<std::optional<UnitDef>> picked = pickUnit(f.nav.get(), itemWith(500));
    EXPECT_TRUE(picked.isFinished());
    EXPECT_EQ(picked.result()->unit, "piece");
    EXPECT_EQ(f.sheet(), nullptr);
}

TEST(UnitPicker, ClickKeysAndDismiss) {
    StockFixture f;
    const ItemView v = itemWith(15050, {unit("carton", 12000), unit("bag", 50000)});
    QFuture<std::optional<UnitDef>> picked = pickUnit(f.nav->root(), v);
    ASSERT_TRUE(f.waitSheet());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("unit_1")));
    const std::optional<UnitDef> carton = await(picked);
    ASSERT_TRUE(carton);
    EXPECT_EQ(carton->unit, "carton");
    EXPECT_EQ(carton->factorMilli, 12000);

    picked = pickUnit(f.nav->root(), v);
    ASSERT_TRUE(f.waitSheet());
    QAbstractButton* bag = f.sheet()->findChild<QAbstractButton*>(QStringLiteral("unit_2"));
    bag->setFocus();
    tavo::keyClick(bag, Qt::Key_Return);
    EXPECT_EQ(await(picked)->unit, "bag");

    picked = pickUnit(f.nav->root(), v);
    ASSERT_TRUE(f.waitSheet());
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(await(picked), std::nullopt);
}

}  // namespace
}  // namespace tavo
