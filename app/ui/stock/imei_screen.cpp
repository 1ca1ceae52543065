/*
 * Builds two stock pages. ImeiSearchScreen sends each change of its field's text through a
 * LatestLoader to serialHistory, and shows one card per unit found, with its serial, status and
 * dated events. SerialCountScreen takes serials entered with Return or scanned through the
 * KeyStream sink, and splits each line with serialsOfLine, checked against the known serials, into
 * counted and unsure lists. Each unsure serial gets a note to keep or mend it. Finishing is
 * refused while typed text or unsure serials remain. Otherwise it confirms, passes the counted set
 * to serialCount and stores the missing items in _result, which switches the page to the result
 * view and from then on turns scans away.
 */
#include "ui/stock/imei_screen.h"

#include "domain/serials.h"
#include "ui/kit/guarded.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_inputs.h"
#include "ui/stock/stock_texts.h"
#include "ui/stock/stock_widgets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace tavo {

using stock_ui::label;

// Local time, with day and month written without leading zeros.
QString dateText(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy")); }

namespace {

// A kind not listed here falls back to the inventory glyph.
char16_t eventIcon(const QString& kind) {
    if (kind == QLatin1String("sold")) return stock_icons::kPointOfSale;
    if (kind == QLatin1String("returned")) return stock_icons::kUndo;
    if (kind == QLatin1String("missing")) return stock_icons::kReport;
    if (kind == QLatin1String("trade_in")) return stock_icons::kSwap;
    return stock_icons::kInventory;
}

// QColor::name() gives #RRGGBB, so any alpha in `color` is dropped.
QLabel* iconLabel(char16_t glyph, QRgb color, QWidget* parent) {
    auto* icon = new QLabel(QString(QChar(glyph)), parent);
    icon->setFont(theme::iconFont(22));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name()));
    return icon;
}

}  // namespace

ImeiSearchScreen::~ImeiSearchScreen() = default;

ImeiSearchScreen::ImeiSearchScreen(ProviderContainer& state, QWidget* parent, const QString& serial)
    : BarPage(state, parent) {
    setObjectName(QStringLiteral("imeiSearch"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);
    _field = new TextField(QString(), body);
    _field->setObjectName(QStringLiteral("imeiField"));
    v->addWidget(_field);
    _busy = new BusyBar(body);
    v->addWidget(_busy);
    _list = new QVBoxLayout;
    _list->setSpacing(12);
    v->addLayout(_list);
    v->addStretch(1);
    setContent(new PageBody(body));

    // The request maps the repository's vector into a shared_ptr. The result goes to show(),
    // errors go to reportUncaughtError, and the busy flag drives the bar.
    _loader = std::make_unique<LatestLoader<QString, std::shared_ptr<std::vector<UnitHistory>>>>(
        this,
        [this](const QString& text) {
            return mapWhenDone(this, read(itemsRepoProvider)->serialHistory(text), [](std::vector<UnitHistory> found) {
                return std::make_shared<std::vector<UnitHistory>>(std::move(found));
            });
        },
        [this](const std::shared_ptr<std::vector<UnitHistory>>& r) { show(*r); },
        [](std::exception_ptr e) { reportUncaughtError(e); }, [this](bool busy) { _busy->setBusy(busy); });
    // Every text change, including one that clears the field, becomes a request.
    connect(_field->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { guarded(this, [this, &text] { _loader->request(text); }); });
    // A serial scanned here is looked for whole, in place of the one before.
    KeyStream::instance().addCodeField(_field->lineEdit());
    retranslate();
    // This runs after the textChanged connection, so a serial passed in starts the first search.
    // retranslate() just before has only drawn the empty _results.
    if (!serial.isEmpty()) _field->lineEdit()->setText(serial);
    stock_ui::focusWhenShown(_field->lineEdit());
}

void ImeiSearchScreen::retranslate() {
    bar()->setTitle(t()("imei_search"));
    _field->setLabel(t()("imei_search_hint"));
    // Rebuilds the cards from the kept results so their texts follow the new language.
    show(std::vector<UnitHistory>(_results));
}

void ImeiSearchScreen::show(const std::vector<UnitHistory>& results) {
    _results = results;
    // Widgets are deleted at once here. takeAt gives a null widget for non-widget items, and
    // deleting null does nothing.
    while (QLayoutItem* item = _list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Tr& tr = t();
    for (const UnitHistory& h : _results) {
        QFrame* c = stock_ui::card();
        c->setObjectName(QStringLiteral("unitCard"));
        QVBoxLayout* cl = stock_ui::cardLayout(c);
        cl->addWidget(label(h.productName, 18, 800, theme::kDarkText, c));
        cl->addWidget(label(h.serialItem.serial + QStringLiteral(" · ") + tr(serialStatusKey(h.serialItem.status)), 14,
                            400, theme::kMutedText, c));
        auto* line = new QFrame(c);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kLine).name()));
        cl->addWidget(line);
        for (const UnitEvent& e : h.events) {
            auto* row = new QWidget(c);
            row->setObjectName(QStringLiteral("unitEvent"));
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 2, 0, 2);
            r->addWidget(iconLabel(eventIcon(e.kind), theme::kPrimary, row), 0, Qt::AlignTop);
            auto* text = new QVBoxLayout;
            text->setSpacing(0);
            QLabel* title =
                label(tr(unitEventKey(e.kind)) + QStringLiteral("  ") + e.detail, 15, 600, theme::kDarkText);
            title->setObjectName(QStringLiteral("eventTitle"));
            text->addWidget(title);
            // The user name is added only when it is present and not empty.
            QString sub = dateText(e.at);
            if (e.userName && !e.userName->isEmpty()) sub += QStringLiteral(" · ") + *e.userName;
            text->addWidget(label(sub, 13, 400, theme::kMutedText));
            r->addLayout(text, 1);
            cl->addWidget(row);
        }
        _list->addWidget(c);
    }
}

