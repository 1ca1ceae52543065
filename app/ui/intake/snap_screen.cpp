/*
 * Collects photographed pages of a stock book or an invoice, queues them, and turns a queued snap
 * into items and stock. SnapScreen keeps the pages being made, each one a file returned by
 * PhotoEditScreen, hands them to SnapRepo as a queued snap and lists the queue. Reading a snap
 * calls SnapRepo::process and pushes SnapReviewScreen with its rows. SnapReviewScreen lets the
 * rows be corrected, dropped or matched to existing items, then saves new items and receive lines
 * in one addAndReceive call. It pops with true, which tells readSnap to remove the snap from the
 * queue. A shared _busy flag blocks new reads while one runs.
 */
#include "ui/intake/snap_screen.h"

#include "data/items_repo.h"
#include "domain/money.h"
#include "domain/units.h"
#include "engine/channels.h"
#include "ui/intake/photo_edit_screen.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QButtonGroup>
#include <QTimer>
#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

constexpr char16_t kAddPhoto = 0xe439;
constexpr char16_t kCropRotate = 0xe437;
constexpr char16_t kClose = 0xe5cd;
constexpr char16_t kDelete = 0xe872;
constexpr char16_t kPhotoLibrary = 0xe413;
constexpr QRgb kWarningTint = 0xFFFEF6E4;
constexpr QRgb kWarningText = 0xFF8A5A00;
// The thumbnail size in pixels; pictures are decoded at twice this size for the cover fit.
constexpr int kThumbW = 96;
constexpr int kThumbH = 128;
// Grid columns: the pages and the add button fill six cells per row.
constexpr int kPagesPerLine = 6;

/// A small round icon button over a picture.
QPushButton* overlayButton(char16_t icon, const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(icons::glyph(icon), parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    // A fixed 30x30 size with a 15 px radius makes the button a circle.
    b->setFixedSize(30, 30);
    b->setStyleSheet(
        QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 18px; color: white;"
                       " background: rgba(13,13,43,0.72); border: none; border-radius: 15px; padding: 0; }"
                       "QPushButton:focus { border: 2px solid white; }"));
    return b;
}

/// One page of the snap being made: the picture cropped to fill, with a
/// remove button at the top right and an edit button at the bottom left.
class PageThumb : public QWidget {
public:
    PageThumb(const QString& file, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("snapPage"));
        setFixedSize(kThumbW, kThumbH);
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0 && size.height() > 0)
            reader.setScaledSize(size.scaled(kThumbW * 2, kThumbH * 2, Qt::KeepAspectRatioByExpanding));
        _image = reader.read();
        remove = overlayButton(kClose, QStringLiteral("removePage"), this);
        // The remove button sits 4 px in from the top right corner and the edit button 4 px in
        // from the bottom left, both inside the 96x128 thumb.
        remove->move(kThumbW - 34, 4);
        edit = overlayButton(kCropRotate, QStringLiteral("editPage"), this);
        edit->move(4, kThumbH - 34);
    }
    QPushButton* remove;
    QPushButton* edit;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        // Clipping to the rounded rectangle rounds the picture's corners along with the
        // background.
        p.setClipPath(clip);
        p.fillRect(rect(), QColor(theme::kLine));
        if (!_image.isNull()) {
            // Cover fit: the image is scaled to fill the whole thumb and centred, and the overflow
            // on one axis is clipped away.
            const QSizeF fill = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(),
                                fill.height());
            p.drawImage(target, _image);
        }
    }

private:
    QImage _image;
};

// Keys of the refusals a reading can end in, shown through the error's key.
[[maybe_unused]] constexpr const char* kReadingKeys[] = {trKey("snap_needs_account"), trKey("snap_could_not_read"),
                                                         trKey("snap_page_limit"), trKey("acct_failed")};

// The number of rows still checked, shown on the confirm button.
int keptCount(const std::vector<bool>& keep) { return int(std::count(keep.begin(), keep.end(), true)); }

}  // namespace

// Built on first read from the app context and the account repository. The screen and its
// coroutines share the one SnapRepo.
const Provider<std::shared_ptr<SnapRepo>> snapRepoProvider{
    "snapRepo",
    [](Ref& ref) { return std::make_shared<SnapRepo>(ref.read(ctxProvider), ref.read(accountRepoProvider)); }};

// ---------------------------------------------------------------------------
// SnapScreen

