/*
 * Builds the report page: a spinner until both halves of the figures have loaded, then four tabs
 * (summary with the period chips, missing, restock, slow stock) filled from PeriodData and
 * StockData. refresh() watches the providers, keeps copies of their latest values, and rebuilds
 * either every tab or only the summary according to what changed. The bar's actions (save PDF or
 * CSV, read aloud, send a summary) are coroutines that read those copies after their awaits and
 * first check that the page still exists. The texts those coroutines need come from plain member
 * and helper functions.
 */
#include "ui/reports/report_screen.h"

#include "data/setup_repo.h"
#include "domain/money.h"
#include "domain/report_texts.h"
#include "domain/wide_int.h"
#include "engine/channels.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/guarded.h"
#include "ui/kit/links.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/reports/documents.h"
#include "ui/kit/destinations.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace tavo {

namespace {

constexpr char16_t kPdfIcon = 0xe415;    // picture_as_pdf
constexpr char16_t kSpeakIcon = 0xe050;  // volume_up
constexpr char16_t kSendIcon = 0xe163;   // send

// The channel readAloud sends its stop, language, rate and speak calls to.
const QString kSpeech = QStringLiteral("tavo/text_to_speech");

// The frame is marked by the card property; its QVBoxLayout is what callers reach through
// layout(), and fillSummary casts it back to that type.
QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(16, 12, 16, 12);
    box->setSpacing(8);
    return frame;
}

// The label is made by makeLabel with its size, weight and colour, then given the text.
QLabel* label(const QString& text, int size, int weight, QRgb colour, QWidget* parent) {
    QLabel* l = makeLabel(size, weight, colour, parent);
    l->setText(text);
    return l;
}

/// An amount; `fix` in its place when it is past a total's bound.
QWidget* money(const QString& fix, std::int64_t kobo, int size, int weight, QWidget* parent,
               std::optional<QColor> colour = {}) {
    auto* text = new MoneyText(kobo, size, colour, weight, parent);
    text->setFixText(fix);
    return text;
}

/// The colour of a figure's text: red when it reads `fix`, else `colour`.
QRgb inkOf(const QString& text, const QString& fix, QRgb colour) { return text.contains(fix) ? theme::kError : colour; }

/// A label-value row: the label taking the free width, the value at its end.
QWidget* row(const QString& text, QWidget* value, QWidget* parent) {
    auto* kv = new KV(text, value, parent);
    return kv;
}

