#include "ui/intake/import_screen.h"

#include "data/items_repo.h"
#include "domain/intake/pdf_error.h"
#include "domain/intake/pdf_table.h"
#include "domain/money.h"
#include "engine/channels.h"
#include "ui/kit/focus_rules.h"
#include "ui/kit/guarded.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace tavo {

namespace {

const QString kTemplateName = QStringLiteral("tavo-items-template.csv");
constexpr int kPreviewRows = 4;
// A failure row's least height; a reason that needs more room (a long column
// title, a language whose words run longer, a font with taller lines) gets
// the height its text needs.
constexpr int kFailureRowHeight = 64;
constexpr int kFailureRowsShown = 6;
// The failure row's margins either side, its "Row N" column, and the room
// kept above and below its text.
constexpr int kFailureSideMargin = 12;
constexpr int kFailureRowColumn = 90;
constexpr int kFailureTextPadding = 8;

// Keys the page builds from a prefix or receives from the checks and the reader.
[[maybe_unused]] constexpr const char* kBuiltKeys[] = {
    trKey("field_name"),
    trKey("field_category"),
    trKey("field_barcode"),
    trKey("field_costPrice"),
    trKey("field_sellPrice"),
    trKey("field_quantity"),
    trKey("field_unit"),
    trKey("field_lowStock"),
    trKey("field_ignore"),
    trKey("pdf_not_pdf"),
    trKey("pdf_encrypted"),
    trKey("pdf_no_text"),
    trKey("pdf_too_large"),
    trKey("import_err_code_shape"),
    trKey("import_err_page_break"),
    trKey("import_err_no_name"),
    trKey("import_err_duplicate"),
    trKey("import_err_price"),
    trKey("import_err_qty"),
    trKey("import_err_too_long"),
    trKey("import_err_too_large"),
    trKey("import_file_too_many_rows"),
    trKey("import_file_too_many_columns"),
    trKey("import_err_cut_off"),
    trKey("import_err_columns"),
    trKey("import_err_duplicate_barcode"),
    trKey("barcode_held_by_other"),
    trKey("import_err_wrapped"),
    trKey("import_err_code_shortened"),
    trKey("import_err_too_narrow"),
    trKey("import_err_name_held"),
    trKey("import_err_code_dressed"),
    trKey("import_err_code_zero"),
    trKey("import_err_two_codes"),
    trKey("import_err_price_check"),
    trKey("import_err_total_row"),
    trKey("import_err_name_only"),
    trKey("import_err_above_header"),
    trKey("import_err_header_again"),
    trKey("import_err_two_headers"),
};

// The lines of a file left out above its column names (a title, an empty
// line), each in its own words and quoted, or an empty text when none was.
// Lines flagged as items stand in the list of rows left out instead.
QString skippedAboveText(const ImportTable& table, const Tr& tr) {
    constexpr int kShownChars = 80;
    QStringList lines;
    for (qsizetype line = 0; line < table.linesAbove(); ++line) {
        if (!table.lineAboveProblem(line).isEmpty()) continue;
        QStringList words;
        for (const QString& cell : table.lineAbove(line))
            if (!cell.trimmed().isEmpty()) words.append(cell.trimmed());
        QString text = words.join(u' ');
        if (text.isEmpty()) {
            lines.append(tr("import_skipped_empty"));
            continue;
        }
        if (text.size() > kShownChars) text = text.left(kShownChars - 1) + u'…';
        lines.append(u'“' + text + u'”');
    }
    if (lines.isEmpty()) return {};
    return tr("import_skipped_above", {{"n", int(lines.size())}, {"lines", lines.join(QStringLiteral(", "))}});
}

// The first data cells whose reading depends on the decimal mark (they hold a
// "," or "."), prices before quantities, as "cell → stored value".
QStringList markExamples(const ImportTable& table, const QList<ImportField>& mapping, DecimalMark mark, const Tr& tr) {
    constexpr int kExamples = 3;
    QStringList out;
    for (const bool prices : {true, false}) {
        for (qsizetype r = 1; r < table.rowCount() && out.size() < kExamples; ++r) {
            for (qsizetype c = 0; c < mapping.size() && out.size() < kExamples; ++c) {
                const ImportField f = mapping[c];
                const bool price = f == ImportField::costPrice || f == ImportField::sellPrice;
                const bool qty = f == ImportField::quantity || f == ImportField::lowStock;
                if (prices ? !price : !qty) continue;
                const QString cell = table.cell(r, c).trimmed().toString();
                if (!cell.contains(u',') && !cell.contains(u'.')) continue;
                const TypedNumber number = readImportNumber(cell, f, mark);
                const QString stored = number.kind() == TypedNumber::Kind::tooLarge ? tr("too_large")
                                       : !number.isValue()                          ? tr("import_mark_unreadable")
                                                           : figureText(number.checked(), tr("needs_fix"),
                                                                        price ? Bound::price : Bound::quantity);
                out.append(cell + QStringLiteral(" → ") + stored);
            }
        }
    }
    return out;
}

const char* causeKey(StoreFailCause cause) {
    switch (cause) {
    case StoreFailCause::diskFull: return trKey("import_fail_disk_full");
    case StoreFailCause::readOnly: return trKey("import_fail_read_only");
    case StoreFailCause::tooLarge: return trKey("import_err_too_large");
    case StoreFailCause::store: break;
    }
    return trKey("import_fail_store");
}

/// Paints one failure: "Row N" in muted grey, then the problem in the problem
/// red; the current row of the focused list in the focus ring.
class FailureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const QRect r = option.rect.adjusted(kFailureSideMargin, 0, -kFailureSideMargin, 0);
        if (index.row() > 0) {
            p->setPen(QColor(theme::kLine));
            p->drawLine(option.rect.topLeft(), option.rect.topRight());
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(theme::focusPen());
            p->setBrush(Qt::NoBrush);
            const qreal inset = theme::kFocusRingWidth / 2.0 + 1;
            p->drawRoundedRect(QRectF(option.rect).adjusted(inset, inset, -inset, -inset), 8, 8);
        }
        QFont font = textFont(option);
        font.setWeight(QFont::DemiBold);
        p->setFont(font);
        p->setPen(QColor(theme::kMutedText));
        const QString row = index.data(Qt::UserRole).toString();
        p->drawText(QRect(r.left(), r.top(), kFailureRowColumn, r.height()), Qt::AlignVCenter | Qt::AlignLeft, row);
        p->setFont(textFont(option));
        p->setPen(QColor(theme::kError));
        const QRect text(r.left() + kFailureRowColumn, r.top(), r.width() - kFailureRowColumn, r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
    /// The least height, or the reason's wrapped lines at the width the list
    /// gives it, measured in the font it is painted in.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        const int rowWidth = view ? view->viewport()->width() : option.rect.width();
        const int textWidth = std::max(1, rowWidth - 2 * kFailureSideMargin - kFailureRowColumn);
        const QRect need = QFontMetrics(textFont(option))
                               .boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap,
                                             index.data(Qt::DisplayRole).toString());
        return {200, std::max(kFailureRowHeight, need.height() + kFailureTextPadding)};
    }