SnapScreen::SnapScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("snapScreen"));
    // Kept in a member and copied into each coroutine, so the repo stays alive across awaits even
    // after the page goes.
    _repo = read(snapRepoProvider);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(16);

    _hint = new InfoBanner(QString(), BannerKind::info, {}, {}, body);
    _hint->setObjectName(QStringLiteral("snapHint"));
    layout->addWidget(_hint);
    _noBackup = new InfoBanner(QString(), BannerKind::warning, {}, {}, body);
    _noBackup->setObjectName(QStringLiteral("snapNeedsAccount"));
    _noBackup->hide();
    layout->addWidget(_noBackup);

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(8);
    _book = makeButton(QString(), theme::kChip, body);
    _book->setObjectName(QStringLiteral("kindBook"));
    _invoice = makeButton(QString(), theme::kChip, body);
    _invoice->setObjectName(QStringLiteral("kindInvoice"));
    _kinds = new QButtonGroup(this);
    // In an exclusive group exactly one of book or invoice is checked, and its toggled signal sets
    // _kind for the next snap queued.
    _kinds->setExclusive(true);
    for (QPushButton* b : {_book, _invoice}) {
        b->setCheckable(true);
        b->setMinimumHeight(44);
        _kinds->addButton(b);
        kinds->addWidget(b, 1);
    }
    _book->setChecked(true);
    layout->addLayout(kinds);
    connect(_book, &QPushButton::toggled, this, [this](bool on) {
        if (on) _kind = QStringLiteral("book");
    });
    connect(_invoice, &QPushButton::toggled, this, [this](bool on) {
        if (on) _kind = QStringLiteral("invoice");
    });

    _pagesBox = new QWidget(body);
    _pagesBox->setObjectName(QStringLiteral("snapPages"));
    _pagesLayout = new QGridLayout(_pagesBox);
    _pagesLayout->setContentsMargins(0, 0, 0, 0);
    _pagesLayout->setHorizontalSpacing(12);
    _pagesLayout->setVerticalSpacing(12);
    _pagesLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(_pagesBox);

    _readNow = makeButton(QString(), theme::kFilled, body);
    _readNow->setObjectName(QStringLiteral("readNow"));
    _readNow->setMinimumHeight(52);
    layout->addWidget(_readNow);
    connect(_readNow, &QPushButton::clicked, this, [this] {
        // Ignored while a read runs or when there are no pages, matching the enabled state that
        // showBusy sets.
        if (_busy || _pages.isEmpty()) return;
        guardedAsync(this, [this]() -> QCoro::Task<> { return readNow(); });
    });

    _waitingTitle = new SectionTitle(QString(), body);
    _waitingTitle->setObjectName(QStringLiteral("snapWaiting"));
    layout->addWidget(_waitingTitle);
    _queueBox = new QWidget(body);
    _queueBox->setObjectName(QStringLiteral("snapQueue"));
    _queueLayout = new QVBoxLayout(_queueBox);
    _queueLayout->setContentsMargins(0, 0, 0, 0);
    _queueLayout->setSpacing(8);
    layout->addWidget(_queueBox);
    layout->addStretch(1);
    setContent(new PageBody(body));

    // retranslate builds the pages grid, so the add button exists for the focus call below.
    retranslate();
    // The first thing to do here is to add a page.
    if (auto* add = _pagesBox->findChild<QPushButton*>(QStringLiteral("addPhoto"))) add->setFocus();
    // The queue and the backup state load in the background; until they arrive the queue stays
    // hidden.
    guardedAsync(this, [this]() -> QCoro::Task<> { return reload(); });
}

void SnapScreen::showEvent(QShowEvent* event) {
    BarPage::showEvent(event);
    // The navigator focuses the page itself: the cashier starts by adding a page.
    QTimer::singleShot(0, this, [this] {
        // Acts only while the page itself holds focus, so focus already moved elsewhere is left
        // alone.
        if (!isVisible() || QApplication::focusWidget() != this) return;
        if (auto* add = _pagesBox->findChild<QPushButton*>(QStringLiteral("addPhoto")); add && add->isVisible())
            add->setFocus();
        else if (_readNow->isEnabled()) _readNow->setFocus();
    });
}

void SnapScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("snap_title"));
    _hint->setText(tr("snap_hint"));
    _noBackup->setText(tr("snap_needs_account"));
    _book->setText(tr("snap_book"));
    _invoice->setText(tr("snap_invoice"));
    _waitingTitle->setText(tr("snap_waiting"));
    showPages();
    showQueue();
    showBusy();
}

void SnapScreen::showBusy() {
    _readNow->setText(_busy ? t()("snap_reading") : t()("snap_read_now"));
    // Reading needs at least one page and no read in progress. Each queued card's read button
    // follows the busy flag alone.
    _readNow->setEnabled(!_busy && !_pages.isEmpty());
    for (QPushButton* b : _queueBox->findChildren<QPushButton*>(QStringLiteral("readSnap"))) b->setEnabled(!_busy);
}