/// A row with a bold name (and an optional line under it) and a widget at the right.
QWidget* itemRow(const QString& name, const QString& sub, QWidget* right, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 4, 0, 4);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(label(name, 15, 600, theme::kDarkText, w));
    if (!sub.isEmpty()) left->addWidget(label(sub, 13, 400, theme::kMutedText, w));
    // The name column takes all the stretch, pushing the right widget to the row's end.
    h->addLayout(left, 1);
    // Callers pass widgets made with a null parent; the row adopts them here.
    if (right) {
        right->setParent(w);
        h->addWidget(right, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return w;
}

// Local time, with day and month written without leading zeros.
QString localDate(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy")); }

// True when the last seven days sold at more than 1.5 times the earlier daily rate: prev28*21 <
// sold7*56 is sold7/7 > 1.5 * prev28/28. Example: prev28 = 28000 milli (one a day) and sold7 =
// 10500 gives 588000 on both sides, not faster; 11000 is faster. The widening to 128 bits keeps
// both products from overflowing.
bool sellingFaster(const ItemActivity& a) {
    return a.sold7Milli > 0 && wide::i128(a.prev28Milli) * 21 < wide::i128(a.sold7Milli) * 56;
}

void clear(QVBoxLayout* box) {
    // Widgets are deleted later, so one whose signal is still being handled is not destroyed under
    // it; the layout items themselves go at once.
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

}  // namespace

ReportScreen::ReportScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("reportScreen"));
    // The bar button opens a menu holding both exports; the two actions get their texts in
    // retranslate, found there by their order here.
    _fileMenu = bar()->addAction(kPdfIcon, QString(), QStringLiteral("fileMenu"));
    _menu = new QMenu(this);
    QAction* savePdf = _menu->addAction(QString());
    savePdf->setObjectName(QStringLiteral("savePdf"));
    QAction* exportCsv = _menu->addAction(QString());
    exportCsv->setObjectName(QStringLiteral("exportCsv"));
    connect(_fileMenu, &QAbstractButton::clicked, this,
            [this] { guarded(this, [this] { popUpMenu(_menu, _fileMenu); }); });
    connect(savePdf, &QAction::triggered, this, [this] {
        guardedAsync(
            this, [this] { return shareReport(true); }, {}, _fileMenu);
    });
    connect(exportCsv, &QAction::triggered, this, [this] {
        guardedAsync(
            this, [this] { return shareReport(false); }, {}, _fileMenu);
    });
    _speak = bar()->addAction(kSpeakIcon, QString(), QStringLiteral("readAloud"));
    onClickAsync(_speak, this, [this] { return readAloud(); });
    _whatsApp = bar()->addAction(kSendIcon, QString(), QStringLiteral("sendWhatsapp"));
    onClickAsync(_whatsApp, this, [this] { return sendSummary(); });

    // Stack page 0 is the spinner and page 1 the tabs; refresh switches between them by index.
    _stack = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(_stack);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addWidget(new BusySpinner(40, spinnerPage), 0, Qt::AlignCenter);
    _stack->addWidget(spinnerPage);

    _tabs = new QTabWidget(_stack);
    _tabs->setObjectName(QStringLiteral("reportTabs"));
    _tabs->setDocumentMode(true);
    // The tabs look like every other tabbed page: full width, the chosen one
    // underlined in the brand colour.
    _tabs->tabBar()->setExpanding(true);
    _tabs->tabBar()->setDrawBase(false);
    _tabs->tabBar()->setFont(theme::font(16, 600));
    _tabs->tabBar()->setStyleSheet(theme::tabBarStyleSheet());
    // A tab with no control of its own (Slow stock) leaves the keyboard on its
    // page, where nothing shows it: the chosen tab's label takes it instead.
    connect(_tabs, &QTabWidget::currentChanged, this, [this] {
        guarded(this, [this] {
            QWidget* focus = window()->focusWidget();
            if (focus && focus == _tabs->currentWidget()) _tabs->tabBar()->setFocus(Qt::TabFocusReason);
        });
    });
    // Four tabs, in the order the object names, tab texts and _bodies indices below rely on; only
    // the first has the period chips above its body.
    for (int i = 0; i < 4; ++i) {
        auto* inner = new QWidget;
        auto* outer = new QVBoxLayout(inner);
        outer->setContentsMargins(16, 16, 16, 16);
        outer->setSpacing(12);
        if (i == 0) {
            _chips = new QWidget(inner);
            auto* chips = new QHBoxLayout(_chips);
            chips->setContentsMargins(0, 0, 0, 0);
            // Chips are made in kRanges order, so _chipButtons[i] stands for kRanges[i] in
            // retranslate and refresh.
            for (const Range r : kRanges) {
                QPushButton* chip = makeButton(QString(), theme::kOutlined, _chips);
                chip->setObjectName(QString::fromLatin1(rangeKey(r)));
                chip->setCheckable(true);
                // Checkable chips in one parent with autoExclusive act as a radio group: checking
                // one unchecks the others.
                chip->setAutoExclusive(true);
                connect(chip, &QPushButton::clicked, this, [this, r] {
                    // The click only selects the period; the page follows through refresh, which
                    // watches the range and sets the checked chip.
                    guarded(this, [this, r] { this->container().notifier(reportRangeProvider).select(r); });
                });
                chips->addWidget(chip);
                _chipButtons.push_back(chip);
            }
            chips->addStretch(1);
            // The chosen period's chip is filled in the brand tint.
            _chips->setStyleSheet(
                QStringLiteral("QPushButton:checked { background: #EEEDFE; border: 2px solid #3D3BF3; }"
                               "QPushButton:focus { border: 3px solid %1; padding: 0 18px; }")
                    .arg(QColor(theme::kFocusRing).name()));
            outer->addWidget(_chips);
        }
        auto* body = new QVBoxLayout;
        body->setSpacing(12);
        outer->addLayout(body);
        outer->addStretch(1);
        // _bodies[i] is the body of tab i; rebuild and fillSummary reach them by that index.
        _bodies.push_back(body);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);  // the controls inside take the keyboard
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(new PageBody(inner, 760));
        _tabs->addTab(scroll, QString());
    }
    _tabs->widget(0)->setObjectName(QStringLiteral("summaryTab"));
    _tabs->widget(1)->setObjectName(QStringLiteral("missingTab"));
    _tabs->widget(2)->setObjectName(QStringLiteral("restockTab"));
    _tabs->widget(3)->setObjectName(QStringLiteral("slowTab"));
    _stack->addWidget(_tabs);
    setContent(_stack);
    // Texts first, then data: retranslate rebuilds nothing while hasData() is false.
    retranslate();
    refresh();
}

void ReportScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("todays_report"));
    _fileMenu->setToolTip(tr("save_pdf"));
    _menu->actions()[0]->setText(tr("save_pdf"));
    _menu->actions()[1]->setText(tr("export_excel"));
    _speak->setToolTip(tr("read_aloud"));
    _whatsApp->setToolTip(tr("send_whatsapp"));
    for (std::size_t i = 0; i < _chipButtons.size(); ++i) _chipButtons[i]->setText(tr(rangeKey(kRanges[i])));
    _tabs->setTabText(0, tr("summary"));
    _tabs->setTabText(1, tr("missing"));
    _tabs->setTabText(2, tr("restock"));
    _tabs->setTabText(3, tr("slow_stock"));
    // The built widgets hold translated texts, so a language change builds them again once data is
    // there.
    if (hasData()) rebuild();
}

void ReportScreen::refresh() {
    const auto& period = watch(reportPeriodProvider);
    const auto& stock = watch(reportStockProvider);
    const bool seeProfit = watch(canProvider(Permission::seeProfit));
    const bool countStock = watch(canProvider(Permission::countStock));
    _range = watch(reportRangeProvider);
    // Only what changed is built again: a chip brings new figures of the
    // period and leaves the three stock tabs as they are.
    bool allChanged = !_built || seeProfit != _seeProfit || countStock != _countStock;
    bool periodChanged = false;
    _seeProfit = seeProfit;
    _countStock = countStock;
    // A failed or running load keeps the figures shown until new ones arrive.
    if (period.hasValue() && (!_period || !(*_period == period.value()))) {
        _period = period.value();
        periodChanged = true;
    }
    const auto& fixes = watch(reportFixLeadsProvider);
    // A load with an error is ignored and the previous leads stay; new leads touch only the
    // summary.
    if (fixes.hasValue() && !fixes.hasError() && !(fixes.value() == _fixes)) {
        _fixes = fixes.value();
        periodChanged = true;
    }
    if (stock.hasValue() && (!_stock || !(*_stock == stock.value()))) {
        _stock = stock.value();
        // New stock data redoes every tab, the summary included, since it shows the debt totals.
        allChanged = true;
    }
    for (std::size_t i = 0; i < _chipButtons.size(); ++i) _chipButtons[i]->setChecked(kRanges[i] == _range);
    const bool ready = hasData();
    _stack->setCurrentIndex(ready ? 1 : 0);
    // Export and sending need seeProfit; reading aloud shows whenever data is ready.
    _fileMenu->setVisible(ready && _seeProfit);
    _speak->setVisible(ready);
    _whatsApp->setVisible(ready && _seeProfit);
    if (ready && allChanged) rebuild();
    else if (ready && periodChanged) rebuildSummary();
    if (ready && !_focused) {
        // The period chips are where the owner starts; Ctrl+Tab moves between tabs.
        _focused = true;
        // Indexing by the enum's value assumes kRanges lists the ranges in enum order, as the
        // header declares it.
        _chipButtons[static_cast<std::size_t>(_range)]->setFocus();
    }
}

std::int64_t ReportScreen::missingCount() const {
    // Zero while the stock half is not loaded or no count has been made.
    return _stock && _stock->missing ? static_cast<std::int64_t>(_stock->missing->missing.size()) : 0;
}