private:
    static QFont textFont(const QStyleOptionViewItem& option) {
        QFont font = option.font;
        font.setPixelSize(theme::kBodyMedium);
        font.setWeight(QFont::Normal);
        return font;
    }
};

/// The failed rows: each as tall as its reason needs at the list's width,
/// and the list as tall as its first rows, read again whenever its width
/// changes.
class FailureList : public QListView {
public:
    using QListView::QListView;
    void fitRows() {
        const int shown = std::min(kFailureRowsShown, model() ? model()->rowCount() : 0);
        int height = 2 * frameWidth();
        for (int i = 0; i < shown; ++i) height += sizeHintForRow(i);
        setFixedHeight(std::max(height, 4));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) {
            scheduleDelayedItemsLayout();
            fitRows();
        }
    }
};

}  // namespace

/// The failed rows of a check: DisplayRole the problem's text, UserRole "Row N".
class ImportFailuresModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    /// The failures, with the file's header to name the column of each.
    void set(QList<ImportFailure> failures, QStringList header, Tr tr) {
        beginResetModel();
        _failures = std::move(failures);
        _header = std::move(header);
        _tr = std::move(tr);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_failures.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _failures.size() || !_tr) return {};
        const ImportFailure& f = _failures[index.row()];
        const Tr& tr = *_tr;
        if (role == Qt::DisplayRole) return text(f, tr);
        if (role == Qt::UserRole) return tr("row") + u' ' + QString::number(f.rowNumber);
        if (role == Qt::AccessibleTextRole) return tr("row") + u' ' + QString::number(f.rowNumber) + u' ' + text(f, tr);
        return {};
    }