void SnapScreen::showPages() {
    QWidget* focused = focusWidget();
    // Recorded before the rebuild, since the focused widget is about to be deleted.
    const bool hadFocus = focused && _pagesBox->isAncestorOf(focused);
    // Later, not now: this may run inside a click of a button in the old pages.
    while (QLayoutItem* item = _pagesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Tr& tr = t();
    int cell = 0;
    for (int i = 0; i < _pages.size(); ++i, ++cell) {
        auto* thumb = new PageThumb(_pages[i], _pagesBox);
        thumb->remove->setToolTip(tr("remove"));
        thumb->remove->setAccessibleName(tr("remove"));
        thumb->edit->setToolTip(tr("photo_fix"));
        thumb->edit->setAccessibleName(tr("photo_fix"));
        // The handler captures the index, which is right only for the list at build time. The size
        // check drops a click on a stale thumb, and every change rebuilds the grid with fresh
        // indices.
        connect(thumb->remove, &QPushButton::clicked, this, [this, i] {
            guarded(this, [this, i] {
                if (i >= _pages.size()) return;
                _pages.removeAt(i);  // the picture file stays on disk
                showPages();
                showBusy();
            });
        });
        connect(thumb->edit, &QPushButton::clicked, this,
                [this, i] { guardedAsync(this, [this, i]() -> QCoro::Task<> { return edit(i); }); });
        // Cells fill row by row: with 7 pages the seventh sits at row 1, column 0, and the add
        // button follows at row 1, column 1.
        _pagesLayout->addWidget(thumb, cell / kPagesPerLine, cell % kPagesPerLine);
        thumb->show();  // now, so that focus and clicks reach it at once
    }
    QPushButton* add = nullptr;
    // The add button is built only while fewer than kSnapMaxPages pages are held.
    if (_pages.size() < kSnapMaxPages) {
        add = new QPushButton(_pagesBox);
        add->setObjectName(QStringLiteral("addPhoto"));
        add->setCursor(Qt::PointingHandCursor);
        add->setFixedSize(kThumbW, kThumbH);
        add->setToolTip(tr("snap_add_page"));
        add->setAccessibleName(tr("snap_add_page"));
        add->setText(icons::glyph(kAddPhoto));
        add->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 34px; color: %1;"
                                          " background: %2; border: 2px dashed %1; border-radius: 10px; }"
                                          "QPushButton:focus { border: %4px solid %3; }")
                               .arg(QColor(theme::kPrimary).name(), QColor(theme::kPrimaryTint).name(),
                                    QColor(theme::kFocusRing).name())
                               .arg(theme::kFocusRingWidth));
        connect(add, &QPushButton::clicked, this,
                [this] { guardedAsync(this, [this]() -> QCoro::Task<> { return take(); }); });
        _pagesLayout->addWidget(add, cell / kPagesPerLine, cell % kPagesPerLine);
        add->show();
    }
    // Focus that was in the grid moves to the add button, or to read-now when the add button is
    // not built.
    if (hadFocus) {
        if (add) add->setFocus();
        else _readNow->setFocus();
    }
}