// The tabs are built once both halves of the figures have loaded.
void ReportScreen::rebuild() {
    // Nothing is cleared until both halves are there, so the spinner stage leaves the tabs as they
    // were.
    if (!_period || !_stock) return;
    _built = true;
    // Every body is emptied before the four fills, so nothing is shown twice.
    for (QVBoxLayout* box : _bodies) clear(box);
    fillSummary(_bodies[0], *_period, *_stock);
    fillMissing(_bodies[1], *_stock);
    fillRestock(_bodies[2], *_stock);
    fillSlow(_bodies[3], *_stock);
}

void ReportScreen::rebuildSummary() {
    if (!_period || !_stock) return;
    clear(_bodies[0]);
    fillSummary(_bodies[0], *_period, *_stock);
}

void ReportScreen::fillSummary(QVBoxLayout* box, const PeriodData& period, const StockData& stock) {
    const Tr& tr = t();
    const QString fix = tr("needs_fix");
    QWidget* parent = box->parentWidget();
    const DayReport& r = period.report;
    // The download button and the headline banner appear only to a user who sees profit.
    if (_seeProfit) {
        QPushButton* download = makeButton(tr("download_pdf"), theme::kOutlined, parent);
        download->setObjectName(QStringLiteral("downloadPdf"));
        onClickAsync(download, this, [this] { return shareReport(true); });
        box->addWidget(download, 0, Qt::AlignLeft);
        auto* banner = new QFrame(parent);
        banner->setObjectName(QStringLiteral("headline"));
        banner->setStyleSheet(
            QStringLiteral("QFrame#headline { border-radius: 14px; background: qlineargradient("
                           "x1:0, y1:0, x2:1, y2:1, stop:0 #3D3BF3, stop:1 #A62CE6); }"));
        auto* bannerBox = new QVBoxLayout(banner);
        bannerBox->setContentsMargins(20, 18, 20, 18);
        QLabel* text =
            label(reportHeadline(r, missingCount(), _range == Range::today, tr), 22, 900, 0xFFFFFFFF, banner);
        text->setObjectName(QStringLiteral("headlineText"));
        bannerBox->addWidget(text);
        box->addWidget(banner);
    }
    // The sale or expense behind a figure that needs a fix, and the way there:
    // only while a figure this user sees needs one.
    bool held = showsHeldFigure(r, _seeProfit);
    for (const auto& [name, rep] : period.byLocation)
        held = held || !withinBound(Bound::total, rep.salesKobo) ||
               (_seeProfit && !withinBound(Bound::total, rep.netProfitKobo()));
    auto* lead = new FixLeadBanner(parent);
    // With nothing held the banner gets empty leads, whatever _fixes holds.
    lead->setLeads(held ? _fixes : FixLeads{}, tr);
    box->addWidget(lead);
    QFrame* figures = card(parent);
    figures->setObjectName(QStringLiteral("figures"));
    // The cast holds because card always builds a QVBoxLayout.
    auto* f = static_cast<QVBoxLayout*>(figures->layout());
    auto add = [&](const char* name, const QString& text, QWidget* value) {
        QWidget* w = row(text, value, figures);
        w->setObjectName(QString::fromLatin1(name));
        f->addWidget(w);
    };
    add("sales_total", tr("sales_total"), money(fix, r.salesKobo, 22, 700, figures));
    // One row per payment method, zero totals included, except trade-in, which shows only when it
    // has a total.
    for (const PaymentMethod m : kPaymentMethods) {
        const auto it = r.byMethod.find(m);
        const std::int64_t total = it == r.byMethod.end() ? 0 : it->second;
        if (m == PaymentMethod::tradeIn && total == 0) continue;
        add(methodKey(m), QStringLiteral("   ") + tr(methodKey(m)), money(fix, total, 16, 500, figures));
    }
    add("number_of_sales", tr("number_of_sales"),
        label(QString::number(r.saleCount), 16, 700, theme::kDarkText, figures));
    // Refunds show only when positive; VAT and fees show when nonzero, of either sign.
    if (r.refundsKobo > 0) add("refunds", tr("refunds"), money(fix, r.refundsKobo, 16, 700, figures));
    if (r.vatKobo != 0) add("vat_collected", tr("vat_collected"), money(fix, r.vatKobo, 16, 700, figures));
    if (r.feesKobo != 0) add("fees_collected", tr("fees_collected"), money(fix, r.feesKobo, 16, 700, figures));
    if (_seeProfit) {
        const std::int64_t made = r.netProfitKobo();
        add("cost_of_goods", tr("cost_of_goods"), money(fix, r.costKobo, 16, 700, figures));
        add("gross_profit", tr("gross_profit"),
            label(grossProfitText(r, fix), 14, 700, inkOf(grossProfitText(r, fix), fix, theme::kDarkText), figures));
        add("expenses", tr("expenses"), money(fix, r.expensesKobo, 16, 700, figures));
        add("money_made", tr("money_made"),
            money(fix, made, 22, 700, figures, QColor::fromRgb(made < 0 ? theme::kError : theme::kSuccess)));
        add("owed_to_you", tr("owed_to_you"), money(fix, stock.debtTotals.customers, 16, 700, figures));
        add("you_owe", tr("you_owe"), money(fix, stock.debtTotals.suppliers, 16, 700, figures));
    }
    box->addWidget(figures);

    // The location section shows only with two or more locations.
    if (period.byLocation.size() >= 2) {
        auto* title = new SectionTitle(tr("by_location"), parent);
        title->setObjectName(QStringLiteral("by_location"));
        box->addWidget(title);
        QFrame* places = card(parent);
        for (const auto& [name, rep] : period.byLocation) {
            QString sub = tr("number_of_sales") + QStringLiteral(": ") + QString::number(rep.saleCount);
            if (_seeProfit)
                sub += QStringLiteral(" · ") + tr("money_made") + QStringLiteral(": ") +
                       figureText(rep.netProfitKobo(), fix);
            // The amount is made with no parent; itemRow adopts it.
            places->layout()->addWidget(itemRow(name, sub, money(fix, rep.salesKobo, 16, 700, nullptr), places));
        }
        box->addWidget(places);
    }
    if (_seeProfit && !r.topByProfit.empty()) {
        box->addWidget(new SectionTitle(tr("top_by_profit"), parent));
        QFrame* c = card(parent);
        for (const ItemRank& i : r.topByProfit)
            c->layout()->addWidget(itemRow(i.name, {}, money(fix, i.profitKobo, 16, 700, nullptr), c));
        box->addWidget(c);
    }
    if (!r.topByQty.empty()) {
        box->addWidget(new SectionTitle(tr("top_by_quantity"), parent));
        QFrame* c = card(parent);
        for (const ItemRank& i : r.topByQty)
            c->layout()->addWidget(
                itemRow(i.name, {},
                        label(figureText(i.qtyMilli, fix, Bound::quantity), 16, 700,
                              inkOf(figureText(i.qtyMilli, fix, Bound::quantity), fix, theme::kDarkText), nullptr),
                        c));
        box->addWidget(c);
    }
}

