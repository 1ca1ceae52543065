/*
 * Builds the home screen and the providers behind its figures: todayProvider and
 * todayFixLeadsProvider ask the report repository about the current day and recompute whenever
 * tickProvider changes. HomeScreen stacks a top bar, an update notice, the backup notices, today's
 * takings card with its fix banner, a grid of HomeTile destinations and a card of ListRow
 * destinations. refresh() reads the session, business, update, report and permission providers
 * into these widgets and marks each tile allowed or not. layOutTiles() then places the allowed
 * tiles two or three to a line by window width. startStep() runs once after construction and ends
 * by bumping tickProvider.
 */
#include "ui/shell/home_screen.h"

#include "config.h"
#include "data/report_repo.h"
#include "domain/money.h"
#include "domain/wide_int.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/links.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/kit/destinations.h"
#include "ui/shell/shot_page.h"
#include "ui/kit/sync_pill.h"
#include "ui/kit/sync_conflicts_notice.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

namespace tavo {

const FutureProvider<DayReport> todayProvider{"today", [](Ref& ref) {
                                                  // Watching tickProvider makes each bump of it, as
                                                  // startStep() does, read the report again.
                                                  ref.watch(tickProvider);
                                                  const std::shared_ptr<Ctx>& ctx = ref.watch(ctxProvider);
                                                  const std::shared_ptr<ReportRepo>& repo =
                                                      ref.watch(reportRepoProvider);
                                                  const std::int64_t now = ctx->now();
                                                  // The range runs from the start of the day holding
                                                  // now to the start of the next day.
                                                  return repo->report(startOfDay(now), startOfDayAfter(now, 1));
                                              }};

const FutureProvider<FixLeads> todayFixLeadsProvider{
    "todayFixLeads", [](Ref& ref) {
        ref.watch(tickProvider);
        const std::shared_ptr<Ctx>& ctx = ref.watch(ctxProvider);
        const std::int64_t now = ctx->now();
        // Today's sales and their gain: the sales, returns and
        // payments behind them, not the expenses.
        return ref.watch(reportRepoProvider)->fixLeads(startOfDay(now), startOfDayAfter(now, 1), false, true);
    }};

// An empty value leaves the update button disabled, with a tooltip saying why (refresh()).
const Provider<QString> productPageProvider{"productPage",
                                            [](Ref&) { return QString::fromUtf8(config::kProductPage); }};

namespace {

/// A label that shows its text on one line, elided with "…" when it does not
/// fit; text() keeps the whole text.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A 24-pixel minimum width lets the layout shrink the label far below its text; paintEvent()
    // then elides what no longer fits.
    QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QRect area = contentsRect();
        // Eliding happens only when painting, so text() still returns the whole text, which
        // refresh() reuses as the shop name's tooltip.
        painter.drawText(area, alignment() | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

/// A home tile that Enter clicks like Space. Its amount (the gain tile's) can
/// carry a colour: the tile paints it again over the plain look in that colour.
/// Enter clicks at once, within the key: the page it opens has the keyboard
/// before the next key is read, so what the cashier types or scans right
/// after reaches that page (a click drawn pressed first would leave those
/// keys to the tile).
class HomeTile : public BigButton {
public:
    using BigButton::BigButton;
    // setAmount() still gets the value for the plain look; paintEvent() then paints that amount
    // over in _color.
    void setColoredAmount(std::optional<std::int64_t> kobo, QRgb color) {
        _amount = kobo;
        _color = color;
        setAmount(kobo);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only the first press of a held Enter clicks here; auto-repeats go on to
        // BigButton::keyPressEvent like every other key.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        BigButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        BigButton::paintEvent(event);
        // Without an amount, or on the primary tile, nothing is painted over the plain look.
        if (!_amount || isPrimary()) return;
        // The same geometry as the plain tile's amount line.
        const QFontMetrics labelMetrics(theme::font(19, 800));
        const int inner = width() - 24;
        const QRect labelBox =
            labelMetrics.boundingRect(QRect(0, 0, inner, 1000), Qt::AlignHCenter | Qt::TextWordWrap, text());
        const QString amountText = this->amountText();
        QFont amountFont = theme::font(18, 700);
        // The amount font shrinks one pixel at a time from 18 until the text fits the inner width,
        // stopping at 8 pixels.
        for (int size = 18; size > 8 && QFontMetrics(amountFont).horizontalAdvance(amountText) > inner; --size) {
            amountFont.setPixelSize(size - 1);
        }
        const int amountHeight = QFontMetrics(amountFont).height() + 4;
        // The 44-pixel icon, an 8-pixel gap, the label and the amount line are centred as one
        // block: for a 150-pixel tile with a 25-pixel label and a 26-pixel amount line, total is
        // 103, y is (150 - 103) / 2 + 44 + 8 + 25 = 100, and the box starts at 104.
        const int total = 44 + 8 + labelBox.height() + amountHeight;
        const int y = (height() - total) / 2 + 44 + 8 + labelBox.height();
        const QRect box(12, y + 4, inner, amountHeight);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Filling the box with the surface colour, darker while pressed, hides the plain amount
        // before it is drawn again in _color.
        p.fillRect(box, isDown() ? theme::color(theme::kSurface).darker(110) : theme::color(theme::kSurface));
        p.setFont(amountFont);
        p.setPen(QColor(_color));
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, amountText);
    }

private:
    std::optional<std::int64_t> _amount;
    QRgb _color = theme::kDarkText;
};

QFrame* makeCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setProperty("card", true);
    return card;
}

}  // namespace