private:
    // The reason, after the title of the column it is about ("“Cost price”: …").
    QString text(const ImportFailure& f, const Tr& tr) const {
        const QString reason = tr(f.key);
        const QString title = f.column >= 0 ? _header.value(f.column).left(40).simplified() : QString();
        return title.isEmpty() ? reason : QStringLiteral("“%1”: %2").arg(title, reason);
    }

    QList<ImportFailure> _failures;
    QStringList _header;
    std::optional<Tr> _tr;
};

ImportFile readImportFile(const QString& path, const QSet<QString>& heldCodes, const QSet<QString>& heldNames) {
    ImportFile out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.errorKey = QString::fromLatin1(trKey("import_file_unreadable"));
        return out;
    }
    if (file.size() > kMaxImportFileBytes) {
        out.errorKey = QString::fromLatin1(trKey("import_file_too_big"));
        return out;
    }
    const QByteArray bytes = file.read(kMaxImportFileBytes + 1);
    if (bytes.size() > kMaxImportFileBytes) {
        out.errorKey = QString::fromLatin1(trKey("import_file_too_big"));
        return out;
    }
    if (file.error() != QFile::NoError) {
        out.errorKey = QString::fromLatin1(trKey("import_file_unreadable"));
        return out;
    }
    file.close();
    return readImportBytes(bytes, QFileInfo(path).fileName().toLower().endsWith(QLatin1String(".pdf")), heldCodes,
                           heldNames);
}

QByteArray itemListTemplate() {
    return QByteArrayLiteral(
        "Name,Category,Barcode,Cost price,Selling price,Quantity,Unit,Low stock level\r\n"
        "Golden Penny Spaghetti 500g,Provisions,,650,800,40,piece,10\r\n"
        "Peak Milk 400g tin,Provisions,,2100,2500,24,piece,6\r\n");
}