void ReportScreen::fillMissing(QVBoxLayout* box, const StockData& stock) {
    const Tr& tr = t();
    const QString fix = tr("needs_fix");
    QWidget* parent = box->parentWidget();
    // The shortcut to counting stock shows only with the countStock permission.
    if (_countStock) {
        QPushButton* count = makeButton(tr("count_stock_now"), theme::kOutlined, parent);
        count->setObjectName(QStringLiteral("countStockNow"));
        connect(count, &QPushButton::clicked, this,
                [this] { guarded(this, [this] { openDestination(this, QStringLiteral("count")); }); });
        box->addWidget(count, 0, Qt::AlignLeft);
    }
    const std::optional<MissingReport>& m = stock.missing;
    // With no count yet, or nothing missing, the banner is the tab's only content under the
    // button.
    if (!m) {
        box->addWidget(new InfoBanner(tr("no_count_yet"), BannerKind::info, {}, {}, parent));
        return;
    }
    if (m->missing.empty()) {
        box->addWidget(new InfoBanner(tr("nothing_missing"), BannerKind::ok, {}, {}, parent));
        return;
    }
    auto* banner = new InfoBanner(tr("missing_summary", {{QStringLiteral("n"), QString::number(m->missing.size())},
                                                         {QStringLiteral("value"), figureText(m->valueKobo(), fix)}}),
                                  BannerKind::problem, {}, {}, parent);
    banner->setObjectName(QStringLiteral("missingSummary"));
    box->addWidget(banner);
    // The period ends at the count's close, or at its creation when it was never closed.
    const std::int64_t closed = m->count.closedAt.value_or(m->count.createdAt);
    QLabel* period = label(
        tr("missing_period",
           {{QStringLiteral("from"), localDate(m->periodFrom)},
            {QStringLiteral("to"), localDate(closed)},
            {QStringLiteral("staff"), m->staff.isEmpty() ? QStringLiteral("—") : m->staff.join(QStringLiteral(", "))}}),
        14, 400, theme::kMutedText, parent);
    period->setObjectName(QStringLiteral("missingPeriod"));
    box->addWidget(period);
    QFrame* c = card(parent);
    for (const CountResult& line : m->missing) {
        auto* right = new QWidget;
        auto* v = new QVBoxLayout(right);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(label(figureText(line.differenceMilli(), fix, Bound::quantity), 16, 800, theme::kError, right), 0,
                     Qt::AlignRight);
        // The missing value in money shows only with seeProfit; the quantity always shows.
        if (_seeProfit) v->addWidget(money(fix, line.missingKobo(), 14, 500, right), 0, Qt::AlignRight);
        c->layout()->addWidget(itemRow(
            line.name,
            tr("expected_counted", {{QStringLiteral("e"), figureText(line.expectedMilli, fix, Bound::quantity)},
                                    {QStringLiteral("c"), figureText(line.countedMilli, fix, Bound::quantity)}}),
            right, c));
    }
    box->addWidget(c);
}