// Two panels share the body: _counting while serials are taken, and _done, hidden until showResult
// fills it.
SerialCountScreen::SerialCountScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("phoneCount"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    _counting = new QWidget(body);
    auto* cv = new QVBoxLayout(_counting);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(12);
    _hint = new InfoBanner(QString(), BannerKind::info, {}, {}, _counting);
    _field = new TextField(QString(), _counting);
    _field->setObjectName(QStringLiteral("serialField"));
    _count = label(QString(), 17, 800, theme::kDarkText, _counting);
    _count->setObjectName(QStringLiteral("serialsCount"));
    _finish = stock_ui::button(QString(), theme::kFilled, QStringLiteral("finishCount"), _counting);
    cv->addWidget(_hint);
    cv->addWidget(_field);
    cv->addWidget(_count);
    _unsureLayout = new QVBoxLayout;
    _unsureLayout->setSpacing(6);
    cv->addLayout(_unsureLayout);
    cv->addWidget(_finish);
    _done = new QWidget(body);
    _doneLayout = new QVBoxLayout(_done);
    _doneLayout->setContentsMargins(0, 0, 0, 0);
    _done->hide();
    v->addWidget(_counting);
    v->addWidget(_done);
    v->addStretch(1);
    setContent(new PageBody(body));

    // add() empties the field before counting its text, so Return never leaves an entered line
    // behind.
    connect(_field->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded(this, [this] { add(_field->text()); }); });
    connect(_finish, &QPushButton::clicked, this, [this] { finish(); });
    // A scanned serial is counted, also while "Finish?" shows (never its
    // answer), and leaves what is typed in the field as it is. Once the count
    // is finished, nothing here takes a code.
    setFieldTakes(_field->lineEdit(), FieldTakes::codes);
    KeyStream::instance().addSink(this, [this](const QString& code) {
        guarded(this, [&] {
            // Once a result exists, a scan only shows a toast and changes nothing.
            if (_result) {
                toast(this, t()("scan_where"), true);
            } else {
                // An entry's text put back by Edit is mended by the scan, not left beside it.
                if (!_mending.isEmpty()) _field->lineEdit()->clear();
                _mending.clear();
                count(code);
            }
        });
    });
    // The known serials arrive asynchronously. Until then, serialsOfLine reads against whatever
    // _known holds.
    whenDone(this, read(itemsRepoProvider)->existingSerials(),
             [this](QFuture<QSet<QString>> done) { guarded(this, [&] { _known = done.result(); }); });
    retranslate();
    stock_ui::focusWhenShown(_field->lineEdit());
}

void SerialCountScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("count_phones"));
    _hint->setText(tr("count_phones_hint"));
    _field->setLabel(tr("serial_or_imei"));
    // Both the count label and the Finish text use only _counted, not the unsure serials.
    const int n = static_cast<int>(_counted.size());
    _count->setText(tr("serials_count", {TrArg(QStringLiteral("n"), n)}));
    _finish->setText(tr("finish_count_n", {TrArg(QStringLiteral("n"), n)}));
    showUnsure();
    if (_result) showResult(*_result);
}

std::optional<LeaveQuestion> SerialCountScreen::workToLose() {
    // After finishing there is nothing to lose, so leaving asks nothing.
    if (_result) return std::nullopt;
    // The serials counted, and those typed in the field and not yet entered.
    QStringList counted = _counted + _unsure;
    // The field is parsed as count() would parse it, and only new serials are added. Example: 2
    // counted, 1 unsure, and a field holding one of the counted plus a new one gives 4.
    for (const SerialRead& read : serialsOfLine(_field->text(), _known))
        if (!counted.contains(read.serial)) counted << read.serial;
    if (counted.isEmpty()) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_count"),
                         tr("leave_phone_count_body", {TrArg(QStringLiteral("n"), static_cast<int>(counted.size()))})};
}

// Entering by Return ends any mending, since the field's text is being used as it stands.
void SerialCountScreen::add(const QString& text) {
    _mending.clear();
    _field->lineEdit()->clear();
    count(text);
}

void SerialCountScreen::count(const QString& text) {
    for (const SerialRead& read : serialsOfLine(text, _known)) {
        // A serial already counted or already unsure is skipped, so rescanning the same phone
        // changes nothing.
        if (_counted.contains(read.serial) || _unsure.contains(read.serial)) continue;
        if (read.unsure) {
            _unsure << read.serial;
        } else {
            _counted << read.serial;
        }
    }
    // retranslate() refreshes the count, the Finish label and the unsure notes.
    retranslate();
}