ImportScreen::ImportScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("importScreen"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 24);
    layout->setSpacing(14);

    _busyBar = new BusyBar(body);
    layout->addWidget(_busyBar);
    _how = new InfoBanner(QString(), BannerKind::info, {}, {}, body);
    _how->setObjectName(QStringLiteral("importHow"));
    layout->addWidget(_how);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _templateButton = makeButton(QString(), theme::kOutlined, body);
    _templateButton->setObjectName(QStringLiteral("getTemplate"));
    _pickButton = makeButton(QString(), theme::kFilled, body);
    _pickButton->setObjectName(QStringLiteral("pickFile"));
    for (QPushButton* b : {_templateButton, _pickButton}) b->setFixedHeight(52);
    buttons->addWidget(_templateButton, 1);
    buttons->addWidget(_pickButton, 1);
    layout->addLayout(buttons);

    _loaded = new QWidget(body);
    auto* loaded = new QVBoxLayout(_loaded);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(12);
    _matchTitle = new SectionTitle(QString(), _loaded);
    loaded->addWidget(_matchTitle);
    // The headings come from the file, in its own words: the line says so.
    _matchHint = makeLabel(14, 400, theme::kMutedText, _loaded);
    _matchHint->setObjectName(QStringLiteral("matchHint"));
    loaded->addWidget(_matchHint);
    // A title or empty lines above the column names are left out, and said so.
    _skippedAbove = makeLabel(14, 400, theme::kMutedText, _loaded);
    _skippedAbove->setObjectName(QStringLiteral("skippedAbove"));
    loaded->addWidget(_skippedAbove);
    _columns = new QWidget(_loaded);
    // Two columns of the file side by side: the check and the failed rows stay in sight.
    _columnsLayout = new QGridLayout(_columns);
    _columnsLayout->setContentsMargins(0, 0, 0, 0);
    _columnsLayout->setHorizontalSpacing(20);
    _columnsLayout->setVerticalSpacing(8);
    _columns->installEventFilter(this);
    loaded->addWidget(_columns);

    // How the numbers read, shown when the file's numbers leave it open.
    _marksLine = new QWidget(_loaded);
    _marksLine->setObjectName(QStringLiteral("decimalMarks"));
    auto* marks = new QVBoxLayout(_marksLine);
    marks->setContentsMargins(0, 4, 0, 0);
    marks->setSpacing(6);
    auto* marksRow = new QHBoxLayout;
    marksRow->setSpacing(12);
    _marksLabel = makeLabel(theme::kBodyMedium, 700, theme::kDarkText, _marksLine);
    _marksLabel->setWordWrap(false);
    _marksDrop = new DropDown(_marksLine);
    _marksDrop->setObjectName(QStringLiteral("decimalMark"));
    _marksDrop->addItem(QString(), int(DecimalMark::point));
    _marksDrop->addItem(QString(), int(DecimalMark::comma));
    marksRow->addWidget(_marksLabel);
    marksRow->addWidget(_marksDrop, 1);
    marks->addLayout(marksRow);
    _marksExamples = makeLabel(theme::kBodyMedium, 400, theme::kMutedText, _marksLine);
    _marksExamples->setObjectName(QStringLiteral("decimalMarkExamples"));
    marks->addWidget(_marksExamples);
    loaded->addWidget(_marksLine);
    connect(_marksDrop, &QComboBox::activated, this, [this](int index) {
        guarded(this, [this, index] {
            if (!_table || index < 0) return;
            _marks.mark = DecimalMark(_marksDrop->itemData(index).toInt());
            _markChosen = true;
            recheck();
        });
    });

    _previewTitle = new SectionTitle(QString(), _loaded);
    _previewTitle->setObjectName(QStringLiteral("previewTitle"));
    loaded->addWidget(_previewTitle);
    _preview = new QFrame(_loaded);
    _preview->setObjectName(QStringLiteral("preview"));
    _preview->setProperty("card", true);
    _previewLayout = new QVBoxLayout(_preview);
    _previewLayout->setContentsMargins(16, 8, 16, 8);
    _previewLayout->setSpacing(0);
    loaded->addWidget(_preview);

    _failedTitle = new SectionTitle(QString(), _loaded);
    loaded->addWidget(_failedTitle);
    _failuresModel = new ImportFailuresModel(this);
    auto* failedList = new FailureList(_loaded);
    _failedList = failedList;
    _failedList->setObjectName(QStringLiteral("failedRows"));
    _failedList->setModel(_failuresModel);
    _failedList->setItemDelegate(new FailureDelegate(_failedList));
    _failedList->setUniformItemSizes(false);
    _failedList->setResizeMode(QListView::Adjust);
    _failedList->setSelectionMode(QAbstractItemView::NoSelection);
    _failedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _failedList->setProperty("card", true);
    _failedList->setStyleSheet(
        QStringLiteral("QListView { background: white; border: 1px solid %1; border-radius: 14px; }")
            .arg(QColor(theme::kLine).name()));
    loaded->addWidget(_failedList);
    // Rows whose names the shop's items already have are left out unless the
    // shopkeeper chooses to add them as items of their own.
    _addHeldBox = new QCheckBox(_loaded);
    _addHeldBox->setObjectName(QStringLiteral("addHeldNames"));
    loaded->addWidget(_addHeldBox);
    connect(_addHeldBox, &QCheckBox::toggled, this, [this](bool on) {
        guarded(this, [this, on] {
            if (on == _addHeldNames) return;
            _addHeldNames = on;
            recheck();
        });
    });

    loaded->addSpacing(8);
    _errorBanner = new InfoBanner(QString(), BannerKind::problem, {}, {}, _loaded);
    _errorBanner->setObjectName(QStringLiteral("importError"));
    loaded->addWidget(_errorBanner);
    _importButton = makeButton(QString(), theme::kFilled, _loaded);
    _importButton->setObjectName(QStringLiteral("importRows"));
    _importButton->setMinimumHeight(48);
    loaded->addWidget(_importButton);
    _progressBar = new QProgressBar(_loaded);
    _progressBar->setObjectName(QStringLiteral("importProgressBar"));
    _progressBar->setTextVisible(false);
    _progressBar->setMaximumHeight(6);
    loaded->addWidget(_progressBar);
    _progressText = makeLabel(theme::kBodyMedium, 400, theme::kMutedText, _loaded);
    _progressText->setObjectName(QStringLiteral("importProgress"));
    _progressText->setAlignment(Qt::AlignCenter);
    loaded->addWidget(_progressText);
    _doneBanner = new InfoBanner(QString(), BannerKind::ok, {}, {}, _loaded);
    _doneBanner->setObjectName(QStringLiteral("importedBanner"));
    loaded->addWidget(_doneBanner);
    layout->addWidget(_loaded);
    layout->addStretch(1);

    setContent(new PageBody(body));

    _poll = new QTimer(this);
    _poll->setInterval(50);
    connect(_poll, &QTimer::timeout, this, [this] { showProgress(); });

    connect(_templateButton, &QPushButton::clicked, this,
            [this] { guardedAsync(this, [this]() -> QCoro::Task<> { return shareTemplate(); }); });
    connect(_pickButton, &QPushButton::clicked, this,
            [this] { guardedAsync(this, [this]() -> QCoro::Task<> { return pick(); }); });
    connect(_importButton, &QPushButton::clicked, this, [this] {
        if (_busy || _reading || !_check || _check->good.isEmpty()) return;
        guardedAsync(this, [this]() -> QCoro::Task<> { return runImport(); });
    });

    retranslate();
    _pickButton->setFocus();
}