void ReportScreen::fillRestock(QVBoxLayout* box, const StockData& stock) {
    const Tr& tr = t();
    QWidget* parent = box->parentWidget();
    const std::vector<ItemActivity> items = restockList(stock.activity);
    // The empty banner follows the restock list and the shopping card follows restockLines; the
    // two can differ, since an item whose lookup failed has no line.
    if (items.empty()) box->addWidget(new InfoBanner(tr("nothing_to_restock"), BannerKind::ok, {}, {}, parent));
    if (!stock.restockLines.empty()) {
        QFrame* c = card(parent);
        c->setObjectName(QStringLiteral("shoppingList"));
        c->layout()->addWidget(label(tr("shopping_list"), 16, 800, theme::kDarkText, c));
        for (const ShoppingLine& l : stock.restockLines)
            c->layout()->addWidget(itemRow(l.name, {},
                                           label(figureText(figureOf(wide::i128(l.qty) * 1000, {}, Bound::quantity),
                                                            tr("needs_fix"), Bound::quantity) +
                                                     u' ' + l.unit,
                                                 15, 800, theme::kDarkText, nullptr),
                                           c));
        box->addWidget(c);
        QPushButton* send = makeButton(tr("send_to_supplier"), theme::kFilled, parent);
        send->setObjectName(QStringLiteral("sendToSupplier"));
        onClickAsync(send, this, [this] { return sendRestock(); });
        box->addWidget(send, 0, Qt::AlignLeft);
    }
    for (const ItemActivity& a : items) {
        QStringList tags;
        // Low stock only when a threshold is set and stock is at or below it.
        if (a.lowMilli > 0 && a.lowMilli >= a.stockMilli) tags << tr("low_stock");
        if (sellingFaster(a)) tags << tr("selling_faster");
        QFrame* c = card(parent);
        c->layout()->addWidget(itemRow(
            a.name, tags.join(QStringLiteral(" · ")),
            label(figureText(a.stockMilli, tr("needs_fix"), Bound::quantity), 16, 800,
                  inkOf(figureText(a.stockMilli, tr("needs_fix"), Bound::quantity), tr("needs_fix"), theme::kDarkText),
                  nullptr),
            c));
        box->addWidget(c);
    }
}