HomeScreen::HomeScreen(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
    setObjectName(QStringLiteral("homeScreen"));

    // The bar: the shop's name, who is logged in, the lock.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#topBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(QColor(theme::kLine).name()));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 12, 10);
    barRow->setSpacing(12);
    _shopName = new ElidedLabel(bar);
    _shopName->setObjectName(QStringLiteral("shopName"));
    _shopName->setFont(theme::font(22, 900));
    _shopName->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kDarkText).name()));
    // Plain text shows a name containing markup characters exactly as typed.
    _shopName->setTextFormat(Qt::PlainText);
    _userName = new ElidedLabel(bar);
    _userName->setObjectName(QStringLiteral("userName"));
    _userName->setFont(theme::font(15, 500));
    _userName->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kMutedText).name()));
    _userName->setTextFormat(Qt::PlainText);
    _userName->setAlignment(Qt::AlignRight);
    // Capped at 260 pixels and elided beyond, a long user name cannot squeeze the shop name out of
    // the bar.
    _userName->setMaximumWidth(260);
    _lock = new QPushButton(icons::glyph(icons::kLock), bar);
    _lock->setObjectName(QStringLiteral("lockButton"));
    _lock->setCursor(Qt::PointingHandCursor);
    theme::setVariant(_lock, theme::kText);
    _lock->setFont(theme::iconFont(24));
    _lock->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 24px; color: %1; }")
                             .arg(QColor(theme::kDarkText).name()));
    barRow->addWidget(_shopName, 1);
    barRow->addWidget(_userName);
    barRow->addWidget(_lock);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The update notice, only while there is a newer version.
    _update = new InfoBanner(QString(), BannerKind::info, {}, {}, content);
    // Starts empty; refresh() shows it and fills its text only while updateProvider holds a
    // version.
    _update->setObjectName(QStringLiteral("updateNotice"));
    column->addWidget(_update);
    // 2. The backup notice.
    _pill = new SyncPill(state, content);
    column->addWidget(_pill);
    column->addWidget(new SyncConflictsNotice(state, content));

    // 3. Today's takings.
    auto* todayCard = makeCard(content);
    auto* todayLayout = new QVBoxLayout(todayCard);
    todayLayout->setContentsMargins(4, 4, 4, 4);
    _today = new ListRow(0, {}, {}, todayCard);
    _today->setObjectName(QStringLiteral("todayCard"));
    _todayAmount = new MoneyText(0, 24, QColor(theme::kDarkText), 700);
    _todayAmount->setObjectName(QStringLiteral("todayAmount"));
    _today->setTrailing(_todayAmount);
    todayLayout->addWidget(_today);
    column->addWidget(todayCard);
    // Under today's figures, when one needs a fix: the sale behind it, and the way there.
    _fix = new FixLeadBanner(content);
    column->addWidget(_fix);
    connect(_today, &QAbstractButton::clicked, this,
            [this] { guarded(this, [this] { openDestination(this, QStringLiteral("report")); }); });

    // 4. The tiles; 5. the rows. Each shows only to the users whose role allows it (refresh()).
    auto* grid = new QWidget(content);
    grid->setObjectName(QStringLiteral("tileGrid"));
    _grid = new QGridLayout(grid);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(12);
    column->addWidget(grid);
    auto* rowsCard = makeCard(content);
    auto* rows = new QVBoxLayout(rowsCard);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    column->addWidget(rowsCard);
    column->addStretch(1);

    for (const Destination& destination : homeDestinations()) {
        // Inner destinations never appear here; tiles go to the grid and every other place to the
        // rows card.
        if (destination.place == DestinationPlace::inner) continue;
        const QString name = QString::fromLatin1(destination.name);
        QAbstractButton* button = nullptr;
        if (destination.place == DestinationPlace::tile) {
            auto* tile = new HomeTile(destination.icon, {}, name == QLatin1String("sell"), grid);
            // A fixed 150-pixel height gives every tile the same size whatever its label, and
            // paintEvent()'s centring works from that height.
            tile->setMinimumHeight(150);
            tile->setMaximumHeight(150);
            _tiles.append({tile, &destination});
            // refresh() colours an amount only when this tile exists.
            if (name == QLatin1String("gain_today")) _gain = tile;
            button = tile;
        } else {
            auto* row = new ListRow(destination.icon, {}, {}, rowsCard);
            rows->addWidget(row);
            _rows.append({row, &destination});
            button = row;
        }
        button->setObjectName(name);
        connect(button, &QAbstractButton::clicked, this,
                [this, name] { guarded(this, [this, &name] { openDestination(this, name); }); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(new PageBody(content), 1);

    connect(_lock, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { container().notifier(sessionProvider).lock(); }); });
    retranslate();
    refresh();
    // The order matters: refresh(), also run from retranslate(), sets each tile's allowed
    // property, which layOutTiles() reads; refresh() lays tiles out itself only once _columns is
    // non-zero, and this call is what sets it.
    layOutTiles();

    // After the first build: the start step, then (screenshot runs only) the named page.
    QTimer::singleShot(0, this, [this] { startStep(); });
    // This timer and the start step's both fire from the event loop after construction, in the
    // order queued, so the start step runs first.
    if (const QString page = screenshotPage(); !page.isEmpty()) {
        QTimer::singleShot(0, this, [this, page] { openDestination(this, page); });
    }
}