ImportScreen::~ImportScreen() = default;

void ImportScreen::showEvent(QShowEvent* event) {
    BarPage::showEvent(event);
    // The navigator focuses the page itself: the cashier starts by picking a file.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && QApplication::focusWidget() == this && _pickButton->isEnabled()) _pickButton->setFocus();
    });
}

void ImportScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("import_list"));
    _how->setText(tr("import_how"));
    _templateButton->setText(tr("get_template"));
    _pickButton->setText(tr("pick_file"));
    _matchTitle->setText(tr("match_columns"));
    _matchHint->setText(tr("match_columns_hint"));
    _failedTitle->setText(tr("rows_that_failed"));
    _addHeldBox->setText(tr("import_add_held_names"));
    _marksLabel->setText(tr("import_numbers_read_as"));
    _marksDrop->setItemText(0, tr("import_mark_point"));
    _marksDrop->setItemText(1, tr("import_mark_comma"));
    rebuildColumns();
    showCheck();
}

QCoro::Task<> ImportScreen::pick() {
    QPointer<ImportScreen> self(this);
    ChannelRegistry* channels = read(channelsProvider);
    QVariantMap args;
    args.insert(QStringLiteral("title"), t()("select_file"));
    args.insert(QStringLiteral("extensions"),
                QStringList{QStringLiteral("csv"), QStringLiteral("txt"), QStringLiteral("pdf")});
    args.insert(QStringLiteral("multiple"), false);
    // Turning the button off moves the keyboard on to another control: once
    // the button takes clicks again, the keyboard comes back to it.
    const bool hadKeyboard = _pickButton->hasFocus();
    _pickButton->setEnabled(false);
    const auto pickable = [this, hadKeyboard] {
        _pickButton->setEnabled(!_busy);
        if (hadKeyboard && _pickButton->isEnabled()) _pickButton->setFocus();
    };
    QFuture<QVariant> chosen = channels->invoke(QStringLiteral("tavo/file_selector"), QStringLiteral("openFile"), args);
    QStringList paths;
    try {
        paths = (co_await chosen).toStringList();
    } catch (...) {
        if (self) pickable();
        throw;
    }
    if (!self) co_return;
    if (paths.isEmpty()) {
        pickable();
        co_return;
    }
    // The table on the page is not the one being read: it cannot be imported
    // until the new one is shown (or the reading fails and it stays).
    _reading = true;
    _busyBar->setBusy(true);
    showImportButton();
    // The shop's barcodes and names: a row whose code another item holds, or
    // whose name an item already has, is flagged.
    QFuture<QSet<QString>> held = read(itemsRepoProvider)->barcodesHeld();
    QFuture<QSet<QString>> named = read(itemsRepoProvider)->namesHeld();
    QSet<QString> heldCodes, heldNames;
    try {
        heldCodes = co_await held;
        heldNames = co_await named;
    } catch (...) {
        if (self) {
            _reading = false;
            _busyBar->setBusy(false);
            pickable();
            showImportButton();
        }
        throw;
    }
    if (!self) co_return;
    QFuture<ImportFile> reading = QtConcurrent::run(readImportFile, paths.first(), heldCodes, heldNames);
    ImportFile file = co_await reading;
    if (!self) co_return;
    _reading = false;
    _busyBar->setBusy(false);
    pickable();
    if (!file.errorKey.isEmpty()) {
        showImportButton();
        toast(this, t()(file.errorKey), true);
        co_return;
    }
    load(std::move(file), std::move(heldCodes), std::move(heldNames));
    showImportButton();
}