void ReportScreen::fillSlow(QVBoxLayout* box, const StockData& stock) {
    const Tr& tr = t();
    const QString fix = tr("needs_fix");
    QWidget* parent = box->parentWidget();
    const std::vector<ItemActivity> slow = deadStock(stock.activity);
    // The banner shows even with no slow stock, then with a count of zero and the ok kind; any
    // slow item makes it a warning.
    auto* banner =
        new InfoBanner(tr("dead_stock_summary", {{QStringLiteral("n"), QString::number(slow.size())},
                                                 {QStringLiteral("value"), figureText(moneyTiedUp(slow), fix)}}),
                       slow.empty() ? BannerKind::ok : BannerKind::warning, {}, {}, parent);
    banner->setObjectName(QStringLiteral("deadStockSummary"));
    box->addWidget(banner);
    for (const ItemActivity& a : slow) {
        QFrame* c = card(parent);
        c->layout()->addWidget(itemRow(a.name, tr("no_sales_30"), money(fix, a.stockValueKobo(), 16, 700, nullptr), c));
        box->addWidget(c);
    }
}

// The actions are coroutines; every text they need is made by the plain
// functions below (string literals inside a coroutine trip the compiler).

ReportPack ReportScreen::pack(const std::optional<Business>& business, const Tr& tr, const PeriodData& period,
                              const StockData& stock) const {
    ReportPack p;
    // Without a stored business the name falls back to the app's own.
    p.title = business ? business->name : QStringLiteral("Tavo");
    // The period label is the translation of the chosen range.
    p.period = tr(rangeKey(_range));
    p.report = period.report;
    p.missing = stock.missing;
    p.activity = stock.activity;
    p.balances = stock.balances;
    p.owedToYouKobo = stock.debtTotals.customers;
    p.youOweKobo = stock.debtTotals.suppliers;
    return p;
}

QString ReportScreen::summaryText(const std::optional<Business>& business, const Tr& tr, const PeriodData& period,
                                  const StockData& stock) const {
    // At most four restock names go into the summary, in restock-list order.
    QStringList names;
    for (const ItemActivity& a : restockList(stock.activity)) {
        if (names.size() == 4) break;
        names << a.name;
    }
    // Whether the headline says "today" follows the chosen period, not its
    // translated label; the first line still shows the label.
    const QString label = tr(rangeKey(_range));
    const bool today = _range == Range::today;
    const QString name = business ? business->name : QStringLiteral("Tavo");
    QString text = dailySummaryText(name, missingCount(), stock.debtTotals.customers,
                                    today ? QStringLiteral("today") : QStringLiteral("this period"), period.report,
                                    names, stock.debtTotals.suppliers);
    // Everything from the first line break of dailySummaryText is kept; its first line gives way
    // to a bold name-and-period line, asterisks being WhatsApp's bold marks.
    const qsizetype end = text.indexOf(u'\n');
    return u'*' + name + QStringLiteral(": ") + label + u'*' + text.mid(end);
}

QString ReportScreen::speechText(const Tr& tr, const PeriodData& period) const {
    QStringList sentences;
    const DayReport& r = period.report;
    if (_seeProfit) sentences << reportHeadline(r, missingCount(), _range == Range::today, tr);
    const QString fix = tr("needs_fix");
    // An amount within the total bound is spoken with the word naira after it; one past the bound
    // is spoken as the fix text.
    const auto spoken = [&fix](std::int64_t kobo) {
        return withinBound(Bound::total, kobo) ? figureText(kobo, fix, Bound::total, false) + QStringLiteral(" naira.")
                                               : fix + u'.';
    };
    sentences << tr("sales_total") + QStringLiteral(": ") + spoken(r.salesKobo);
    if (_seeProfit) sentences << tr("expenses") + QStringLiteral(": ") + spoken(r.expensesKobo);
    return sentences.join(u' ');
}

