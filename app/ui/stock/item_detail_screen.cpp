/*
 * The screen for one stock item. A provider family keyed by product id collects the item and its
 * related figures from several repos into one ItemDetail, and the screen rebuilds its page only
 * when that value changes. build lays out cards for stock, prices, restock advice, sizes and
 * colours, serials, movements and price history, each shown according to the user's permissions.
 * The actions open bottom sheets (adjust, change prices, price here) or confirmations (mend,
 * delete). Each one that writes sends the result to the items repo asynchronously and then bumps
 * tickProvider, which the provider watches, so the detail loads again and refresh redraws the
 * page.
 */
#include "ui/stock/item_detail_screen.h"

#include "domain/bounds.h"
#include "domain/money.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_texts.h"
#include "ui/stock/stock_widgets.h"
#include "ui/stock/unit_picker.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

/// A typed price of the base unit, read again for every unit priced from it
/// (its size times the price; a unit with its own price stands apart): too
/// large when one of them passes a price's bound, so the field refuses it.
FieldValue withUnits(const FieldValue& v, const ItemView& item, bool cost) {
    // A blank or invalid reading is returned unchanged. Only an actual value is checked against
    // every unit price that would be derived from it.
    if (!v.isValue()) return v;
    for (const UnitDef& u : item.allUnits()) {
        // The check depends on which field is being read: a unit with its own cost price (for the
        // cost field) or its own sell price (for the sell field) does not follow the typed price,
        // so it cannot push it past the bound.
        if (cost ? u.costPriceKobo.has_value() : u.sellPriceKobo.has_value()) continue;
        // Example: a unit of factorMilli 12000 (size 12) with a typed 50000 gives 50000 * 12000 /
        // 1000 = 600000, which is then tested against Bound::price. The product is taken in 128
        // bits so the multiplication cannot overflow before the bound test.
        if (!withinBound(Bound::price, wide::divRound(wide::i128(v.checked()) * u.factorMilli, 1000)))
            return FieldValue::tooLarge();
    }
    return v;
}

}  // namespace

using stock_ui::label;

// Each product id gets its own entry. Because it watches tickProvider, every bump made after a
// write fetches the whole detail again.
const Family<FutureProvider<std::optional<ItemDetail>>, QString> itemDetailProvider{
    "itemDetail", [](Ref& ref, const QString& id) -> QFuture<std::optional<ItemDetail>> {
        ref.watch(tickProvider);
        const std::shared_ptr<ItemsRepo> items = ref.watch(itemsRepoProvider);
        const std::shared_ptr<ReportRepo> report = ref.watch(reportRepoProvider);
        const std::shared_ptr<SetupRepo> setup = ref.watch(setupRepoProvider);
        const std::shared_ptr<Ctx> ctx = ref.watch(ctxProvider);
        // The worker answers in the order asked: when the last is done, all are.
        QFuture<std::optional<ItemView>> item = items->item(id);
        QFuture<std::int64_t> sold = report->soldInLast(id);
        QFuture<QHash<QString, std::int64_t>> byVariant = items->stockByVariant(id, ctx->locationId);
        QFuture<std::vector<SerialItem>> serials = items->serialsInStock(id);
        QFuture<std::int64_t> moved = items->movedStock(id);
        QFuture<std::vector<PriceRow>> prices = items->priceHistory(id);
        QFuture<std::vector<StockMovement>> movements = items->movements(id);
        QFuture<std::vector<Location>> locations = setup->locations();
        // Only the locations future is awaited. The others are read with takeResult or result
        // afterwards, which relies on the ordering rule stated above.
        return mapWhenDone(ref.container().context(), locations, [=](std::vector<Location>&& done) mutable {
            std::optional<ItemView> view = item.takeResult();
            // A missing item gives an empty optional, which refresh shows as "item not found". The
            // other fetched results are left untaken in that case.
            if (!view) return std::optional<ItemDetail>();
            ItemDetail d;
            d.item = std::move(*view);
            // The restock unit defaults to the base unit. It is replaced only when the product's
            // buy unit matches a unit's name exactly, so any non-exact unit that unitNamed hands
            // back is ignored.
            d.restockUnit = d.item.baseUnit();
            if (d.item.product.buyUnit) {
                // unitNamed points into the list it is given: keep the list alive.
                const auto units = d.item.allUnits();
                if (const UnitDef* u = unitNamed(units, *d.item.product.buyUnit);
                    u && u->unit == *d.item.product.buyUnit)
                    d.restockUnit = *u;
            }
            d.stockByVariant = byVariant.takeResult();
            d.serialsInStock = serials.takeResult();
            // movedMilli is filled only for serial items. For any other item it stays empty, and
            // build uses that to keep the serials-apart banner hidden.
            if (d.item.type() == MeasureType::serial) d.movedMilli = moved.result();
            d.priceHistory = prices.takeResult();
            d.movements = movements.takeResult();
            d.advice =
                restockAdvice(std::max<std::int64_t>(d.restockUnit.factorMilli, 1), sold.result(), d.item.stockMilli);
            // Only the number of locations is kept. build offers "set price here" only when there
            // are two or more.
            d.locations = static_cast<int>(done.size());
            return std::optional<ItemDetail>(std::move(d));
        });
    }};

