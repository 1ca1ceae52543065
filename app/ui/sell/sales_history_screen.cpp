#include "ui/sell/sales_history_screen.h"

#include "domain/money.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/sell/sale_detail_screen.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

class SaleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect card = option.rect.adjusted(0, 4, 0, -4);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(selected ? QPen(theme::color(theme::kPrimary), 2) : QPen(theme::color(theme::kLine), 1));
        painter->setBrush(theme::color(theme::kSurface));
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QRect body = card.adjusted(16, 8, -16, -8);
        painter->setPen(theme::color(theme::kDarkText));
        painter->setFont(theme::font(16, 700));
        painter->drawText(body, Qt::AlignLeft | Qt::AlignTop, index.data(SalesListModel::numberRole).toString());
        painter->drawText(body, Qt::AlignRight | Qt::AlignVCenter, index.data(SalesListModel::totalRole).toString());
        painter->setFont(theme::font(14, 400));
        painter->setPen(theme::color(theme::kMutedText));
        painter->drawText(body, Qt::AlignLeft | Qt::AlignBottom, index.data(SalesListModel::timeRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 72}; }
};

}  // namespace

QString SalesListModel::shortTime(std::int64_t epochMs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(epochMs);
    return QStringLiteral("%1/%2 %3").arg(t.date().day()).arg(t.date().month()).arg(t.time().toString(QStringLiteral("HH:mm")));
}

void SalesListModel::setSales(std::vector<Sale> sales) {
    beginResetModel();
    _sales = std::move(sales);
    endResetModel();
}

int SalesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_sales.size());
}

QVariant SalesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_sales.size())) return {};
    const Sale& s = _sales[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return s.number + QStringLiteral(", ") + shortTime(s.createdAt) + QStringLiteral(", ") +
                   formatNaira(s.totalKobo);
        case numberRole:
            return s.number;
        case timeRole:
            return shortTime(s.createdAt);
        case totalRole:
            return formatNaira(s.totalKobo);
        case idRole:
            return s.id;
        default:
            return {};
    }
}

SalesHistoryScreen::SalesHistoryScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("salesHistoryScreen"));
    auto* content = new QWidget;
    content->setMaximumWidth(760);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 8);
    column->setSpacing(0);
    _busy = new BusyBar(content);
    column->addWidget(_busy);
    _error = new InfoBanner(QString(), BannerKind::problem, QString(), [this] { load(); }, content);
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
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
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

    connect(_list, &QListView::clicked, this, &SalesHistoryScreen::openSale);
    connect(_list, &QListView::activated, this, &SalesHistoryScreen::openSale);
    retranslate();
    refresh();
}

void SalesHistoryScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("sales_and_returns"));
    _empty->setText(tr("no_sales_yet"));
    _error->setText(tr("sales_load_failed"));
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
    const bool all = read(canProvider(Permission::seeAllSales));
    const std::optional<User>& user = read(sessionProvider);
    std::optional<QString> who;
    if (!all) who = user ? user->id : QString();
    const std::uint64_t generation = ++_generation;
    _loading = true;
    _busy->setBusy(true);
    QPointer<SalesHistoryScreen> self(this);
    read(salesRepoProvider)
        ->recentSales(who)
        .then(this,
              [self, generation](std::vector<Sale> sales) {
                  if (!self || generation != self->_generation) return;
                  self->_loading = false;
                  self->_loadedOnce = true;
                  self->_busy->setBusy(false);
                  self->_error->hide();
                  self->_model->setSales(std::move(sales));
                  self->_empty->setVisible(self->_model->rowCount() == 0);
                  self->_list->setVisible(self->_model->rowCount() > 0);
              })
        .onFailed(this, [self, generation] {
            if (!self || generation != self->_generation) return;
            self->_loading = false;
            self->_busy->setBusy(false);
            self->_error->show();
        });
    _empty->setVisible(_model->rowCount() == 0 && _loadedOnce);
    _list->setVisible(_model->rowCount() > 0);
}

void SalesHistoryScreen::openSale(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (Navigator* nav = Navigator::of(this))
        nav->push(new SaleDetailScreen(container(), index.data(SalesListModel::idRole).toString()));
}

QWidget* makeSalesHistoryScreen(ProviderContainer& container, const QVariant&) {
    return new SalesHistoryScreen(container);
}

}  // namespace tavo