void SnapScreen::showQueue() {
    // The same teardown as the pages grid: widgets hide now and are deleted on a later event loop
    // pass.
    while (QLayoutItem* item = _queueLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Tr& tr = t();
    // The title and the box hide while the queue is empty.
    _waitingTitle->setVisible(!_queued.isEmpty());
    _queueBox->setVisible(!_queued.isEmpty());
    for (const QJsonValue& v : _queued) {
        const QJsonObject entry = v.toObject();
        // Cards capture the snap's id rather than its position, so their clicks stay right after
        // the list reloads.
        const QString id = entry.value(QStringLiteral("id")).toString();
        auto* card = new QFrame(_queueBox);
        card->setObjectName(QStringLiteral("queuedSnap"));
        card->setProperty("card", true);
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(16, 10, 12, 10);
        h->setSpacing(12);
        QLabel* icon = makeLabel(24, 400, theme::kPrimary, card);
        icon->setFont(theme::iconFont(26));
        icon->setText(icons::glyph(kPhotoLibrary));
        icon->setWordWrap(false);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = makeLabel(theme::kBodyMedium, 600, theme::kDarkText, card);
        title->setObjectName(QStringLiteral("queuedTitle"));
        title->setText(entry.value(QStringLiteral("kind")).toString() == QLatin1String("invoice") ? tr("snap_invoice")
                                                                                                  : tr("snap_book"));
        QLabel* pages = makeLabel(14, 400, theme::kMutedText, card);
        pages->setObjectName(QStringLiteral("queuedPages"));
        // The page count is the length of the entry's "paths" array.
        pages->setText(tr("snap_pages", {{"n", int(entry.value(QStringLiteral("paths")).toArray().size())}}));
        texts->addWidget(title);
        texts->addWidget(pages);
        QPushButton* remove = makeIconButton(kDelete, tr("delete"), card);
        remove->setObjectName(QStringLiteral("deleteSnap"));
        QPushButton* readIt = makeButton(tr("snap_read"), theme::kFilled, card);
        readIt->setObjectName(QStringLiteral("readSnap"));
        readIt->setEnabled(!_busy);
        h->addWidget(icon);
        h->addLayout(texts, 1);
        h->addWidget(remove);
        h->addWidget(readIt);
        connect(remove, &QPushButton::clicked, this,
                [this, id] { guardedAsync(this, [this, id]() -> QCoro::Task<> { return removeSnap(id); }); });
        connect(readIt, &QPushButton::clicked, this, [this, id] {
            // A click while a read runs is ignored.
            if (_busy) return;
            guardedAsync(this, [this, id]() -> QCoro::Task<> { return readSnap(id); });
        });
        _queueLayout->addWidget(card);
        card->show();
    }
}

QCoro::Task<> SnapScreen::reload() {
    QPointer<SnapScreen> self(this);
    std::shared_ptr<SnapRepo> repo = _repo;
    // Each reload takes a new number, and only the most recent one may write its results. Example:
    // reload 1 waits on the repo, a removal starts reload 2, and when reload 1 finishes late its
    // list is dropped because _reloads is 2.
    const int reloadNumber = ++_reloads;
    auto loading = repo->queue();
    // Both awaits finish before the page is touched, so the queue is stored and shown only after
    // the backup check.
    QJsonArray q = co_await loading;
    auto checking = repo->hasBackup();
    const bool backedUp = co_await checking;
    // A reload started later (after a snap was removed or queued) has the newer list.
    if (!self || reloadNumber != self->_reloads) co_return;
    _queued = std::move(q);
    // The needs-account warning shows whenever the repo reports no backup.
    _noBackup->setVisible(!backedUp);
    showQueue();
}

QCoro::Task<> SnapScreen::removeSnap(QString id) {
    QPointer<SnapScreen> self(this);
    std::shared_ptr<SnapRepo> repo = _repo;
    // A failed removal throws out of the coroutine before the reload.
    auto removing = repo->remove(id);
    co_await removing;
    if (!self) co_return;
    {
        auto reloading = reload();
        co_await reloading;
    }
}

QCoro::Task<> SnapScreen::take() {
    QPointer<SnapScreen> self(this);
    ChannelRegistry* channels = read(channelsProvider);
    QVariantMap args;
    args.insert(QStringLiteral("title"), t()("select_file"));
    // The file picker is reached through the "tavo/file_selector" channel, with these picture
    // extensions and several files allowed.
    args.insert(QStringLiteral("extensions"),
                QStringList{QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
                            QStringLiteral("png"), QStringLiteral("webp")});
    args.insert(QStringLiteral("multiple"), true);
    QFuture<QVariant> chosen = channels->invoke(QStringLiteral("tavo/file_selector"), QStringLiteral("openFile"), args);
    const QStringList files = (co_await chosen).toStringList();
    // Chosen files go through the editor one at a time: each one is pushed and awaited before the
    // next. Only an editor that returns a non-empty path adds a page, and leaving an editor skips
    // that file.
    for (const QString& file : files) {
        if (!self) co_return;
        Navigator* navigator = Navigator::of(this);
        if (!navigator) co_return;
        auto* editor = new PhotoEditScreen(container(), file);
        QFuture<Navigator::Result> editing = navigator->push(editor);
        const Navigator::Result result = co_await editing;
        if (!self) co_return;
        if (result && result->canConvert<QString>() && !result->toString().isEmpty()) {
            _pages.append(result->toString());
            showPages();
            showBusy();
        }
    }
    // Focus moves on only when something was chosen.
    if (self && !files.isEmpty()) focusNextAction();
}

void SnapScreen::focusNextAction() {
    // Does nothing while another page covers this one.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() != this) return;
    if (_readNow->isEnabled()) {
        _readNow->setFocus();
    } else if (auto* add = _pagesBox->findChild<QPushButton*>(QStringLiteral("addPhoto")); add && add->isVisible()) {
        add->setFocus();
    }
}

QCoro::Task<> SnapScreen::edit(int index) {
    QPointer<SnapScreen> self(this);
    if (index < 0 || index >= _pages.size()) co_return;
    // The page is remembered by its path, not its index.
    const QString file = _pages[index];
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    auto* editor = new PhotoEditScreen(container(), file);
    QFuture<Navigator::Result> editing = navigator->push(editor);
    const Navigator::Result result = co_await editing;
    if (!self) co_return;
    // The page may have moved while the editor was open: replace it where it is now.
    const qsizetype now = _pages.indexOf(file);
    if (result && !result->toString().isEmpty() && now >= 0) {
        _pages[now] = result->toString();
        showPages();
    }
    focusNextAction();
}

QCoro::Task<> SnapScreen::readNow() {
    QPointer<SnapScreen> self(this);
    std::shared_ptr<SnapRepo> repo = _repo;
    // The pages and the kind are copied before the first await, so changes on the page during the
    // enqueue do not alter what is queued.
    const QStringList pages = _pages;
    const QString kind = _kind;
    _busy = true;
    showBusy();
    QString id;
    try {
        auto queueing = repo->enqueue(pages, kind);
        // On a failed enqueue the pages stay on the screen for another try.
        id = co_await queueing;
    } catch (...) {
        if (self) {
            _busy = false;
            showBusy();
            toast(this, t()("snap_copy_failed"), true);
        }
        co_return;
    }
    if (!self) co_return;
    // Once queued, the pages belong to the snap, so the grid empties.
    _pages.clear();
    showPages();
    {
        // The reload puts the new snap into the queue and into _queued, where readSnap looks up
        // its kind, before reading starts.
        auto reloading = reload();
        co_await reloading;
    }
    if (!self) co_return;
    _busy = false;  // readSnap() turns it on again
    auto reading = readSnap(id);
    co_await reading;
}

QCoro::Task<> SnapScreen::readSnap(QString id) {
    QPointer<SnapScreen> self(this);
    std::shared_ptr<SnapRepo> repo = _repo;
    // The container is taken while the page is certainly alive; the review screen is built from it
    // after the awaits.
    ProviderContainer* box = &container();
    _busy = true;
    showBusy();
    std::exception_ptr failure;
    try {
        // The kind defaults to the current choice and is replaced by the kind stored with the
        // queued snap of this id.
        QString kind = _kind;
        for (const QJsonValue& v : _queued)
            if (v.toObject().value(QStringLiteral("id")).toString() == id)
                kind = v.toObject().value(QStringLiteral("kind")).toString();
        auto reading = repo->process(id);
        std::vector<SnapRow> rows = co_await reading;
        // Each step after an await first checks that the page still exists.
        if (self) {
            auto reloading = reload();
            co_await reloading;
        }
        if (self) {
            if (Navigator* navigator = Navigator::of(this)) {
                auto* review = new SnapReviewScreen(*box, std::move(rows), kind == QLatin1String("invoice"));
                QFuture<Navigator::Result> reviewing = navigator->push(review);
                // The review screen pops with true only after it has saved.
                const Navigator::Result saved = co_await reviewing;
                // The snap leaves the queue once its rows are saved, not before.
                if (saved && saved->toBool()) {
                    auto removing = repo->remove(id);
                    co_await removing;
                }
            }
        }
    } catch (const AccountError& e) {
        if (self) {
            // An account error keyed "needs_internet" is reported as a plain notice that the snap
            // stays queued. Any other key is shown as an error with its own text.
            if (e.key == QLatin1String("needs_internet")) toast(this, t()("snap_queued"));
            else toast(this, t()(e.key), true);
        }
    } catch (const SnapGone&) {
        // Deleted meanwhile: the reloaded list shows it gone.
    } catch (...) {
        // Other failures are held until the busy flag is cleared and the queue reloaded, then
        // rethrown to the caller.
        failure = std::current_exception();
    }
    if (self) {
        _busy = false;
        showBusy();
        {
            auto reloading = reload();
            co_await reloading;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// SnapReviewScreen

SnapReviewScreen::SnapReviewScreen(ProviderContainer& container, std::vector<SnapRow> rows, bool invoice,
                                   QWidget* parent)
    : BarPage(container, parent), _rows(std::move(rows)), _invoice(invoice), _keep(_rows.size(), true) {
    setObjectName(QStringLiteral("snapReviewScreen"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(12);
    _hint = new InfoBanner(QString(), BannerKind::warning, {}, {}, body);
    _hint->setObjectName(QStringLiteral("snapCheckHint"));
    layout->addWidget(_hint);

    // One card is built per row, in row order. _cards, _rows and _keep share the index i that
    // every handler below captures.
    for (int i = 0; i < int(_rows.size()); ++i) {
        RowWidgets w{};
        w.card = new QFrame(body);
        w.card->setObjectName(QStringLiteral("snapRow"));
        w.card->setAttribute(Qt::WA_StyledBackground);
        auto* v = new QVBoxLayout(w.card);
        v->setContentsMargins(14, 10, 14, 12);
        v->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        w.keep = new QCheckBox(w.card);
        w.keep->setObjectName(QStringLiteral("keepRow"));
        w.keep->setChecked(true);
        w.name = new TextField(QString(), w.card);
        w.name->setObjectName(QStringLiteral("rowName"));
        w.name->setText(_rows[i].name);
        top->addWidget(w.keep, 0, Qt::AlignBottom);
        top->addWidget(w.name, 1);
        v->addLayout(top);
        auto* fields = new QHBoxLayout;
        fields->setSpacing(10);
        w.quantity = new TextField(QString(), w.card);
        w.quantity->setObjectName(QStringLiteral("rowQuantity"));
        w.quantity->setText(_rows[i].quantity);
        w.unit = new TextField(QString(), w.card);
        w.unit->setObjectName(QStringLiteral("rowUnit"));
        w.unit->setText(_rows[i].unit);
        w.price = new TextField(QString(), w.card);
        w.price->setObjectName(QStringLiteral("rowPrice"));
        w.price->lineEdit()->setPrefix(QStringLiteral("₦ "));
        w.price->setText(_rows[i].unitPrice);
        w.match = new DropDown(w.card);
        w.match->setObjectName(QStringLiteral("rowMatch"));
        auto* matchBox = new QVBoxLayout;
        matchBox->setSpacing(4);
        QLabel* matchLabel = makeLabel(14, 600, theme::kMutedText, w.card);
        matchLabel->setObjectName(QStringLiteral("rowMatchLabel"));
        matchBox->addWidget(matchLabel);
        matchBox->addWidget(w.match);
        fields->addWidget(w.quantity, 2);
        fields->addWidget(w.unit, 2);
        fields->addWidget(w.price, 3);
        fields->addLayout(matchBox, 4);
        v->addLayout(fields);
        w.note = makeLabel(14, 400, kWarningText, w.card);
        w.note->setObjectName(QStringLiteral("rowNote"));
        w.note->setText(_rows[i].note);
        w.note->setVisible(!_rows[i].note.isEmpty());
        v->addWidget(w.note);
        layout->addWidget(w.card);

        // Unchecking a row clears its field errors through flag and lowers the count on the
        // button.
        connect(w.keep, &QCheckBox::toggled, this, [this, i](bool on) {
            guarded(this, [this, i, on] {
                _keep[i] = on;
                _edited = true;
                flag(i);
                showButton();
            });
        });
        // A name edit recolours the card through tint, and like every edit it marks work that
        // leaving would lose.
        connect(w.name->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& s) {
            guarded(this, [this, i, &s] {
                _rows[i].name = s;
                _edited = true;
                tint(i);
            });
        });
        // The quantity is stored trimmed and checked at once, so its error shows while typing.
        connect(w.quantity->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& s) {
            guarded(this, [this, i, &s] {
                _rows[i].quantity = s.trimmed();
                _edited = true;
                tint(i);
                flag(i);
            });
        });
        connect(w.unit->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& s) {
            // The unit is stored trimmed and in lower case, the form that confirm looks up among
            // the item's unit names.
            _rows[i].unit = s.trimmed().toLower();
            _edited = true;
        });
        connect(w.price->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& s) {
            guarded(this, [this, i, &s] {
                _rows[i].unitPrice = s.trimmed();
                _edited = true;
                flag(i);
            });
        });
        connect(w.match, &QComboBox::activated, this, [this, i](int index) {
            guarded(this, [this, i, index] {
                // The drop-down's data is the item id, and the new-item entry's data is empty,
                // which clears the match.
                const QString id = _cards[i].match->itemData(index).toString();
                _rows[i].productId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
                _edited = true;
            });
        });
        _cards.push_back(w);
        // The card's colour is set once it is built; later edits call tint again.
        tint(i);
    }

    _confirm = makeButton(QString(), theme::kFilled, body);
    _confirm->setObjectName(QStringLiteral("confirmRows"));
    _confirm->setMinimumHeight(52);
    layout->addWidget(_confirm);
    layout->addStretch(1);
    setContent(new PageBody(body, 900));
    connect(_confirm, &QPushButton::clicked, this, [this] {
        // Saving waits for the item list, since the matches are checked against it.
        if (_busy || !_itemsLoaded) return;
        guardedAsync(this, [this]() -> QCoro::Task<> { return confirm(); });
    });

    retranslate();
    // Focus starts on the first row's name, or on the button when there are no rows.
    if (!_cards.empty()) _cards.front().name->lineEdit()->setFocus();
    else _confirm->setFocus();
    guardedAsync(this, [this]() -> QCoro::Task<> { return loadItems(); });
}

std::optional<LeaveQuestion> SnapReviewScreen::workToLose() {
    // Leaving asks first only after an edit, and not while a save runs.
    if (!_edited || _busy) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_snap_title"), tr("leave_snap_body")};
}

void SnapReviewScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("snap_check_rows"));
    _hint->setText(tr("snap_check_hint"));
    for (RowWidgets& w : _cards) {
        w.name->setLabel(tr("item_name"));
        w.quantity->setLabel(tr("quantity"));
        w.unit->setLabel(tr("unit_name"));
        w.price->setLabel(tr("price"));
        if (auto* label = w.card->findChild<QLabel*>(QStringLiteral("rowMatchLabel"))) label->setText(tr("snap_match"));
        w.keep->setAccessibleName(tr("snap_keep_row"));
    }
    // flag is rerun so that the error texts come out in the new language.
    for (int i = 0; i < int(_cards.size()); ++i) flag(i);
    fillMatches();
    showButton();
}