namespace {

const QString kPdfType = QStringLiteral("application/pdf");
const QString kCsvType = QStringLiteral("text/csv");
const QString kPdfExt = QStringLiteral("pdf");
const QString kCsvExt = QStringLiteral("csv");
const QString kStop = QStringLiteral("stop");
const QString kSetLanguage = QStringLiteral("setLanguage");
const QString kSetRate = QStringLiteral("setSpeechRate");
const QString kSpeak = QStringLiteral("speak");

QVariantMap languageArgs(const Tr& tr) {
    // The Yoruba interface asks for yo-NG; every other language gets en-NG.
    return {{QStringLiteral("language"),
             tr.code() == QStringLiteral("yo") ? QStringLiteral("yo-NG") : QStringLiteral("en-NG")}};
}
QVariantMap rateArgs() { return {{QStringLiteral("rate"), 0.45}}; }
QVariantMap textArgs(const QString& text) { return {{QStringLiteral("text"), text}}; }
QString fileNotSaved(const Tr& tr) { return tr("file_not_saved"); }

}  // namespace

QCoro::Task<> ReportScreen::shareReport(bool pdf) {
    if (!hasData()) co_return;
    // The pointer becomes null if the page is destroyed during an await; each await below is
    // followed by a check on it.
    QPointer<ReportScreen> self(this);
    const std::optional<Business> business = co_await read(setupRepoProvider)->business();
    // The figures as they are once the wait is over (a reload may have come meanwhile).
    if (!self || !_period || !_stock) co_return;
    const Tr tr = t();
    // Built from the copies as they stand after the await.
    const ReportPack p = pack(business, tr, *_period, *_stock);
    const std::int64_t now = read(ctxProvider)->now();
    QByteArray bytes;
    if (pdf) {
        bytes = co_await buildReportPdf(*read(assetsProvider), p, tr);
        // Only the PDF path awaits here; the CSV bytes are made at once.
        if (!self) co_return;
    } else {
        bytes = csvFileBytes(reportCsv(p, tr));
    }
    try {
        QCoro::Task<> saving = saveDocument(this, container(), reportFileName(now, pdf ? kPdfExt : kCsvExt), bytes,
                                            pdf ? kPdfType : kCsvType);
        // A failure here comes out of this co_await, into the handlers below.
        co_await std::move(saving);
    } catch (const ChannelError&) {
        // Kept in Documents, but the share sheet refused it.
        if (self) toast(self, tr("share_failed"), true);
    } catch (const std::runtime_error&) {
        // The folder or the write failed: nothing was shared, no half file is left.
        if (self) toast(self, fileNotSaved(tr), true);
    }
}

QCoro::Task<> ReportScreen::sendSummary() {
    if (!hasData()) co_return;
    QPointer<ReportScreen> self(this);
    const std::optional<Business> business = co_await read(setupRepoProvider)->business();
    // Both halves must still be loaded after the wait for the business.
    if (!self || !_period || !_stock) co_return;
    co_await openUrl(container(), whatsAppTextLink(summaryText(business, t(), *_period, *_stock)));
}

QCoro::Task<> ReportScreen::sendRestock() {
    if (!hasData()) co_return;
    QPointer<ReportScreen> self(this);
    const std::optional<Business> business = co_await read(setupRepoProvider)->business();
    // The restock message needs only the stock half.
    if (!self || !_stock) co_return;
    co_await openUrl(container(),
                     whatsAppTextLink(shoppingList(business ? business->name : QString(), _stock->restockLines)));
}

QCoro::Task<> ReportScreen::readAloud() {
    if (!_period || !_stock) co_return;
    const Tr tr = t();
    // The text is made before any await, from the figures as they stand now.
    const QString text = speechText(tr, *_period);
    ChannelRegistry* channels = read(channelsProvider);
    // A second reading replaces the first instead of talking over it.
    if (_spoke) co_await channels->invoke(kSpeech, kStop);
    _spoke = true;
    // Language and rate go before every speak, in this order, each awaited in turn.
    co_await channels->invoke(kSpeech, kSetLanguage, languageArgs(tr));
    co_await channels->invoke(kSpeech, kSetRate, rateArgs());
    co_await channels->invoke(kSpeech, kSpeak, textArgs(text));
}

// The navigation argument is not used.
QWidget* makeReportScreen(ProviderContainer& container, const QVariant&) { return new ReportScreen(container); }

}  // namespace tavo