void SerialCountScreen::showUnsure() {
    // Shown again only when they change, so a scan meanwhile leaves the
    // keyboard on a note's button.
    QStringList texts;
    for (const QString& serial : _unsure) texts << t()("serial_unsure", {TrArg(QStringLiteral("what"), serial)});
    if (texts == _unsureShown) return;
    _unsureShown = texts;
    // Old notes are hidden and deleted later, not at once. This runs from a note's own Edit button
    // handler, and that note must outlive the handler.
    while (QLayoutItem* item = _unsureLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* before = _field->lineEdit();
    for (const QString& serial : _unsure) {
        QWidget* note = stock_ui::unsureSerialNote(
            t(), serial,
            [this, serial] {
                _unsure.removeAll(serial);
                if (!_counted.contains(serial)) _counted << serial;
                retranslate();
                _field->lineEdit()->setFocus();
            },
            [this, serial] {
                _unsure.removeAll(serial);
                showUnsure();
                _mending = serial;
                _field->lineEdit()->setText(serial);
                _field->lineEdit()->setFocus();
            },
            _counting);
        _unsureLayout->addWidget(note);
        // Tab reads the notes between the field and "Finish".
        for (QWidget* w : {note->findChild<QWidget*>(QStringLiteral("mendSerial")),
                           note->findChild<QWidget*>(QStringLiteral("keepSerial"))}) {
            QWidget::setTabOrder(before, w);
            before = w;
        }
    }
    QWidget::setTabOrder(before, _finish);
}

void SerialCountScreen::finish() {
    // Keys typed just before still being judged reach the field first: Finish
    // reads all that was typed.
    KeyStream::instance().letTypingGo();
    // Only what the page shows as counted is counted: text typed in the field
    // and not entered stops the finish, named, with the keyboard there.
    if (!_field->text().trimmed().isEmpty()) {
        toast(this, t()("serial_typed_not_entered", {TrArg(QStringLiteral("what"), _field->text().trimmed())}), true);
        _field->lineEdit()->setFocus();
        return;
    }
    // What is not whole serials as written is counted only once kept or mended:
    // a phone typed short must not go missing by it.
    if (!_unsure.isEmpty()) {
        // Only the first unsure serial is named, and the keyboard goes back to the field.
        toast(this, t()("serial_unsure", {TrArg(QStringLiteral("what"), _unsure.first())}), true);
        _field->lineEdit()->setFocus();
        return;
    }
    guardedAsync(
        this,
        [this]() -> QCoro::Task<> {
            // The page can be closed while the dialog is open or while the store works. self turns
            // null then, and both checks after the awaits stop the work.
            QPointer<SerialCountScreen> self(this);
            // The container and translator are taken before any await, so the call after the
            // confirm does not depend on the page still existing.
            ProviderContainer& c = container();
            const Tr& tr = t();
            const QString body = tr("finish_phone_count_body", {TrArg(QStringLiteral("n"), int(_counted.size()))});
            QFuture<bool> asked = confirm(this, tr("count_phones"), body, tr("cancel"), tr("finish"));
            const bool yes = co_await asked;
            if (!yes || !self) co_return;
            // A scan while the store marks the missing waits, and then finds the
            // count finished.
            const KeyHold hold;
            const QSet<QString> scanned(_counted.begin(), _counted.end());
            // serialCount gets the counted set and returns the serial items the store marks
            // missing.
            std::vector<SerialItem> missing = co_await c.read(itemsRepoProvider)->serialCount(scanned);
            // The tick is bumped even if the page is gone, because the store has already changed.
            c.notifier(tickProvider).bump();
            if (!self) co_return;
            // Setting _result ends the count: scans are refused, workToLose asks nothing, and
            // retranslate redraws this view.
            _result = std::move(missing);
            showResult(*_result);
        },
        {}, _finish);
}

// Replaces the counting panel with the outcome. An empty list shows one "nothing missing" banner.
// Otherwise a problem banner gives the count, followed by one row per missing serial.
void SerialCountScreen::showResult(const std::vector<SerialItem>& missing) {
    const Tr& tr = t();
    _counting->hide();
    // Rebuilt on each call, because retranslate calls this again with the stored result.
    while (QLayoutItem* item = _doneLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (missing.empty()) {
        auto* ok = new InfoBanner(tr("nothing_missing"), BannerKind::ok, {}, {}, _done);
        ok->setObjectName(QStringLiteral("nothingMissing"));
        _doneLayout->addWidget(ok);
    } else {
        auto* problem =
            new InfoBanner(tr("phones_missing", {TrArg(QStringLiteral("n"), static_cast<int>(missing.size()))}),
                           BannerKind::problem, {}, {}, _done);
        problem->setObjectName(QStringLiteral("phonesMissing"));
        _doneLayout->addWidget(problem);
        for (const SerialItem& s : missing) {
            auto* row = new QWidget(_done);
            row->setObjectName(QStringLiteral("missingRow"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(4, 4, 4, 4);
            h->addWidget(iconLabel(stock_icons::kReport, theme::kError, row));
            h->addWidget(label(s.serial, 16, 500, theme::kDarkText, row), 1);
            _doneLayout->addWidget(row);
        }
    }
    _done->show();
}

}  // namespace tavo