bool SnapReviewScreen::flag(int row) {
    const Tr& tr = t();
    const bool kept = _keep[row];
    // Both fields are read with their typed readers. An unchecked row's errors are cleared, and
    // the result is true only when neither field shows an error.
    const FieldValue qty = fieldValueOf(readTypedMilli(_rows[row].quantity));
    const FieldValue price = fieldValueOf(readTypedKobo(_rows[row].unitPrice, bounds::kPriceKobo));
    _cards[row].quantity->setError(kept ? fieldProblem(tr, qty, tr("quantity"), false) : QString());
    _cards[row].price->setError(kept ? fieldProblem(tr, price, tr("price"), true) : QString());
    return !_cards[row].quantity->hasError() && !_cards[row].price->hasError();
}

void SnapReviewScreen::tint(int row) {
    const bool low = _rows[row].low();
    _cards[row].card->setProperty("low", low);
    _cards[row].card->setStyleSheet(
        QStringLiteral("#snapRow { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(QColor(low ? kWarningTint : theme::kSurface).name(), QColor(theme::kLine).name()));
}

void SnapReviewScreen::fillMatches() {
    const Tr& tr = t();
    for (int i = 0; i < int(_cards.size()); ++i) {
        DropDown* drop = _cards[i].match;
        // The blocker keeps the clearing and refilling from emitting the drop-down's signals.
        const QSignalBlocker block(drop);
        drop->clear();
        // Entry 0 is always the new item with empty data, so index 0 means no match.
        drop->addItem(tr("snap_new_item"), QString());
        for (const ItemView& item : _items) drop->addItem(item.product.name, item.product.id);
        int at = 0;
        const std::optional<QString>& match = _rows[i].productId;
        // findData gives -1 for an id not in the list, and max turns that into entry 0.
        if (match) at = std::max(0, drop->findData(*match));
        // A match the list does not hold (an item no longer in use) shows, and saves, as a new item.
        if (_itemsLoaded && at == 0) _rows[i].productId.reset();
        drop->setCurrentIndex(at);
        // Matching is possible only once the list is loaded and while no save runs.
        drop->setEnabled(_itemsLoaded && !_busy);
    }
}

void SnapReviewScreen::showButton() {
    // Example: five rows with two unchecked show a count of 3.
    _confirm->setText(_busy ? t()("saving") : t()("snap_confirm_n", {{"n", keptCount(_keep)}}));
    _confirm->setEnabled(!_busy && _itemsLoaded);
}

QCoro::Task<> SnapReviewScreen::loadItems() {
    QPointer<SnapReviewScreen> self(this);
    std::shared_ptr<ItemsRepo> repo = read(itemsRepoProvider);
    auto loading = repo->items();
    // A failure here leaves _itemsLoaded false, so the confirm button stays disabled.
    std::vector<ItemView> items = co_await loading;
    if (!self) co_return;
    _items = std::move(items);
    _itemsLoaded = true;
    fillMatches();
    showButton();
}

QCoro::Task<> SnapReviewScreen::confirm() {
    QPointer<SnapReviewScreen> self(this);
    // A kept row whose quantity or price does not read waits with its field's
    // message: it is never saved as 0 or as no price.
    int firstBad = -1;
    // Every row is flagged, not just the first bad one, so all messages show at once; focus goes
    // to the first failing row.
    for (int i = 0; i < int(_rows.size()); ++i)
        if (!flag(i) && firstBad < 0) firstBad = i;
    if (firstBad >= 0) {
        // The quantity field takes focus when both fields of that row show an error.
        TextField* field = _cards[firstBad].quantity->hasError() ? _cards[firstBad].quantity : _cards[firstBad].price;
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        co_return;
    }
    _busy = true;
    showButton();
    std::vector<ItemInput> newItems;
    std::vector<ReceiveLine> lines;
    int serialRows = 0;
    for (int i = 0; i < int(_rows.size()); ++i) {
        if (!_keep[i]) continue;
        const SnapRow& row = _rows[i];
        // Read above: a blank quantity is none received, a blank price is no price.
        const FieldValue qtyRead = fieldValueOf(readTypedMilli(row.quantity));
        const std::int64_t qty = qtyRead.checked(0);
        const std::optional<std::int64_t> price = readTypedKobo(row.unitPrice, bounds::kPriceKobo).number();
        const QString unit = row.unit.trimmed().toLower();
        const ItemView* item = nullptr;
        // A productId that matches no loaded item leaves item null, and the row is then saved as a
        // new item under its name.
        if (row.productId)
            for (const ItemView& it : _items)
                if (it.product.id == *row.productId) item = &it;
        if (item) {
            if (item->type() == MeasureType::serial) {
                ++serialRows;  // these need their serial numbers: the receive page takes them
                continue;
            }
            const std::vector<UnitDef> units = item->allUnits();
            const UnitDef* named = unitNamed(units, unit);
            ReceiveLine line;
            line.productId = item->product.id;
            // A unit name the item does not know falls back to the item's first unit.
            line.unit = named ? *named : units.front();
            line.qtyMilli = qty;
            // Only an invoice carries a cost; a stock-book row receives stock without one.
            if (_invoice) line.unitCostKobo = price;
            lines.push_back(line);
            continue;
        }
        const QString name = row.name.trimmed();
        // A new-item row with a blank name is dropped silently.
        if (name.isEmpty()) continue;
        ItemInput input;
        input.name = name;
        input.measureType =
            !unit.isEmpty() && unit != QLatin1String("piece") ? MeasureType::measure : MeasureType::count;
        input.baseUnit = unit.isEmpty() ? QStringLiteral("piece") : unit;
        // A blank price: the item starts without one.
        const std::int64_t priceKobo = price ? *price : 0;
        // Example: an invoice row "Rice", 5, "kg", 1200 becomes a measured item based on kg, with
        // that price as its cost and a sell price of 0. The same row from a stock book gets the
        // price as its sell price and a cost of 0.
        if (_invoice) {
            input.costPriceKobo = priceKobo;
            input.sellPriceKobo = 0;
        } else {
            input.costPriceKobo = 0;
            input.sellPriceKobo = priceKobo;
        }
        input.openingMilli = qty;
        newItems.push_back(input);
    }
    std::shared_ptr<ItemsRepo> repo = read(itemsRepoProvider);
    ProviderContainer* box = &container();
    try {
        // New items and receive lines go in one call, so matched rows and new rows are saved
        // together.
        auto saving = repo->addAndReceive(newItems, lines);
        co_await saving;
    } catch (...) {
        // Nothing was written: the rows stay for another try.
        const StoreFailCause cause = storeFailCause(std::current_exception());
        if (self) {
            _busy = false;
            showButton();
            fillMatches();
            // The store failure's cause picks the message: too large, disk full, read-only, or a
            // general store failure.
            const char* key = cause == StoreFailCause::tooLarge   ? trKey("import_err_too_large")
                              : cause == StoreFailCause::diskFull ? trKey("import_fail_disk_full")
                              : cause == StoreFailCause::readOnly ? trKey("import_fail_read_only")
                                                                  : trKey("import_fail_store");
            toast(this, t()(key), true);
        }
        co_return;
    }
    // The tick is bumped through the container taken before the await, so listeners hear of the
    // save even after the page has closed.
    box->notifier(tickProvider).bump();
    if (!self) co_return;
    const Tr& tr = t();
    QString message = tr("snap_saved", {{"items", int(newItems.size())}, {"stock", int(lines.size())}});
    // Rows for serial items were left out, and the message says how many.
    if (serialRows > 0) message += u' ' + tr("snap_serial_rows", {{"n", serialRows}});
    toast(this, message);
    // Pops with true, which tells readSnap that the rows are saved and the snap can leave the
    // queue.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
        navigator->pop(QVariant(true));
}

// The factory ignores its argument.
QWidget* makeSnapScreen(ProviderContainer& container, const QVariant&) { return new SnapScreen(container); }

}  // namespace tavo