// Local date and time, with day and month not zero-padded and a 24-hour clock, e.g. "5/3/2025
// 14:07".
QString dateTimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy HH:mm"));
}

// The first refresh runs during construction, so the page opens on a spinner, an error, or the
// detail.
ItemDetailScreen::ItemDetailScreen(ProviderContainer& state, QString productId, QWidget* parent)
    : BarPage(state, parent), _id(std::move(productId)) {
    setObjectName(QStringLiteral("itemDetail"));
    refresh();
}

void ItemDetailScreen::retranslate() {
    // Texts are set when the page is built again with the new language.
    _hasShown = false;
    refresh();
}

void ItemDetailScreen::refresh() {
    // While no value is present, only the first load shows a spinner or an error. Once a page has
    // been shown, a reload that is in progress or has failed leaves that page in place.
    const AsyncValue<std::optional<ItemDetail>>& value = watch(itemDetailProvider(_id));
    const Tr& tr = t();
    if (!value.hasValue()) {
        if (_hasShown) return;
        bar()->setTitle(QString());
        if (value.hasError()) {
            setContent(new EmptyState(tr("load_failed")));
        } else {
            auto* box = new QWidget;
            auto* l = new QVBoxLayout(box);
            l->addStretch(1);
            l->addWidget(new BusySpinner(40, box), 0, Qt::AlignCenter);
            l->addStretch(1);
            setContent(box);
        }
        return;
    }
    // An equal value is not redrawn, so the page stays as it is. _hasShown separates the first
    // arrival of an empty optional from an equal one that is already shown.
    if (_hasShown && _shown == value.value()) return;
    _hasShown = true;
    _shown = value.value();
    if (!_shown) {
        bar()->setTitle(tr("items"));
        // A delete button left over from an earlier page is hidden when the item is gone, for
        // example after deleting it.
        if (_delete) _delete->hide();
        auto* empty = new EmptyState(tr("item_not_found"));
        empty->setObjectName(QStringLiteral("notFound"));
        setContent(empty);
        return;
    }
    bar()->setTitle(_shown->item.product.name);
    // The delete action is created once and reused on every refresh. Its tooltip is set again each
    // time, so it follows a change of language.
    if (read(canProvider(Permission::deleteRecords))) {
        if (!_delete) {
            _delete = bar()->addAction(stock_icons::kDelete, QString(), QStringLiteral("deleteItem"));
            connect(_delete, &QAbstractButton::clicked, this, [this] {
                // _shown is read when the button is clicked, so the delete always acts on the
                // latest detail.
                if (_shown) remove(*_shown);
            });
        }
        _delete->setToolTip(tr("delete_item"));
        _delete->show();
    }
    setContent(new PageBody(build(*_shown)));
}

