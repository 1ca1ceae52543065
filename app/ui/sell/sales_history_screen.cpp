/*
 * Lists the newest sales the user may see as cards and exports one period's sales as a PDF or CSV
 * file. refresh watches the tick, the session and the seeAllSales right, so any change of these
 * calls load again. load asks the sales repo for the rows and fills SalesListModel, which
 * SaleDelegate paints; a generation counter drops every reply but the newest. exportSales asks for
 * a period and a format, reads that window's rows and the business name, builds the document and
 * saves it. Loading and exporting share one busy bar through showBusy, and clicking or activating
 * a card pushes that sale's detail screen.
 */
#include "ui/sell/sales_history_screen.h"

#include "domain/money.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/reports/documents.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/sell/sales_export.h"
#include "ui/sell/sell_dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

// Paints each sale as a rounded card from the model's number, total and time roles; DisplayRole is
// not drawn.
class SaleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        // Trimming 4 px above and below leaves an 8 px gap between the 72 px rows.
        const QRect card = option.rect.adjusted(0, 4, 0, -4);
        // The current card of the focused list is marked too: arrows and Enter act on it.
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        const bool focused = option.state & QStyle::State_HasFocus;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(focused    ? theme::focusPen()
                        : selected ? QPen(theme::color(theme::kPrimary), 2)
                                   : QPen(theme::color(theme::kLine), 1));
        painter->setBrush(theme::color(theme::kSurface));
        // The border is drawn inside the card rect, pulled in further when the card has focus.
        const qreal inset = focused ? 1.5 : 0.5;
        painter->drawRoundedRect(QRectF(card).adjusted(inset, inset, -inset, -inset), 10, 10);
        const QRect body = card.adjusted(16, 8, -16, -8);
        painter->setPen(theme::color(theme::kDarkText));
        painter->setFont(theme::font(16, 700));
        painter->drawText(body, Qt::AlignLeft | Qt::AlignTop, index.data(SalesListModel::numberRole).toString());
        // A total that needs a fix reads in the error colour.
        const QVariant totalColor = index.data(Qt::ForegroundRole);
        // Only a total past its bound carries a colour; otherwise the variant is empty and the
        // total keeps the dark text pen set for the number.
        if (totalColor.canConvert<QColor>()) painter->setPen(totalColor.value<QColor>());
        painter->drawText(body, Qt::AlignRight | Qt::AlignVCenter, index.data(SalesListModel::totalRole).toString());
        painter->setFont(theme::font(14, 400));
        painter->setPen(theme::color(theme::kMutedText));
        painter->drawText(body, Qt::AlignLeft | Qt::AlignBottom, index.data(SalesListModel::timeRole).toString());
        // Restoring undoes the pen, brush, font and antialiasing changes before the view paints
        // the next item.
        painter->restore();
    }
    // A fixed size; with uniform item sizes the view need not measure each row.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 72}; }
};

}  // namespace

QString SalesListModel::shortTime(std::int64_t epochMs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(epochMs);
    return QStringLiteral("%1/%2 %3")
        .arg(t.date().day())
        .arg(t.date().month())
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

// A full reset: the view drops its rows and selection and reads the new vector from scratch.
void SalesListModel::setSales(std::vector<Sale> sales) {
    beginResetModel();
    _sales = std::move(sales);
    endResetModel();
}

int SalesListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_sales.size());
}

QVariant SalesListModel::data(const QModelIndex& index, int role) const {
    // Rejects an index past the end, as one kept from before a reset can be.
    if (!index.isValid() || index.row() >= static_cast<int>(_sales.size())) return {};
    const Sale& s = _sales[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The three fields joined in one string, so accessibility tools read the same number, time
        // and total the card shows.
        return s.number + QStringLiteral(", ") + shortTime(s.createdAt) + QStringLiteral(", ") +
               figureText(s.totalKobo, _fixText, Bound::amount);
    case numberRole: return s.number;
    case timeRole: return shortTime(s.createdAt);
    case totalRole: return figureText(s.totalKobo, _fixText, Bound::amount);
    case Qt::ForegroundRole:
        // Colours only a total past Bound::amount; the empty variant for any other total leaves
        // the delegate's pen as it is.
        if (!withinBound(Bound::amount, s.totalKobo)) return theme::color(theme::kError);
        return {};
    case idRole: return s.id;
    default: return {};
    }
}