void HomeScreen::startStep() {
    // The database and container are taken before the coroutine, and self turns null if the page
    // is destroyed during an await.
    const std::shared_ptr<TavoDb> db = read(dbProvider);
    QPointer<HomeScreen> self(this);
    ProviderContainer* state = &container();
    guardedAsync(this, [self, db, state]() -> QCoro::Task<> {
        // Right after first-run setup, offer to turn the backup on, once. Nothing
        // here is worth an error message: a failure only skips the offer.
        try {
            // Any stored value of the setting, whatever it holds, triggers the offer.
            const std::optional<QString> flag = co_await db->getSetting(QStringLiteral("show_backup_after_setup"));
            if (flag) {
                // Removing the setting before the sign-in check keeps the offer to one time even
                // when the later steps fail.
                co_await db->removeSetting(QStringLiteral("show_backup_after_setup"));
                if (self) {
                    const bool signedIn = co_await isSignedIn(*db);
                    // self is checked again because the page may be gone after the await.
                    if (self && !signedIn) openDestination(self, QStringLiteral("account"));
                }
            }
        } catch (...) {
        }
        // The bump makes todayProvider and todayFixLeadsProvider read the day again, whether the
        // offer ran, was skipped or failed.
        if (self) state->notifier(tickProvider).bump();
    });
}

void HomeScreen::retranslate() {
    const Tr& tr = t();
    _lock->setToolTip(tr("switch_user"));
    _lock->setAccessibleName(tr("switch_user"));
    _today->setTitle(tr("sales_today"));
    _todayAmount->setFixText(tr("needs_fix"));
    for (const auto& [tile, destination] : _tiles) {
        tile->setLabel(tr(destination->titleKey));
        tile->setFixText(tr("needs_fix"));
    }
    for (const auto& [row, destination] : _rows) row->setTitle(tr(destination->titleKey));
    // refresh() builds translated texts too (the update notice, the sales count, the fix banner),
    // so it runs again in the new language.
    refresh();
}