QWidget* ItemDetailScreen::build(const ItemDetail& d) {
    const Tr& tr = t();
    const ItemView& item = d.item;
    const Product& p = item.product;
    const QString perBase = QStringLiteral(" / ") + p.baseUnit;
    const std::vector<UnitDef> units = item.allUnits();
    // The permissions are read once per build. A change of permission shows up on the next
    // rebuild.
    const bool canPrices = read(canProvider(Permission::changePrices));
    const bool seeProfit = read(canProvider(Permission::seeProfit));
    const bool canAdjust = read(canProvider(Permission::adjustStock));

    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);

    // Figures past their bounds (written before the store refused them) show
    // as needing a fix, and the page offers to mend them.
    const QString fixText = tr("needs_fix");
    // Renders kobo as money, or as the fix text when the figure is past its bound (the price bound
    // unless another is given).
    const auto money = [&fixText](std::int64_t kobo, Bound bound = Bound::price) {
        return figureText(kobo, fixText, bound);
    };
    if (item.needsFix()) {
        // Mending needs both the adjust and the prices permissions. Without them the banner still
        // shows, but with no action button.
        const bool canMend = canAdjust && canPrices;
        auto* fix = new InfoBanner(tr("item_needs_fix"), BannerKind::problem, canMend ? tr("fix_item") : QString(),
                                   canMend ? std::function<void()>([this] {
                                       if (_shown) guarded(this, [this] { mend(*_shown); });
                                   })
                                           : std::function<void()>(),
                                   body);
        fix->setObjectName(QStringLiteral("needsFixBanner"));
        if (canMend) fix->actionButton()->setObjectName(QStringLiteral("fixItem"));
        v->addWidget(fix);
    }

    // Stock.
    QFrame* stock = stock_ui::card(body);
    QVBoxLayout* sl = stock_ui::cardLayout(stock);
    sl->addWidget(label(tr("in_stock"), 14, 500, theme::kMutedText));
    const bool stockFix = item.stockNeedsFix();
    QLabel* stockText =
        label(stockFix ? fixText : item.stockText(), 30, 900, stockFix ? theme::kError : theme::kDarkText);
    stockText->setObjectName(QStringLiteral("stockText"));
    sl->addWidget(stockText);
    // The per-unit breakdown appears only with two or more units and a readable stock. A unit
    // whose size is below 1 or past the unit-size bound shows the fix text instead of a converted
    // amount.
    if (units.size() >= 2 && !stockFix) {
        for (const UnitDef& u : units) {
            const bool fits = u.factorMilli >= 1 && withinBound(Bound::unitSize, u.factorMilli);
            const QString amount =
                fits ? figureText(fromBaseMilli(item.stockMilli, u.factorMilli), fixText, Bound::movement) : fixText;
            // A held figure is one "Needs a fix", never followed by a unit.
            const QString text = amount == fixText ? u.unit + QStringLiteral(": ") + fixText
                                                   : QStringLiteral("= ") + amount + QLatin1Char(' ') + u.unit;
            QLabel* line = label(text, 15, 400, theme::kMutedText);
            line->setObjectName(QStringLiteral("unitStock"));
            sl->addWidget(line);
        }
    }
    // A low-stock level of 0 or less turns the warning off. A stock exactly at the level already
    // counts as low.
    if (p.lowStockLevel > 0 && item.stockMilli <= p.lowStockLevel) {
        auto* low = new InfoBanner(tr("low_stock_warning"), BannerKind::problem, {}, {}, stock);
        low->setObjectName(QStringLiteral("lowBanner"));
        sl->addWidget(low);
    }
    v->addWidget(stock);

    // Prices.
    QFrame* prices = stock_ui::card(body);
    QVBoxLayout* pl = stock_ui::cardLayout(prices);
    // Adds one key/value row to the prices card. The value label does not wrap and is named for
    // lookup.
    const auto kv = [&](const QString& key, const QString& value, const QString& name, int weight,
                        QRgb color = theme::kDarkText) {
        QLabel* valueLabel = label(value, 16, weight, color);
        valueLabel->setWordWrap(false);
        valueLabel->setObjectName(name);
        pl->addWidget(new KV(key, valueLabel, prices));
    };
    kv(tr("selling_price"), money(p.sellPriceKobo) + perBase, QStringLiteral("sellPrice"), 700);
    for (std::size_t i = 1; i < units.size(); ++i) {  // after the base unit
        const UnitDef& u = units[i];
        // What the till charges for the unit here: its own price, else the price
        // at this shop (or the normal one) times its size; held past a bound.
        kv(tr("selling_price") + QStringLiteral(" (") + u.unit + QLatin1Char(')'), money(unitPriceKobo(item, u)),
           QStringLiteral("unitPrice"), 700);
    }
    // The row for the price at this location shows only when one is set, and it is highlighted in
    // the primary colour.
    if (item.locationPriceKobo)
        kv(tr("price_here"), money(*item.locationPriceKobo) + perBase, QStringLiteral("priceHere"), 700,
           theme::kPrimary);
    // The cost price, and priceCheck's below-cost or too-close warning, show only to users allowed
    // to see profit.
    if (seeProfit) {
        kv(tr("cost_price"), money(p.costPriceKobo) + perBase, QStringLiteral("costPrice"), 400);
        if (const std::optional<PriceIssue> issue = priceCheck(p.costPriceKobo, p.sellPriceKobo)) {
            auto* warn = new InfoBanner(
                tr(*issue == PriceIssue::belowCost ? trKey("price_below_cost") : trKey("price_too_close")),
                BannerKind::warning, {}, {}, prices);
            warn->setObjectName(QStringLiteral("priceWarning"));
            pl->addWidget(warn);
        }
    }
    if (canPrices) {
        QHBoxLayout* actions = new QHBoxLayout;
        actions->addStretch(1);
        // Setting a price for this location is offered only when there are two or more locations;
        // with one, the normal price is the only price.
        if (d.locations >= 2) {
            QPushButton* here =
                stock_ui::button(tr("set_price_here"), theme::kText, QStringLiteral("setPriceHere"), prices);
            connect(here, &QPushButton::clicked, this, [this] {
                if (_shown) guarded(this, [this] { priceHere(*_shown); });
            });
            actions->addWidget(here);
        }
        QPushButton* change =
            stock_ui::button(tr("change_prices"), theme::kText, QStringLiteral("changePrices"), prices);
        connect(change, &QPushButton::clicked, this, [this] {
            if (_shown) guarded(this, [this] { changePrices(*_shown); });
        });
        actions->addWidget(change);
        pl->addLayout(actions);
    }
    v->addWidget(prices);

    // Restock advice.
    v->addWidget(new SectionTitle(tr("restock_advice"), body));
    QFrame* advice = stock_ui::card(body);
    QVBoxLayout* al = stock_ui::cardLayout(advice);
    const auto row = [&](QVBoxLayout* layout, QWidget* parent, const QString& key, const QString& value,
                         const QString& name, int weight) {
        QLabel* valueLabel = label(value, 16, weight, theme::kDarkText);
        valueLabel->setWordWrap(false);
        valueLabel->setObjectName(name);
        layout->addWidget(new KV(key, valueLabel, parent));
    };
    // The average daily sales use the quantity bound and are shown in the base unit.
    row(al, advice, tr("avg_daily_sales"),
        figureText(d.advice.avgDailyMilli, tr("needs_fix"), Bound::quantity) + QLatin1Char(' ') + p.baseUnit,
        QStringLiteral("avgDaily"), 400);
    // A missing days-left figure shows a dash, and kHeldFigure shows the fix text. Any other value
    // is the plain number of days.
    row(al, advice, tr("days_of_stock_left"),
        !d.advice.daysLeft                  ? QStringLiteral("—")
        : *d.advice.daysLeft == kHeldFigure ? fixText
                                            : QString::number(*d.advice.daysLeft),
        QStringLiteral("daysLeft"), 400);
    // The order is counted in the restock unit picked by the provider. kHeldFigure shows the fix
    // text, and 0 shows "nothing needed".
    row(al, advice, tr("suggested_order"),
        d.advice.orderUnits == kHeldFigure ? fixText
        : d.advice.orderUnits != 0 ? QString::number(d.advice.orderUnits) + QLatin1Char(' ') + d.restockUnit.unit
                                   : tr("nothing_needed"),
        QStringLiteral("suggestedOrder"), 800);
    v->addWidget(advice);

    // Sizes and colours.
    if (!item.variants.empty()) {
        v->addWidget(new SectionTitle(tr("sizes_colours"), body));
        QFrame* c = stock_ui::card(body);
        QVBoxLayout* cl = stock_ui::cardLayout(c);
        // Each variant is labelled by its size and colour, skipping whichever is empty. A variant
        // with no entry in stockByVariant shows 0.
        for (const ProductVariant& variant : item.variants) {
            QStringList parts;
            if (!variant.size.isEmpty()) parts << variant.size;
            if (!variant.colour.isEmpty()) parts << variant.colour;
            row(cl, c, parts.join(QStringLiteral(" · ")),
                figureText(d.stockByVariant.value(variant.id, 0), tr("needs_fix"), Bound::movement),
                QStringLiteral("variantStock"), 800);
        }
        v->addWidget(c);
    }

    // Serials in stock.
    if (!d.serialsInStock.empty()) {
        v->addWidget(new SectionTitle(tr("serials_in_stock"), body));
        QFrame* c = stock_ui::card(body);
        QVBoxLayout* cl = stock_ui::cardLayout(c);
        for (const SerialItem& s : d.serialsInStock)
            row(cl, c, s.serial, tr(serialStatusKey(s.status)), QStringLiteral("serialRow"), 400);
        v->addWidget(c);
    }

    // The movements of an item sold by serial that do not add up to its units
    // for sale (a return taken on two devices) are set to them.
    if (canAdjust && d.movedMilli && *d.movedMilli != item.stockMilli) {
        auto* apart = new InfoBanner(
            tr("serial_stock_apart", {{QStringLiteral("qty"), figureText(*d.movedMilli, fixText, Bound::movement) +
                                                                  QLatin1Char(' ') + p.baseUnit},
                                      {QStringLiteral("units"), figureText(item.stockMilli, fixText, Bound::movement) +
                                                                    QLatin1Char(' ') + p.baseUnit}}),
            BannerKind::warning, tr("match_stock_to_serials"),
            [this] {
                if (_shown) guarded(this, [this] { matchToSerials(*_shown); });
            },
            body);
        apart->setObjectName(QStringLiteral("serialsApartBanner"));
        if (QPushButton* button = apart->actionButton()) button->setObjectName(QStringLiteral("matchStockToSerials"));
        v->addWidget(apart);
    }

    // Adjusting by quantity moves no serial unit, so serial items are counted by serial instead.
    if (canAdjust && item.type() != MeasureType::serial) {
        QPushButton* adjustButton =
            stock_ui::button(tr("adjust_stock"), theme::kOutlined, QStringLiteral("adjustStock"), body);
        connect(adjustButton, &QPushButton::clicked, this, [this] {
            if (_shown) guarded(this, [this] { adjust(*_shown); });
        });
        v->addWidget(adjustButton);
    }

    // Movements.
    v->addWidget(new SectionTitle(tr("history"), body));
    QFrame* history = stock_ui::card(body);
    history->setObjectName(QStringLiteral("historyCard"));
    QVBoxLayout* hl = stock_ui::cardLayout(history);
    // Each movement shows its translated type, its date and any reason on the left, and the signed
    // quantity on the right.
    for (const StockMovement& m : d.movements) {
        auto* line = new QWidget(history);
        line->setObjectName(QStringLiteral("movement"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(label(tr(movementKey(m.type)), 16, 600, theme::kDarkText));
        QString sub = dateTimeText(m.createdAt);
        // A typed reason shows as typed; "trade-in", the one the program writes
        // itself, in the user's language.
        if (m.reason && !m.reason->isEmpty())
            sub += QStringLiteral(" · ") + (*m.reason == QLatin1String("trade-in") ? tr("unit_trade_in") : *m.reason);
        text->addWidget(label(sub, 13, 400, theme::kMutedText));
        h->addLayout(text, 1);
        // A quantity of at least 1 milli gets a "+" sign. A negative quantity, or one past the
        // movement bound, is drawn in the error colour, and a quantity past the bound shows only
        // the fix text.
        const bool moveFits = withinBound(Bound::movement, m.qtyMilli);
        QLabel* qty =
            label(!moveFits ? fixText
                            : (m.qtyMilli >= 1 ? QStringLiteral("+") : QString()) +
                                  figureText(m.qtyMilli, fixText, Bound::movement) + QLatin1Char(' ') + p.baseUnit,
                  16, 700, m.qtyMilli < 0 || !moveFits ? theme::kError : theme::kSuccess);
        qty->setWordWrap(false);
        qty->setObjectName(QStringLiteral("movementQty"));
        h->addWidget(qty);
        hl->addWidget(line);
    }
    v->addWidget(history);

    // Price history.
    if (seeProfit && d.priceHistory.size() >= 2) {
        v->addWidget(new SectionTitle(tr("price_history"), body));
        QFrame* c = stock_ui::card(body);
        c->setObjectName(QStringLiteral("priceHistory"));
        QVBoxLayout* cl = stock_ui::cardLayout(c);
        for (const PriceRow& r : d.priceHistory)
            row(cl, c, dateTimeText(r.createdAt),
                tr("cost_short") + QLatin1Char(' ') + money(r.costPriceKobo) + QStringLiteral(" · ") +
                    tr("sell_short") + QLatin1Char(' ') + money(r.sellPriceKobo),
                QStringLiteral("priceRow"), 400);
        v->addWidget(c);
    }
    v->addStretch(1);
    return body;
}

// The adjust sheet answers with [signed quantity, trimmed reason]. The follow-up writes that
// adjustment and bumps the tick so the detail reloads.
void ItemDetailScreen::adjust(const ItemDetail& d) {
    const Tr& tr = t();
    QVBoxLayout* l = nullptr;
    QWidget* content = sheetContent(QStringLiteral("adjustSheet"), tr("adjust_stock"), &l);
    auto* seg = new QHBoxLayout;
    QPushButton* remove = stock_ui::button(tr("remove"), theme::kChip, QStringLiteral("adjRemove"), content);
    QPushButton* add = stock_ui::button(tr("add"), theme::kChip, QStringLiteral("adjAdd"), content);
    // The two checkable, auto-exclusive buttons act as one toggle. Remove is checked at the start,
    // so removing stock is the default.
    for (QPushButton* b : {remove, add}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        seg->addWidget(b);
    }
    seg->addStretch(1);
    remove->setChecked(true);
    l->addLayout(seg);
    auto* qty = new QtyField(tr("quantity"), d.item.product.baseUnit, content);
    qty->setObjectName(QStringLiteral("adjQty"));
    auto* reason = new TextField(tr("reason_damaged"), content);
    reason->setObjectName(QStringLiteral("adjReason"));
    l->addWidget(qty);
    l->addWidget(reason);
    QHBoxLayout* buttons = stock_ui::buttonRow(l);
    QPushButton* cancel = stock_ui::button(tr("cancel"), theme::kText, QStringLiteral("adjCancel"), content);
    QPushButton* save = stock_ui::button(tr("save"), theme::kFilled, QStringLiteral("adjSave"), content);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    // Any error on the quantity clears as soon as it is edited, so a stale message never stays on
    // corrected input.
    connect(qty->lineEdit(), &QLineEdit::textChanged, qty, [qty] { qty->setError({}); });
    connect(cancel, &QPushButton::clicked, content, [content] { BottomSheet::of(content)->answer(); });
    const auto submit = [this, content, qty, reason, add] {
        guarded(this, [&] {
            const FieldValue q = qty->reading();
            // An unreadable quantity gets a field message. The sheet stays open with no answer.
            if (q.isInvalid()) {
                qty->setError(fieldProblem(t(), q, t()("quantity"), false));
                return;
            }
            if (!q.isValue() || q.checked() <= 0) {
                // A blank or nought adjusts nothing: no movement of 0 is stored.
                qty->setError(t()("need_quantity", {TrArg(QStringLiteral("what"), t()("quantity"))}));
                return;
            }
            // The quantity's sign comes from the toggle: add keeps it positive, remove negates it.
            BottomSheet::of(content)->answer(QVariantList{
                QVariant::fromValue(add->isChecked() ? q.checked() : -q.checked()), reason->text().trimmed()});
        });
    };
    connect(save, &QPushButton::clicked, content, submit);
    connect(qty->lineEdit(), &QLineEdit::returnPressed, content, submit);
    connect(reason->lineEdit(), &QLineEdit::returnPressed, content, submit);
    // A sheet closed with no answer (Cancel, or dismissed) does nothing.
    BottomSheet::open(this, content).then(this, [this, id = d.item.product.id](const BottomSheet::Answer& a) {
        if (!a) return;
        const QVariantList v = a->toList();
        const std::int64_t signedQty = v[0].toLongLong();
        // An empty reason is saved as the translated "adjusted".
        const QString reasonText = v[1].toString().isEmpty() ? t()("adjusted") : v[1].toString();
        guardedAsync(this, [this, id, signedQty, reasonText]() -> QCoro::Task<> {
            // The container is taken before the await, and only it is used afterwards, so the page
            // is not asked for anything once the coroutine resumes.
            ProviderContainer& c = container();
            co_await read(itemsRepoProvider)->adjust(id, signedQty, reasonText);
            c.notifier(tickProvider).bump();
        });
    });
    // This is set once the fields hold their starting text, so only later edits count as work that
    // closing the sheet would lose.
    BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
    qty->lineEdit()->setFocus();
}

void ItemDetailScreen::matchToSerials(const ItemDetail& d) {
    // The reason text is translated now and captured, so the movement is written with the current
    // language's wording.
    guardedAsync(this, [this, id = d.item.product.id, reason = t()("stock_matched_to_serials")]() -> QCoro::Task<> {
        ProviderContainer& c = container();
        co_await read(itemsRepoProvider)->matchStockToSerials(id, reason);
        c.notifier(tickProvider).bump();
    });
}

void ItemDetailScreen::changePrices(const ItemDetail& d) {
    const Tr& tr = t();
    const QString per = QStringLiteral(" / ") + d.item.product.baseUnit;
    QVBoxLayout* l = nullptr;
    QWidget* content = sheetContent(QStringLiteral("pricesSheet"), tr("change_prices"), &l);
    auto* cost = new MoneyField(tr("cost_price") + per, false, content);
    cost->setObjectName(QStringLiteral("costField"));
    // The fields start on the current prices, so saving unchanged text gives back the same pair
    // and writes nothing.
    cost->setText(fieldText(d.item.product.costPriceKobo, Bound::price));
    auto* sell = new MoneyField(tr("selling_price") + per, false, content);
    sell->setObjectName(QStringLiteral("sellField"));
    sell->setText(fieldText(d.item.product.sellPriceKobo, Bound::price));
    l->addWidget(cost);
    l->addWidget(sell);
    l->addWidget(label(tr("old_prices_kept"), 13, 400, theme::kMutedText, content));
    QHBoxLayout* buttons = stock_ui::buttonRow(l);
    QPushButton* cancel = stock_ui::button(tr("cancel"), theme::kText, QStringLiteral("pricesCancel"), content);
    QPushButton* save = stock_ui::button(tr("save"), theme::kFilled, QStringLiteral("pricesSave"), content);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    for (MoneyField* f : {cost, sell}) connect(f->lineEdit(), &QLineEdit::textChanged, f, [f] { f->setError({}); });
    connect(cancel, &QPushButton::clicked, content, [content] { BottomSheet::of(content)->answer(); });
    const auto submit = [this, content, cost, sell, per, item = d.item] {
        guarded(this, [&] {
            bool ok = true;
            // Both fields are checked before returning, so both errors can show at once. Each is
            // tested against the units whose own price of that kind is unset.
            for (auto [field, key] : {std::pair{cost, "cost_price"}, std::pair{sell, "selling_price"}}) {
                if (const FieldValue v = withUnits(field->reading(), item, field == cost); v.isInvalid()) {
                    field->setError(fieldProblem(t(), v, t()(key) + per, true));
                    ok = false;
                }
            }
            if (!ok) return;
            // checked(0) reads each field's value, with 0 as its fallback.
            BottomSheet::of(content)->answer(QVariantList{QVariant::fromValue(cost->reading().checked(0)),
                                                          QVariant::fromValue(sell->reading().checked(0))});
        });
    };
    connect(save, &QPushButton::clicked, content, submit);
    for (MoneyField* f : {cost, sell}) connect(f->lineEdit(), &QLineEdit::returnPressed, content, submit);
    BottomSheet::open(this, content)
        .then(this, [this, id = d.item.product.id,
                     was = std::pair(d.item.product.costPriceKobo, d.item.product.sellPriceKobo)](
                        const BottomSheet::Answer& a) {
            if (!a) return;
            const QVariantList v = a->toList();
            const std::int64_t costKobo = v[0].toLongLong(), sellKobo = v[1].toLongLong();
            // The prices as they were (a Return on the sheet as it opened): nothing to write.
            if (std::pair(costKobo, sellKobo) == was) return;
            guardedAsync(this, [this, id, costKobo, sellKobo]() -> QCoro::Task<> {
                ProviderContainer& c = container();
                co_await read(itemsRepoProvider)->changePrices(id, costKobo, sellKobo);
                c.notifier(tickProvider).bump();
            });
        });
    BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
    cost->lineEdit()->setFocus();
}

void ItemDetailScreen::priceHere(const ItemDetail& d) {
    const Tr& tr = t();
    const QString per = QStringLiteral(" / ") + d.item.product.baseUnit;
    QVBoxLayout* l = nullptr;
    QWidget* content = sheetContent(QStringLiteral("priceHereSheet"), tr("set_price_here"), &l);
    l->addWidget(label(tr("price_here_hint"), 15, 400, theme::kMutedText, content));
    auto* price = new MoneyField(tr("selling_price") + per, false, content);
    price->setObjectName(QStringLiteral("hereField"));
    if (d.item.locationPriceKobo) price->setText(fieldText(*d.item.locationPriceKobo, Bound::price));
    l->addWidget(price);
    QHBoxLayout* buttons = stock_ui::buttonRow(l);
    QPushButton* normal = stock_ui::button(tr("use_normal_price"), theme::kText, QStringLiteral("useNormal"), content);
    QPushButton* save = stock_ui::button(tr("save"), theme::kFilled, QStringLiteral("hereSave"), content);
    buttons->addWidget(normal);
    buttons->addWidget(save);
    connect(price->lineEdit(), &QLineEdit::textChanged, price, [price] { price->setError({}); });
    // Use normal answers with an invalid QVariant, which still counts as an answer, unlike the
    // empty answer() of Cancel in the other sheets. The follow-up turns it into no price at this
    // location.
    connect(normal, &QPushButton::clicked, content, [content] { BottomSheet::of(content)->answer(QVariant()); });
    const auto submit = [this, content, price, per, item = d.item] {
        guarded(this, [&] {
            const FieldValue v = withUnits(price->reading(), item, false);
            if (v.isInvalid()) {
                price->setError(fieldProblem(t(), v, t()("selling_price") + per, true));
                return;
            }
            // A blank field answers the same way as Use normal and clears the price here. Example:
            // clearing a price of 5000 sends nullopt.
            BottomSheet::of(content)->answer(v.isBlank() ? QVariant() : QVariant::fromValue(v.checked()));
        });
    };
    connect(save, &QPushButton::clicked, content, submit);
    connect(price->lineEdit(), &QLineEdit::returnPressed, content, submit);
    BottomSheet::open(this, content)
        .then(this, [this, id = d.item.product.id, was = d.item.locationPriceKobo](const BottomSheet::Answer& a) {
            if (!a) return;
            // kobo is compared with the price as it was when the sheet opened, so clearing an
            // unset price, or saving the same value, writes nothing.
            const std::optional<std::int64_t> kobo = a->isValid() ? std::optional(a->toLongLong()) : std::nullopt;
            // The price here as it was: nothing to write.
            if (kobo == was) return;
            guardedAsync(this, [this, id, kobo]() -> QCoro::Task<> {
                ProviderContainer& c = container();
                co_await read(itemsRepoProvider)->setLocationPrice(id, kobo);
                c.notifier(tickProvider).bump();
            });
        });
    BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
    price->lineEdit()->setFocus();
}

// Mending asks for confirmation first. The items repo's mendItem then runs, and the tick is bumped
// so the page loads again.
void ItemDetailScreen::mend(const ItemDetail& d) {
    const QString id = d.item.product.id;
    guardedAsync(this, [this, id]() -> QCoro::Task<> {
        QPointer<ItemDetailScreen> self(this);
        ProviderContainer& c = container();
        const Tr& tr = t();
        QFuture<bool> asking = confirm(this, tr("fix_item"), tr("item_needs_fix"), tr("cancel"), tr("fix_item"));
        const bool yes = co_await asking;
        // The page can close while the question is open. The QPointer is checked after the await,
        // and nothing is mended if the page is gone or the answer was no.
        if (!yes || !self) co_return;
        QFuture<int> mending = c.read(itemsRepoProvider)->mendItem(id);
        co_await mending;
        c.notifier(tickProvider).bump();
    });
}

void ItemDetailScreen::remove(const ItemDetail& d) {
    const QString id = d.item.product.id;
    guardedAsync(this, [this, id]() -> QCoro::Task<> {
        QPointer<ItemDetailScreen> self(this);
        ProviderContainer& c = container();
        const Tr& tr = t();
        // Deleting is the losing answer: the question starts on Cancel. The
        // operand is named first: no temporary lives across the suspension.
        QFuture<bool> asked = confirm(this, tr("delete_item"), tr("delete_item_body"), tr("cancel"), tr("delete"));
        const bool yes = co_await asked;
        if (!yes || !self) co_return;
        // The delete is awaited before the tick bump, so the reload sees the item already gone.
        co_await c.read(itemsRepoProvider)->deleteItem(id);
        c.notifier(tickProvider).bump();
        // The page is checked again after the delete, and it is popped only if it still exists and
        // has a navigator.
        if (self)
            if (Navigator* nav = Navigator::of(self)) nav->pop();
    });
}

}  // namespace tavo