// Puts the busy bar, error banner, list and empty state in one column at most 760 px wide, centred
// by stretches of 1, 100 and 1.
SalesHistoryScreen::SalesHistoryScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("salesHistoryScreen"));
    _export = bar()->addTextAction(QString(), QStringLiteral("exportSales"));
    _export->setAutoDefault(false);
    // The click starts the export coroutine.
    onClickAsync(_export, this, [this] { return exportSales(); });
    auto* content = new QWidget;
    content->setMaximumWidth(760);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(0);
    _busy = new BusyBar(content);
    column->addWidget(_busy);
    _error = new InfoBanner(
        QString(), BannerKind::problem, QString(), [this] { load(); }, content);
    _error->setObjectName(QStringLiteral("loadError"));
    _error->hide();
    column->addWidget(_error);
    _model = new SalesListModel(this);
    _list = new QListView(content);
    _list->setObjectName(QStringLiteral("salesList"));
    _list->setModel(_model);
    _list->setItemDelegate(new SaleDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    // With no edit triggers, a click or Enter only opens the sale.
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The list and the empty state share the stretch; load shows at most one of them once it has
    // rows or a first reply.
    column->addWidget(_list, 1);
    _empty = new EmptyState(QString(), content);
    _empty->setObjectName(QStringLiteral("noSales"));
    column->addWidget(_empty, 1);
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    centre->addWidget(content, 100);
    centre->addStretch(1);
    setContent(outer);

    // A mouse click and the keyboard's activation both open the sale.
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { guarded(this, [this, &index] { openSale(index); }); });
    connect(_list, &QListView::activated, this,
            [this](const QModelIndex& index) { guarded(this, [this, &index] { openSale(index); }); });
    // Texts are set before the first load starts.
    retranslate();
    refresh();
}

void SalesHistoryScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("sales_and_returns"));
    _export->setText(tr("export"));
    _empty->setText(tr("no_sales_yet"));
    _model->setFixText(tr("needs_fix"));
    _error->setText(tr("sales_load_failed"));
    // The banner's action is set again with the translated label; it still retries load.
    _error->setAction(tr("retry"), [this] { load(); });
}

void SalesHistoryScreen::refresh() {
    // Reloads after every change of data, of the user or of the user's rights.
    watch(tickProvider);
    watch(sessionProvider);
    watch(canProvider(Permission::seeAllSales));
    load();
}

void SalesHistoryScreen::load() {
    // With seeAllSales, who stays empty and every user's sales come back; otherwise it is the
    // user's id, or an empty string when no one is signed in.
    const bool all = read(canProvider(Permission::seeAllSales));
    const std::optional<User>& user = read(sessionProvider);
    std::optional<QString> who;
    if (!all) who = user ? user->id : QString();
    // Each call takes a new generation; a reply that finds a newer one was started returns
    // untouched.
    const std::uint64_t generation = ++_generation;
    _loading = true;
    showBusy();
    // The callback may run after the page is destroyed; the QPointer then reads null and it
    // returns.
    QPointer<SalesHistoryScreen> self(this);
    whenDone(this, read(salesRepoProvider)->recentSales(who), [self, generation](QFuture<std::vector<Sale>> done) {
        if (!self || generation != self->_generation) return;
        self->_loading = false;
        std::vector<Sale> sales;
        try {
            // takeResult rethrows the repo's failure; then the banner shows and the model keeps
            // its earlier rows.
            sales = done.takeResult();
        } catch (...) {
            // _loading is already false, so the bar stops unless an export is still running.
            self->showBusy();
            self->_error->show();
            return;
        }
        const bool first = !self->_loadedOnce;
        self->_loadedOnce = true;
        self->showBusy();
        self->_error->hide();
        self->_model->setSales(std::move(sales));
        self->_empty->setVisible(self->_model->rowCount() == 0);
        self->_list->setVisible(self->_model->rowCount() > 0);
        // The list shows only now: on the first load it takes the keyboard
        // (arrows and Enter), unless the cashier has gone elsewhere meanwhile.
        const QWidget* focus = QApplication::focusWidget();
        if (first && self->_list->isVisible() && (!focus || focus == self || self->isAncestorOf(focus)))
            self->_list->setFocus(Qt::OtherFocusReason);
    });
    // These run at once, before the reply: rows already shown stay, and "no sales" shows only
    // after a first load has finished, never while the first one is in flight.
    _empty->setVisible(_model->rowCount() == 0 && _loadedOnce);
    _list->setVisible(_model->rowCount() > 0);
}

// One bar for both jobs: it stays busy while either is running.
void SalesHistoryScreen::showBusy() { _busy->setBusy(_loading || _exporting); }

// The export coroutine builds its texts through these plain functions (string
// literals inside a coroutine trip the compiler).
namespace {

QStringList periodKeys(const std::vector<ExportWindow>& windows) {
    QStringList keys;
    for (const ExportWindow& w : windows) keys << w.key;
    return keys;
}

// Only these keys are looked up for translation; any other period key shows as it is.
constexpr const char* kPeriodKeys[] = {trKey("period_today"), trKey("period_yesterday"), trKey("period_this_week"),
                                       trKey("period_this_month"), trKey("period_last_month")};

// "today" becomes "period_today", found in the table, so it is translated; an unknown key is
// returned raw.
QString periodLabel(const Tr& tr, const QString& key) {
    const QString wanted = QStringLiteral("period_") + key;
    for (const char* k : kPeriodKeys)
        if (wanted == QLatin1String(k)) return tr(wanted);
    return key;
}

QStringList periodLabels(const Tr& tr, const std::vector<ExportWindow>& windows) {
    QStringList labels;
    for (const ExportWindow& w : windows) labels << periodLabel(tr, w.key);
    return labels;
}

QString text(const Tr& tr, const char* key) { return tr(key); }

QString exportFileName(const ExportWindow& window, bool pdf) {
    return exportFileStem(window) + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".csv"));
}