void HomeScreen::refresh() {
    const Tr& tr = t();
    const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
    const std::optional<Business> shop = business.hasValue() ? business.value() : std::nullopt;
    // With no business, while it loads or after an error, the bar falls back to a fixed name.
    _shopName->setText(shop ? shop->name : QStringLiteral("Tavo"));
    // The tooltip carries the full name the elided label may cut.
    _shopName->setToolTip(_shopName->text());
    const std::optional<User>& user = watch(sessionProvider);
    _userName->setText(user ? user->name : QString());

    // The update notice opens the configured product page, never an address from the check's reply.
    const AsyncValue<std::optional<QString>>& update = watch(updateProvider);
    // A load still running, a failed check and no newer version all give no version and hide the
    // notice.
    const std::optional<QString> version = update.hasValue() ? update.value() : std::nullopt;
    _update->setVisible(version.has_value());
    if (version) {
        _update->setText(tr("update_available", {{QStringLiteral("v"), *version}}));
        const QString page = read(productPageProvider);
        _update->setAction(tr("get_update"),
                           [this, page] { guarded(this, [this, &page] { (void)openUrl(container(), page); }); });
        QPushButton* button = _update->actionButton();
        button->setObjectName(QStringLiteral("getUpdate"));
        // Without a configured product page the button stays visible but disabled.
        button->setEnabled(!page.isEmpty());
        button->setToolTip(page.isEmpty() ? tr("product_page_not_set") : page);
    }

    // Today's figures: none while they first load or after a failed read.
    const bool seeReports = watch(canProvider(Permission::seeReports));
    const AsyncValue<DayReport>& today = watch(todayProvider);
    const bool haveToday = today.hasValue() && !today.hasError();
    // The whole card frame is hidden, not just its row, when the role cannot see reports or
    // today's report has no good value.
    _today->parentWidget()->setVisible(seeReports && haveToday);
    if (haveToday) {
        const DayReport& r = today.value();
        _today->setSubtitle(tr("n_sales", {{QStringLiteral("n"), r.saleCount}}));
        // Sales and VAT are added as a 128-bit integer, so the sum of two 64-bit amounts cannot
        // overflow before figureOf() receives it.
        _todayAmount->setAmount(figureOf(wide::i128(r.salesKobo) + r.vatKobo, {r.salesKobo, r.vatKobo}));
    }
    bool held =
        haveToday && !withinBound(Bound::total, figureOf(wide::i128(today.value().salesKobo) + today.value().vatKobo,
                                                         {today.value().salesKobo, today.value().vatKobo}));
    if (_gain) {
        if (haveToday) {
            // A gain that needs a fix is no good news: never green.
            const std::int64_t gain = today.value().grossProfitKobo();
            const bool gainHeld = !withinBound(Bound::total, gain);
            held = held || gainHeld;
            // A loss, or a gain outside the bound, is drawn in the error colour and anything else
            // in the success colour, so a gain of exactly 0 takes the success colour.
            const QRgb colour = gain < 0 || gainHeld ? theme::kError : theme::kSuccess;
            static_cast<HomeTile*>(_gain)->setColoredAmount(gain, colour);
            _gain->setProperty("gainColor", QColor(colour));
        } else {
            // Without today's figures the tile's amount is cleared and its colour reset.
            static_cast<HomeTile*>(_gain)->setColoredAmount(std::nullopt, theme::kDarkText);
        }
    }

    // The rows behind are looked for only while a figure shown needs a fix.
    const AsyncValue<FixLeads>* leads = seeReports && held ? &watch(todayFixLeadsProvider) : nullptr;
    // Leads still loading or failed hide the banner, as do a role without reports and figures
    // within bounds.
    if (leads && leads->hasValue() && !leads->hasError()) _fix->setLeads(leads->value(), tr);
    else _fix->hide();

    bool shownChanged = false;
    for (const auto& [tile, destination] : _tiles) {
        const bool allowed = !destination->permission || watch(canProvider(*destination->permission));
        // An unset property counts as a change, so a tile's first refresh always asks for a new
        // layout.
        if (tile->property("allowed").toBool() != allowed || !tile->property("allowed").isValid()) shownChanged = true;
        tile->setProperty("allowed", allowed);
    }
    for (const auto& [row, destination] : _rows) {
        row->setVisible(!destination->permission || watch(canProvider(*destination->permission)));
    }
    // The grid is rebuilt only when some tile's permission changed, and only after layOutTiles()
    // has set _columns.
    if (shownChanged && _columns) layOutTiles();
}

void HomeScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (_focusedOnce) return;
    _focusedOnce = true;
    // The cashier starts on the first tile (selling) with the keyboard.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;  // a page opened over home keeps its focus
        QWidget* focused = QApplication::focusWidget();
        // The first tile takes the keyboard unless some widget on this page other than the lock
        // already has it.
        if ((!focused || !isAncestorOf(focused) || focused == _lock) && !_tiles.isEmpty()) {
            _tiles.first().first->setFocus(Qt::OtherFocusReason);
        }
    });
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    // Tiles are placed again only when the window width crosses 700: at 700 there are 2 columns,
    // at 701 there are 3.
    if ((window()->width() > 700 ? 3 : 2) != _columns) layOutTiles();
}

void HomeScreen::layOutTiles() {
    _columns = window()->width() > 700 ? 3 : 2;
    // Every tile leaves the grid first, so hidden tiles leave no gaps and shown ones pack from the
    // top left.
    for (const auto& [tile, destination] : _tiles) _grid->removeWidget(tile);
    int index = 0;
    for (const auto& [tile, destination] : _tiles) {
        const bool allowed = tile->property("allowed").toBool();
        tile->setVisible(allowed);
        if (!allowed) continue;
        // Allowed tiles fill lines left to right: with 3 columns the fifth shown tile, index 4,
        // goes to row 1, column 1.
        _grid->addWidget(tile, index / _columns, index % _columns);
        ++index;
    }
    // Columns beyond the count in use get no stretch, so two columns share the full width rather
    // than leaving room for an empty third.
    for (int c = 0; c < 3; ++c) _grid->setColumnStretch(c, c < _columns ? 1 : 0);
}

}  // namespace tavo