void ImportScreen::load(ImportFile file, QSet<QString> heldCodes, QSet<QString> heldNames) {
    if (file.table.isEmpty()) return;  // an empty file leaves the page as it was
    _table = std::move(file.table);
    _mapping = std::move(file.mapping);
    _separator = file.separator;
    _marks = file.marks;
    _markChosen = false;
    _check = std::move(file.check);
    _heldCodes = std::move(heldCodes);
    _heldNames = std::move(heldNames);
    _addHeldNames = false;
    _addHeldBox->setChecked(false);
    _imported.reset();
    _failure.reset();
    rebuildColumns();
    showCheck();
}

void ImportScreen::recheck() {
    // Once its rows are imported the review is done: nothing is checked again.
    if (!_table || _imported || _busy) return;
    // Until the shopkeeper chooses, the numbers of the columns now chosen decide.
    if (!_markChosen) _marks = guessDecimalMark(*_table, _mapping, _separator);
    _check = checkImport(*_table, _mapping, _marks.mark, _heldCodes, _addHeldNames ? QSet<QString>() : _heldNames);
    _failure.reset();
    showCheck();
}

void ImportScreen::rebuildColumns() {
    while (QLayoutItem* item = _columnsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _columnLines.clear();
    if (!_table) return;
    const Tr& tr = t();
    const QStringList header = _table->row(0);
    const QList<ImportField> fields = allImportFields();
    for (int column = 0; column < header.size(); ++column) {
        auto* line = new QWidget(_columns);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        QLabel* name = makeLabel(theme::kBodyMedium, 600, theme::kMutedText, line);
        name->setObjectName(QStringLiteral("heading_%1").arg(column));
        name->setWordWrap(false);
        name->setFixedWidth(130);
        // A header cell may be long: only its start is measured and shown. It is
        // quoted: the file's own words, not the page's.
        const QString cell = header[column].left(kMaxImportCellChars).trimmed();
        QString heading = cell.isEmpty() ? QString() : QStringLiteral("“%1”").arg(cell.left(200));
        if (heading.isEmpty()) {
            // A column without a title shows its first value, in italics, to be matched by what it holds.
            for (qsizetype r = 1; r < _table->rowCount() && heading.isEmpty(); ++r)
                heading = _table->cell(r, column).trimmed().toString();
            if (heading.isEmpty()) {
                heading = QStringLiteral("—");
            } else {
                heading = u'“' + heading.left(200) + u'”';
                QFont italic = name->font();
                italic.setItalic(true);
                name->setFont(italic);
            }
        }
        name->setText(QFontMetrics(name->font()).elidedText(heading, Qt::ElideMiddle, 130));
        name->setToolTip(heading);
        auto* drop = new DropDown(line);
        drop->setObjectName(QStringLiteral("column_%1").arg(column));
        // The page's width decides how many lines go across (placeColumns); a
        // choice never makes the page wider than the window.
        drop->setMinimumWidth(80);
        for (const ImportField f : fields) drop->addItem(tr(QStringLiteral("field_") + importFieldName(f)), int(f));
        const ImportField current = column < _mapping.size() ? _mapping[column] : ImportField::ignore;
        drop->setCurrentIndex(int(fields.indexOf(current)));
        connect(drop, &QComboBox::currentIndexChanged, this, [this, column, drop](int index) {
            guarded(this, [this, column, drop, index] {
                const ImportField chosen = index < 0 ? ImportField::ignore : ImportField(drop->itemData(index).toInt());
                while (_mapping.size() <= column) _mapping.append(ImportField::ignore);
                _mapping[column] = chosen;
                recheck();
            });
        });
        h->addWidget(name);
        h->addWidget(drop, 1);
        _columnLines.append(line);
    }
    placeColumns();
    // Tab follows the page from top to bottom: the file's buttons, the column
    // choices, how numbers read, the failed rows, the choice to add rows whose
    // names the shop has, then the import button.
    QWidget* previous = _pickButton;
    for (QWidget* line : std::as_const(_columnLines)) {
        if (auto* drop = line->findChild<DropDown*>()) {
            setTabOrder(previous, drop);
            previous = drop;
        }
    }
    for (QWidget* next : std::initializer_list<QWidget*>{_marksDrop, _failedList, _addHeldBox, _importButton}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

void ImportScreen::placeColumns() {
    // Two lines side by side where both show their heading and their whole
    // choice (the longest field name of the language); one under the other
    // where they would be cut.
    int need = 0;
    for (QWidget* line : std::as_const(_columnLines)) need = std::max(need, line->sizeHint().width());
    const int across = _columns->width() >= 2 * need + _columnsLayout->horizontalSpacing() ? 2 : 1;
    for (int i = 0; i < _columnLines.size(); ++i) {
        int row = 0, column = 0, span = 0, spanColumns = 0;
        const int at = _columnsLayout->indexOf(_columnLines[i]);
        if (at >= 0) _columnsLayout->getItemPosition(at, &row, &column, &span, &spanColumns);
        if (at >= 0 && row == i / across && column == i % across) continue;
        _columnsLayout->removeWidget(_columnLines[i]);
        _columnsLayout->addWidget(_columnLines[i], i / across, i % across);
    }
    // A second grid column left empty takes no room.
    _columnsLayout->setColumnStretch(1, across == 2 ? 1 : 0);
}

bool ImportScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _columns && event->type() == QEvent::Resize) guarded(this, [this] { placeColumns(); });
    return BarPage::eventFilter(watched, event);
}

void ImportScreen::showMarks() {
    _marksLine->setVisible(_table && (!_marks.decided || _markChosen));
    if (!_table || !_marksLine->isVisible()) return;
    const QSignalBlocker quiet(_marksDrop);
    _marksDrop->setCurrentIndex(_marksDrop->findData(int(_marks.mark)));
    const QStringList examples = markExamples(*_table, _mapping, _marks.mark, t());
    _marksExamples->setVisible(!examples.isEmpty());
    _marksExamples->setText(t()("import_mark_examples", {{"examples", examples.join(QStringLiteral("   "))}}));
}

void ImportScreen::showImportButton() {
    if (!_check) return;
    const Tr& tr = t();
    _importButton->setVisible(!_imported);
    _importButton->setText(_busy ? tr("saving") : tr("import_n", {{"n", int(_check->good.size())}}));
    _importButton->setEnabled(!_busy && !_reading && !_check->good.isEmpty());
}

void ImportScreen::showCheck() {
    const Tr& tr = t();
    _loaded->setVisible(_table.has_value());
    if (!_table || !_check) return;
    showMarks();
    const QString skipped = skippedAboveText(*_table, tr);
    _skippedAbove->setText(skipped);
    _skippedAbove->setVisible(!skipped.isEmpty());
    const ImportCheck& check = *_check;
    const int good = int(check.good.size());
    _previewTitle->setText(tr("preview_rows", {{"n", good}, {"good", good}, {"bad", int(check.failures.size())}}));

    while (QLayoutItem* item = _previewLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < std::min<int>(kPreviewRows, int(check.good.size())); ++i) {
        const ImportRow& row = check.good[i];
        auto* line = new QWidget(_preview);
        line->setObjectName(QStringLiteral("previewRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 8, 0, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = makeLabel(theme::kBodyMedium, 600, theme::kDarkText, line);
        name->setText(row.name);
        QLabel* qty = makeLabel(14, 400, theme::kMutedText, line);
        qty->setText(figureText(row.qtyMilli, tr("needs_fix"), Bound::quantity) + u' ' + row.unit);
        texts->addWidget(name);
        texts->addWidget(qty);
        h->addLayout(texts, 1);
        h->addWidget(new MoneyText(row.sellKobo, theme::kBodyMedium, std::nullopt, 600, line), 0, Qt::AlignVCenter);
        _previewLayout->addWidget(line);
    }
    // After the import the rows it added are no longer ready, and the choices
    // that decided them cannot change: the rows left out stay listed.
    _previewTitle->setVisible(!_imported);
    _preview->setVisible(!_imported && !check.good.isEmpty());
    const bool deciding = !_imported && !_busy;
    _columns->setEnabled(deciding);
    _marksLine->setEnabled(deciding);

    const bool failed = !check.failures.isEmpty();
    _failedTitle->setVisible(failed);
    _failedList->setVisible(failed);
    _addHeldBox->setEnabled(deciding);
    _addHeldBox->setVisible(
        !_imported &&
        (_addHeldNames || std::any_of(check.failures.begin(), check.failures.end(), [](const ImportFailure& f) {
             return f.key == QLatin1String("import_err_name_held");
         })));
    _failuresModel->set(check.failures, _table->row(0), tr);
    static_cast<FailureList*>(_failedList)->fitRows();

    _errorBanner->setVisible(_failure.has_value() && !_imported);
    if (_failure) _errorBanner->setText(*_failure);
    showImportButton();
    _progressBar->setVisible(_busy);
    _progressText->setVisible(_busy);
    showProgress();
    _doneBanner->setVisible(_imported.has_value());
    if (_imported) _doneBanner->setText(tr("imported_n", {{"n", *_imported}}));
}

void ImportScreen::showProgress() {
    if (!_busy || !_progress) return;
    const int done = _progress->load(std::memory_order_relaxed);
    _progressBar->setRange(0, std::max(1, _progressTotal));
    _progressBar->setValue(done);
    _progressText->setText(t()("import_progress", {{"n", done}, {"total", _progressTotal}}));
}

QCoro::Task<> ImportScreen::runImport() {
    if (!_check) co_return;
    QPointer<ImportScreen> self(this);
    const QList<ImportRow> rows = _check->good;
    const QList<int> rowNumbers = _check->goodRowNumbers;
    std::shared_ptr<ItemsRepo> repo = read(itemsRepoProvider);
    // The button is off while it saves: the keyboard comes back to it after.
    const bool hadKeyboard = _importButton->hasFocus();
    _busy = true;
    _failure.reset();
    _progress = std::make_shared<std::atomic<int>>(0);
    _progressTotal = int(rows.size());
    _pickButton->setEnabled(false);  // a new table must not take this import's count
    showCheck();
    _poll->start();
    std::exception_ptr error;
    int added = 0;
    try {
        added = co_await repo->importRows(rows, _progress);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    _poll->stop();
    _busy = false;
    _pickButton->setEnabled(!_reading);
    if (error) {
        const Tr& tr = t();
        const QString reason = tr(causeKey(storeFailCause(error)));
        int row = 0;
        try {
            std::rethrow_exception(error);
        } catch (const ImportRowError& e) {
            if (e.index >= 0 && e.index < rowNumbers.size()) row = rowNumbers[e.index];
        } catch (...) {
        }
        _failure = row > 0 ? tr("import_failed_row", {{"row", row}, {"reason", reason}})
                           : tr("import_failed", {{"reason", reason}});
        showCheck();
        if (hadKeyboard && _importButton->isEnabled()) _importButton->setFocus();
        // The banner stands right above the button: once laid out, it is brought into sight.
        QTimer::singleShot(0, this, [this] {
            if (_errorBanner->isVisible()) scrollIntoSight(_errorBanner);
        });
        co_return;
    }
    container().notifier(tickProvider).bump();
    _imported = added;
    showCheck();
    // The import button is gone: the keyboard goes on to the next file (never
    // to the back arrow, where a stray Space would leave the page). The banner
    // saying what was imported is brought into sight, then the focused button
    // (both show whenever the window holds them).
    if (_pickButton->isEnabled()) _pickButton->setFocus();
    QTimer::singleShot(0, this, [this] {
        if (_doneBanner->isVisible()) scrollIntoSight(_doneBanner);
        if (_pickButton->hasFocus()) scrollIntoSight(_pickButton);
    });
}

QCoro::Task<> ImportScreen::shareTemplate() {
    QPointer<ImportScreen> self(this);
    const Tr tr = t();
    try {
        QCoro::Task<> saving = saveDocument(this, container(), kTemplateName, itemListTemplate(),
                                            QStringLiteral("text/csv"), tr("import_template"));
        co_await std::move(saving);
    } catch (const ChannelError&) {
        // Kept in Documents, but the share sheet refused it.
        if (self) toast(self, tr("share_failed"), true);
    } catch (const std::runtime_error&) {
        // Not kept: nothing was shared.
        if (self) toast(self, tr("template_failed"), true);
    }
}

QWidget* makeImportScreen(ProviderContainer& container, const QVariant&) { return new ImportScreen(container); }

}  // namespace tavo