QString exportMimeType(bool pdf) { return pdf ? QStringLiteral("application/pdf") : QStringLiteral("text/csv"); }

}  // namespace

QCoro::Task<> SalesHistoryScreen::exportSales() {
    QPointer<SalesHistoryScreen> self(this);
    const Tr tr = t();
    // The windows are computed once; the chosen index points into this same vector, so a midnight
    // passing while the dialog is open does not shift the periods.
    const std::vector<ExportWindow> windows = exportWindows(read(ctxProvider)->now());
    QFuture<std::optional<ExportChoice>> asked =
        chooseExport(this, text(tr, "export_sales"), periodKeys(windows), periodLabels(tr, windows),
                     {text(tr, "cancel"), QStringLiteral("exportCancel")}, text(tr, "excel"));
    const std::optional<ExportChoice> choice = co_await asked;
    // Stops when the page has gone, the dialog was cancelled, or the index falls outside the
    // windows.
    if (!self || !choice || choice->period >= static_cast<int>(windows.size())) co_return;
    const ExportWindow window = windows[static_cast<std::size_t>(choice->period)];
    const bool pdf = choice->pdf;

    // Whose sales and whether the gain shows follow the user's rights now.
    const bool all = read(canProvider(Permission::seeAllSales));
    const bool showGain = read(canProvider(Permission::seeReports));
    std::optional<QString> who;
    if (!all) {
        const std::optional<User>& user = read(sessionProvider);
        who = user ? user->id : QString();
    }
    // Taken before the first await on the repos, so the later steps work from locals instead of
    // the page's members.
    ProviderContainer& state = container();
    std::shared_ptr<SalesRepo> sales = read(salesRepoProvider);
    std::shared_ptr<SetupRepo> setup = read(setupRepoProvider);
    const AssetBundle* assets = read(assetsProvider);
    _exporting = true;
    showBusy();
    try {
        // The window's bounds: fromMs inclusive, toMs exclusive.
        QFuture<std::vector<SaleExportRow>> reading = sales->salesExport(window.fromMs, who, window.toMs);
        const std::vector<SaleExportRow> rows = co_await reading;
        // After each await the page may be gone; then the coroutine stops without touching its
        // members.
        if (!self) co_return;
        // An empty period clears the busy state itself and returns early, so nothing is built or
        // saved.
        if (rows.empty()) {
            self->_exporting = false;
            self->showBusy();
            toast(self, text(tr, "no_sales_in_period"), true);
            co_return;
        }
        QFuture<std::optional<Business>> businessRead = setup->business();
        const std::optional<Business> business = co_await businessRead;
        if (!self) co_return;
        // Without a saved business, the name is empty.
        const QString name = business ? business->name : QString();
        const QString label = periodLabel(tr, window.key);
        QByteArray bytes;
        if (pdf) {
            QFuture<QByteArray> making = buildSalesPdf(*assets, name, label, rows, tr, showGain);
            bytes = co_await making;
            if (!self) co_return;
        } else {
            // The CSV is built at once; only the PDF is awaited.
            bytes = csvFileBytes(salesCsv(name, label, rows, tr, showGain));
        }
        QCoro::Task<> saving = saveDocument(self, state, exportFileName(window, pdf), bytes, exportMimeType(pdf));
        co_await std::move(saving);
    } catch (const std::logic_error&) {
        if (self) {
            self->_exporting = false;
            self->showBusy();
        }
        throw;
    } catch (const std::exception&) {
        // Reading, making the document or writing the file failed: nothing
        // was shared; the page says so.
        if (self) toast(self, text(tr, "export_failed"), true);
    }
    // Reached after a save, or after a failure that showed its toast; either way the busy state
    // clears.
    if (!self) co_return;
    _exporting = false;
    showBusy();
}

void SalesHistoryScreen::openSale(const QModelIndex& index) {
    if (!index.isValid()) return;
    // Without a Navigator above the page, nothing opens.
    if (Navigator* nav = Navigator::of(this))
        nav->push(new SaleDetailScreen(container(), index.data(SalesListModel::idRole).toString()));
}

// The argument is ignored; the page always lists recent sales.
QWidget* makeSalesHistoryScreen(ProviderContainer& container, const QVariant&) {
    return new SalesHistoryScreen(container);
}

}  // namespace tavo
