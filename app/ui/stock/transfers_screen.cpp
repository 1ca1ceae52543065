/*
 * Shows the stock transfers between locations and handles both ends of a transfer. TransfersScreen
 * lists them from transfersProvider and lets the receiving location confirm what arrived, in a
 * bottom sheet. SendScreen gathers lines of items and sends them. Bumping tickProvider after a
 * receive or a send makes the provider read again, so the list rebuilds. SendScreen takes items
 * from the search list, from scanned codes and from typed serials; codes run one at a time through
 * a queue that waits for the items to load, and serial items go as picked units while others go as
 * a quantity in a chosen unit.
 */
#include "ui/stock/transfers_screen.h"

#include "domain/money.h"
#include "domain/serials.h"
#include "domain/units.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_texts.h"
#include "ui/stock/stock_widgets.h"
#include "ui/stock/unit_picker.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <memory>

namespace tavo {

using stock_ui::label;

const FutureProvider<TransfersData> transfersProvider{
    "transfers", [](Ref& ref) -> QFuture<TransfersData> {
        // Watching the tick makes each bump of tickProvider run this provider again. That is how a
        // receive or a send refreshes the list.
        ref.watch(tickProvider);
        const QString here = ref.watch(ctxProvider)->locationId;
        QFuture<std::vector<Transfer>> transfers = ref.watch(transferRepoProvider)->transfers();
        // The same repository provider is already watched on the line above, so a read is enough
        // here.
        QFuture<QHash<QString, std::vector<TransferItem>>> contents = ref.read(transferRepoProvider)->contents();
        QFuture<std::vector<Location>> locations = ref.watch(setupRepoProvider)->locations();
        // The worker answers in order: the transfers and their contents are read when the locations are.
        return mapWhenDone(
            ref.container().context(), locations, [transfers, contents, here](std::vector<Location>&& done) mutable {
                // takeResult moves each result out. TransfersData holds the transfers, the
                // locations, this location's id and the items for each transfer id.
                return TransfersData{transfers.takeResult(), std::move(done), here, contents.takeResult()};
            });
    }};

namespace {

// An id with no matching location reads as "?", so a title never shows an empty side.
QString nameOf(const std::vector<Location>& locations, const QString& id) {
    for (const Location& l : locations)
        if (l.id == id) return l.name;
    return QStringLiteral("?");
}

/// What a transfer holds, as its row says it: the first items with their
/// quantities, then how many more.
QString contentsText(const Tr& tr, const std::vector<TransferItem>& items) {
    // Example: five items give the first three, joined with commas, placed inside
    // transfer_holds_more with n = 2. Three or fewer items are returned as the joined text alone,
    // and no items give an empty string.
    constexpr std::size_t kShown = 3;
    QStringList parts;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
        const TransferItem& item = items[i];
        QString part = (item.name.isEmpty() ? QStringLiteral("?") : item.name) + u' ' +
                       figureText(item.sentMilli, tr("needs_fix"), Bound::quantity);
        // The unit is added only when the item has one.
        if (!item.unit.isEmpty()) part += u' ' + item.unit;
        parts << part;
    }
    const QString shown = parts.join(QStringLiteral(", "));
    if (items.size() <= kShown) return shown;
    return tr("transfer_holds_more", {{QStringLiteral("items"), shown},
                                      TrArg(QStringLiteral("n"), static_cast<std::int64_t>(items.size() - kShown))});
}

/// A sent unit that cannot arrive, and why.
QString cannotArrive(const Tr& tr, const SentUnit& sent, const QString& name, const std::vector<Location>& locations) {
    const QString unit = name + QStringLiteral(" · ") + sent.unit.serial;
    // Each place other than on the way gets its own text. A sold unit names its sale only when the
    // sale number is known.
    switch (sent.place) {
    case SentUnit::Place::sold:
        return sent.saleNumber.isEmpty() ? tr("unit_cannot_arrive_sold_elsewhere", {{QStringLiteral("unit"), unit}})
                                         : tr("unit_cannot_arrive_sold", {{QStringLiteral("unit"), unit},
                                                                          {QStringLiteral("sale"), sent.saleNumber}});
    case SentUnit::Place::arrived: return tr("unit_cannot_arrive_arrived", {{QStringLiteral("unit"), unit}});
    case SentUnit::Place::onShelf:
        return tr("unit_cannot_arrive_on_shelf",
                  {{QStringLiteral("unit"), unit}, {QStringLiteral("place"), nameOf(locations, sent.locationId)}});
    case SentUnit::Place::missing: return tr("unit_cannot_arrive_missing", {{QStringLiteral("unit"), unit}});
    // elsewhere and onTheWay share the generic text below. The arrival sheet calls this only for
    // units whose place is not onTheWay.
    case SentUnit::Place::elsewhere:
    case SentUnit::Place::onTheWay: break;
    }
    return tr("unit_cannot_arrive_elsewhere", {{QStringLiteral("unit"), unit}});
}

/// A quantity field takes only what a quantity is written with: digits, a
/// decimal point and a comma between thousands. A space, a letter or a sign
/// is refused as it is typed or pasted, and the field stays as it was: never
/// a guess of what was meant ("1e9" pasted stays out whole, never 19).
class QuantityKeys : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // An empty input passes, so the field can be cleared. Any other character makes the whole
        // edit Invalid; QLineEdit then refuses the edit and reports it through inputRejected.
        for (QChar c : input)
            if (!(c >= u'0' && c <= u'9') && c != u'.' && c != u',') return Invalid;
        // The result is Acceptable without any parsing, so "1.2.3" or ",," pass here and are left
        // for buildArrival to refuse.
        return Acceptable;
    }
};

}  // namespace

// _show holds the id of a transfer to bring into sight on the first build that contains it. It is
// cleared once used.
TransfersScreen::TransfersScreen(ProviderContainer& state, QWidget* parent, QString show)
    : BarPage(state, parent), _show(std::move(show)) {
    setObjectName(QStringLiteral("transfersScreen"));
    retranslate();
}

void TransfersScreen::retranslate() {
    bar()->setTitle(t()("transfers"));
    // Dropping the shown data forces refresh to build again in the new language, since refresh
    // skips a build when the data is unchanged.
    _shown.reset();
    refresh();
}

void TransfersScreen::refresh() {
    const AsyncValue<TransfersData>& value = watch(transfersProvider);
    const Tr& tr = t();
    if (!value.hasValue()) {
        // While the data reloads, the list already built stays on screen. The spinner, or the
        // load_failed state, shows only before anything has been built.
        if (_shown) return;
        auto* box = new QWidget;
        auto* l = new QVBoxLayout(box);
        l->addStretch(1);
        if (value.hasError()) l->addWidget(new EmptyState(tr("load_failed"), box));
        else l->addWidget(new BusySpinner(40, box), 0, Qt::AlignCenter);
        l->addStretch(1);
        setContent(box);
        return;
    }
    // Equal data leaves the page as it is, so focus and scroll position survive a provider run
    // that changed nothing.
    if (_shown && *_shown == value.value()) return;
    _shown = value.value();
    const TransfersData& d = *_shown;
    const QString& here = d.here;

    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);
    // With fewer than two locations nothing can be sent. The banner shows, while the empty-state
    // text and the send button do not.
    if (d.locations.size() < 2) {
        auto* banner = new InfoBanner(tr("need_two_locations"), BannerKind::info, {}, {}, body);
        banner->setObjectName(QStringLiteral("needTwo"));
        v->addWidget(banner);
    }
    if (d.transfers.empty() && d.locations.size() >= 2) v->addWidget(new EmptyState(tr("no_transfers_yet"), body));
    QFrame* shownCard = nullptr;
    QPushButton* shownButton = nullptr;
    for (const Transfer& transfer : d.transfers) {
        QFrame* c = stock_ui::card(body);
        c->setObjectName(QStringLiteral("transfer"));
        // The card's vertical layout is replaced by a row, with the text on the left and the
        // confirm button on the right.
        delete c->layout();
        auto* h = new QHBoxLayout(c);
        h->setContentsMargins(16, 12, 16, 12);
        auto* text = new QVBoxLayout;
        QLabel* title = label(nameOf(d.locations, transfer.fromLocationId) + QStringLiteral(" → ") +
                                  nameOf(d.locations, transfer.toLocationId),
                              16, 700, theme::kDarkText, c);
        title->setObjectName(QStringLiteral("transferTitle"));
        text->addWidget(title);
        // When it was sent and where it stands, then what it holds: two sends
        // between the same places read apart.
        // To the second: two sends of one item within a minute read apart.
        const QString sent =
            QDateTime::fromMSecsSinceEpoch(transfer.createdAt).toString(QStringLiteral("d/M/yyyy HH:mm:ss"));
        QLabel* when = label(tr("transfer_sent_at", {{QStringLiteral("time"), sent}}) + QStringLiteral(" · ") +
                                 tr(transferStatusKey(transfer.status)),
                             14, 400, theme::kMutedText, c);
        when->setObjectName(QStringLiteral("transferWhen"));
        text->addWidget(when);
        // value() gives an empty list for a transfer with no recorded contents, and contentsText
        // then returns an empty string.
        QLabel* holds = label(contentsText(tr, d.contents.value(transfer.id)), 14, 400, theme::kDarkText, c);
        holds->setObjectName(QStringLiteral("transferHolds"));
        holds->setWordWrap(true);
        text->addWidget(holds);
        h->addLayout(text, 1);
        QPushButton* confirmButton = nullptr;
        // Only a transfer still marked "sent" and addressed to this location can be confirmed
        // here. The lambda copies the transfer, so the copy outlives the data that built the card.
        if (transfer.status == QLatin1String("sent") && transfer.toLocationId == here) {
            confirmButton =
                stock_ui::button(tr("confirm_arrived"), theme::kFilled, QStringLiteral("confirm_") + transfer.id, c);
            connect(confirmButton, &QPushButton::clicked, this, [this, transfer] { confirmArrival(transfer); });
            h->addWidget(confirmButton, 0, Qt::AlignVCenter);
        }
        if (transfer.id == _show) {
            shownCard = c;
            shownButton = confirmButton;
            c->setProperty("shown", true);
            // The border rule is appended to the card's own sheet and keyed on the shown property,
            // so it overrides the 1px border that card() set.
            c->setStyleSheet(c->styleSheet() + QStringLiteral(" QFrame[shown=\"true\"] { border: 2px solid %1; }")
                                                   .arg(QColor(theme::kPrimary).name()));
        }
        v->addWidget(c);
    }
    v->addStretch(1);
    outer->addWidget(new PageBody(body), 1);
    if (d.locations.size() > 1) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 16);
        row->addStretch(1);
        QPushButton* sendButton =
            stock_ui::button(QString(QChar(stock_icons::kTruck)) + QStringLiteral("  ") + tr("send_stock"),
                             theme::kFilled, QStringLiteral("sendStock"), page);
        connect(sendButton, &QPushButton::clicked, this, [this] {
            guarded(this, [this] {
                // The locations already loaded are handed on, so the send page does not load them
                // again. _shown is set at this point, because this button exists only after a
                // build.
                if (Navigator* nav = Navigator::of(this)) nav->push(new SendScreen(container(), _shown->locations));
            });
        });
        row->addWidget(sendButton);
        outer->addLayout(row);
    }
    setContent(page);
    // Opened to show one transfer: it is brought into sight, the keyboard on
    // its arrival button when it has one; once.
    if (shownCard) {
        // _show is cleared so that a later rebuild, after a receive or a language change, does not
        // scroll back or take the focus again.
        _show.clear();
        // Without one (received, or to arrive elsewhere) the keyboard is on the
        // card itself, never on the page's other buttons.
        if (shownButton) {
            shownButton->setFocus(Qt::OtherFocusReason);
        } else {
            shownCard->setFocusPolicy(Qt::StrongFocus);
            shownCard->setFocus(Qt::OtherFocusReason);
        }
        if (auto* scroll = page->findChild<QScrollArea*>()) {
            // The scroll content's layout is activated first, so the card has its final geometry
            // before ensureWidgetVisible measures it. The 16 is the margin kept above and below
            // the card.
            scroll->widget()->layout()->activate();
            scroll->ensureWidgetVisible(shownCard, 0, 16);
        }
    }
}

void TransfersScreen::confirmArrival(const Transfer& transfer) {
    const QString id = transfer.id;
    // The id is copied because the coroutine can outlive the transfer reference it was called
    // with.
    guardedAsync(this, [this, id]() -> QCoro::Task<> {
        // self is checked after each wait, since the page can be closed while the repository
        // answers or while the sheet is open.
        QPointer<TransfersScreen> self(this);
        ProviderContainer& c = container();
        std::vector<TransferLine> lines = co_await c.read(transferRepoProvider)->lines(id);
        std::vector<SentUnit> units = co_await c.read(transferRepoProvider)->sentUnits(id);
        std::vector<ItemView> items = co_await c.read(itemsRepoProvider)->items();
        // Nothing is shown if the page closed, or its data was dropped by a language change, while
        // the three reads ran.
        if (!self || !_shown) co_return;
        // The locations are copied because _shown can be replaced while the sheet is open.
        const std::vector<Location> locations = _shown->locations;
        QHash<QString, const ItemView*> byId;
        // These pointers point into items, a local of this coroutine, so they stay valid for as
        // long as the sheet is open.
        for (const ItemView& item : items) byId.insert(item.product.id, &item);
        const Tr& tr = t();

        QVBoxLayout* l = nullptr;
        QWidget* content = sheetContent(QStringLiteral("arrivalSheet"), tr("what_arrived"), &l);
        std::vector<std::pair<QString, QtyField*>> fields;
        QHash<QString, QString> names;
        // A line of serial units arrives unit by unit, never as a quantity: each
        // unit on the way is ticked arrived; one that is no longer on the way
        // (sold, arrived, missing, back on a shelf) cannot arrive, and says why.
        std::vector<std::pair<QString, QCheckBox*>> ticks;
        QWidget* firstTick = nullptr;
        int refused = 0;
        if (!units.empty()) l->addWidget(label(tr("units_arrived_hint"), 14, 400, theme::kMutedText, content));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TransferLine& line = lines[i];
            const ItemView* item = byId.value(line.productId);
            const QString name = item ? item->product.name : QStringLiteral("?");
            names.insert(line.productId, name);
            // A line is handled as units whenever any sent unit belongs to its product. It then
            // gets no quantity field, and its quantity is left out of the sheet's answer.
            if (std::any_of(units.begin(), units.end(),
                            [&](const SentUnit& u) { return u.unit.productId == line.productId; })) {
                for (const SentUnit& sent : units) {
                    if (sent.unit.productId != line.productId) continue;
                    if (sent.place != SentUnit::Place::onTheWay) {
                        QLabel* why =
                            label(cannotArrive(tr, sent, name, locations), 14, 400, theme::kMutedText, content);
                        // refused numbers the notes in the order they appear, so each note gets an
                        // object name of its own.
                        why->setObjectName(QStringLiteral("unitCannotArrive_%1").arg(refused++));
                        why->setWordWrap(true);
                        l->addWidget(why);
                        continue;
                    }
                    auto* tick = new QCheckBox(name + QStringLiteral(" · ") + sent.unit.serial, content);
                    tick->setObjectName(QStringLiteral("unitArrived_%1").arg(ticks.size()));
                    // Every unit still on the way starts ticked, so confirming without changes
                    // records all of them as arrived.
                    tick->setChecked(true);
                    l->addWidget(tick);
                    ticks.emplace_back(sent.unit.id, tick);
                    if (!firstTick) firstTick = tick;
                }
                continue;
            }
            auto* field =
                new QtyField(name + QStringLiteral(" (") + tr("sent") + QLatin1Char(' ') +
                                 figureText(line.sentMilli, tr("needs_fix"), Bound::quantity) + QLatin1Char(')'),
                             item ? item->product.baseUnit : QString(), content);
            field->setObjectName(QStringLiteral("arrived_%1").arg(i));
            // The field opens holding the quantity sent, so confirming it unchanged records
            // everything sent as arrived.
            field->setText(fieldText(line.sentMilli, Bound::quantity));
            QLineEdit* edit = field->lineEdit();
            edit->setValidator(new QuantityKeys(edit));
            // A key the field cannot read is refused as it is typed, and says so
            // until the cashier takes something back: "1e9" never passes as "19"
            // without a word, and the arrival waits while the note shows.
            connect(edit, &QLineEdit::textChanged, field,
                    [field, edit, last = std::make_shared<qsizetype>(edit->text().size())] {
                        guarded(field, [&] {
                            // last keeps the text length seen before this change, and the refusal
                            // note clears only when the text gets shorter. Example: with "12", a
                            // pasted "a" is refused and the note shows; typing "3" gives "123" and
                            // the note stays; a backspace to "12" is shorter than 3, so the note
                            // clears.
                            const qsizetype now = edit->text().size();
                            if (now < *last) field->setProperty("keyRefused", false);
                            *last = now;
                            if (!field->property("keyRefused").toBool()) field->setError({});
                        });
                    });
            // inputRejected comes from QuantityKeys refusing an edit. The property remembers the
            // refusal, both for the textChanged handler and for submit.
            connect(edit, &QLineEdit::inputRejected, field, [field, this] {
                guarded(field, [&] {
                    field->setProperty("keyRefused", true);
                    field->setError(t()("qty_keys_refused"));
                });
            });
            l->addWidget(field);
            fields.emplace_back(line.productId, field);
        }
        QHBoxLayout* buttons = stock_ui::buttonRow(l);
        QPushButton* ok = stock_ui::button(tr("confirm"), theme::kFilled, QStringLiteral("arrivedConfirm"), content);
        buttons->addWidget(ok);
        // missing is shared so that the coroutine can read, after the sheet answers, the unticked
        // units that submit collected.
        auto missing = std::make_shared<QSet<QString>>();
        // submit holds its own copies of the fields, names and ticks lists. It runs both from the
        // Confirm button and from Return in the fields.
        const auto submit = [this, content, fields, names, ticks, missing] {
            guarded(this, [&] {
                // While any field still shows a refused key's note, nothing is recorded and the
                // keyboard goes back to that field.
                for (const auto& [productId, field] : fields)
                    if (field->property("keyRefused").toBool()) {
                        field->setError(t()("qty_keys_refused"));
                        field->lineEdit()->setFocus();
                        return;
                    }
                missing->clear();
                for (const auto& [unitId, tick] : ticks)
                    if (!tick->isChecked()) missing->insert(unitId);
                std::vector<std::pair<QString, QString>> texts;
                for (const auto& [productId, field] : fields) texts.emplace_back(productId, field->text());
                // buildArrival reads each quantity field's text for its product. The sheet answers
                // with a map from product id to quantity; the unit lines travel separately,
                // through missing.
                auto built = buildArrival(texts, names);
                if (const auto* problem = std::get_if<InputProblem>(&built)) {
                    // The problem text goes on the first field that reads invalid or blank, and
                    // the sheet stays open.
                    for (const auto& [productId, field] : fields)
                        if (field->reading().isInvalid() || field->reading().isBlank()) {
                            field->setError(problemText(t(), *problem));
                            break;
                        }
                    return;
                }
                QVariantMap map;
                for (auto it = std::get<0>(built).begin(); it != std::get<0>(built).end(); ++it)
                    map.insert(it.key(), QVariant::fromValue(it.value()));
                // The values are stored in a QVariantMap because the sheet answers with a
                // QVariant. They are read back below with toLongLong.
                BottomSheet::of(content)->answer(map);
            });
        };
        connect(ok, &QPushButton::clicked, content, submit);
        // The fields open holding what was sent, so a Return before the cashier
        // has typed anything is no answer: it goes on to the next line, and
        // records nothing. Once a quantity is typed, Return records, as in any
        // form; "Confirm" (reached by Tab, or clicked) records as it stands.
        auto typed = std::make_shared<bool>(false);
        // typed is a single flag shared by all the fields, so after an edit in any of them, Return
        // in any field submits.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            QLineEdit* edit = fields[i].second->lineEdit();
            QLineEdit* next = i + 1 < fields.size() ? fields[i + 1].second->lineEdit() : nullptr;
            connect(edit, &QLineEdit::textEdited, content, [typed] { *typed = true; });
            connect(edit, &QLineEdit::returnPressed, content, [content, submit, typed, next] {
                guarded(content, [&] {
                    if (*typed) {
                        submit();
                    } else if (next) {
                        // Before any edit, Return moves to the next field and selects its text, so
                        // typing replaces it. On the last field it does nothing.
                        next->setFocus(Qt::TabFocusReason);
                        next->selectAll();
                    }
                });
            });
        }
        QFuture<BottomSheet::Answer> answerFuture = BottomSheet::open(this, content);
        BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
        // The keyboard starts on the first quantity field; if there is none, on the first tick;
        // otherwise on Confirm.
        if (!fields.empty()) fields.front().second->lineEdit()->setFocus();
        else if (firstTick) firstTick->setFocus();
        else ok->setFocus();
        const BottomSheet::Answer answer = co_await answerFuture;
        // An empty answer means the sheet was closed without confirming, and nothing is written.
        if (!answer || !self) co_return;
        QHash<QString, std::int64_t> received;
        const QVariantMap map = answer->toMap();
        for (auto it = map.begin(); it != map.end(); ++it) received.insert(it.key(), it.value().toLongLong());
        std::vector<TransferLineResult> results;
        try {
            // received maps each quantity line's product id to its value; missing names the unit
            // ids left unticked.
            results = co_await c.read(transferRepoProvider)->receive(id, received, *missing);
        } catch (const std::logic_error& e) {
            const std::string_view why(e.what());
            // Only these two refusals are answered here. Any other logic_error, and every other
            // exception, goes on to guardedAsync.
            if (why != "already received" && why != "arrived elsewhere") throw;
            // Confirmed elsewhere first (or its arrival from another device is
            // half here, its record still to come): nothing was written; show the
            // list as it is now.
            c.notifier(tickProvider).bump();
            if (self)
                toast(this,
                      t()(why == "arrived elsewhere" ? "transfer_arrived_elsewhere" : "transfer_already_received"),
                      true);
            co_return;
        }
        // The tick is bumped before the self check, so the list reloads even if this page closed
        // in the meantime.
        c.notifier(tickProvider).bump();
        if (!self) co_return;
        // A unit that never left (sold where it was sent from) is not short.
        const auto shortLines =
            std::count_if(results.begin(), results.end(), [](const TransferLineResult& r) { return shortOf(r) > 0; });
        // Units that never left (sold, or gone with another transfer) are not
        // short, and not "everything arrived" either: the toast says what came.
        std::int64_t backUnits = 0, arrived = 0;
        // arrived only needs to tell zero from more, so it sums the raw milli values.
        for (const TransferLineResult& r : results) {
            // backMilli is in thousandths of a unit, and the division truncates: 1500 counts as 1
            // unit back, and 800 counts as none.
            backUnits += r.backMilli / 1000;
            arrived += r.receivedMilli;
        }
        // The toast is chosen in this order: any short line first; then units back with nothing
        // arrived; then units back with some arrived; otherwise everything arrived. Example: one
        // line short plus two units back gives only missing_in_transit_n, with n = 1.
        if (shortLines > 0)
            toast(this,
                  t()("missing_in_transit_n", {TrArg(QStringLiteral("n"), static_cast<std::int64_t>(shortLines))}),
                  true);
        else if (backUnits > 0 && arrived == 0) toast(this, t()("arrival_nothing_came"), true);
        else if (backUnits > 0) toast(this, t()("arrival_some_never_left_n", {TrArg(QStringLiteral("n"), backUnits)}));
        else toast(this, t()("all_arrived"));
    });
}

namespace {

/// Down in a search field opens its list: every item while it is empty, else
/// the items that contain what is typed.
class ListOnDown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only Down is taken, and only while the list is hidden, so Down inside an open list still
        // moves through it.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Down) return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        QCompleter* completer = field ? field->completer() : nullptr;
        if (!completer || (completer->popup() && completer->popup()->isVisible())) return false;
        guarded(field, [completer, field] {
            // The prefix is the text as it stands. With the completer in MatchContains mode, an
            // empty prefix lists every item.
            completer->setCompletionPrefix(field->text());
            completer->complete();
        });
        // Down is consumed once the list has been asked for.
        return true;
    }
};

}  // namespace

// An empty locations list makes the page load the locations itself; otherwise the list from the
// transfers page is used as given.
SendScreen::SendScreen(ProviderContainer& state, std::vector<Location> locations, QWidget* parent)
    : BarPage(state, parent) {
    setObjectName(QStringLiteral("sendScreen"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);
    _toLabel = label(QString(), 14, 500, theme::kMutedText, body);
    _to = new DropDown(body);
    _to->setObjectName(QStringLiteral("sendTo"));
    auto* toBox = new QVBoxLayout;
    toBox->setSpacing(4);
    toBox->addWidget(_toLabel);
    toBox->addWidget(_to);
    v->addLayout(toBox);
    _itemField = new QLineEdit(body);
    _itemField->setObjectName(QStringLiteral("itemField"));
    _itemField->setClearButtonEnabled(true);
    addLeadingGlyph(_itemField, stock_icons::kSearch);
    // The filter is parented to the field, so it is deleted with the field.
    _itemField->installEventFilter(new ListOnDown(_itemField));
    setFieldTakes(_itemField, FieldTakes::codes);
    v->addWidget(_itemField);
    _linesLayout = new QVBoxLayout;
    _linesLayout->setSpacing(8);
    v->addLayout(_linesLayout);
    _send = stock_ui::button(QString(), theme::kFilled, QStringLiteral("send"), body);
    v->addWidget(_send);
    v->addStretch(1);
    setContent(new PageBody(body));

    // activated fires only on a user's choice, so refilling the box in setLocations does not
    // change _destination.
    connect(_to, &QComboBox::activated, this, [this](int index) {
        guarded(this, [this, index] {
            _destination = _to->itemData(index).toString();
            updateSend();
        });
    });
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
    // An IMEI typed or pasted, then Return, picks its unit as a scan does.
    connect(_itemField, &QLineEdit::returnPressed, this,
            [this] { guarded(this, [this] { takeTypedSerials(_itemField->text()); }); });
    // A code scanned on the page adds its item, whole.
    KeyStream::instance().addSink(this, [this](const QString& code) { guarded(this, [&] { takeCode(code); }); });

    if (locations.empty()) {
        whenDone(this, read(setupRepoProvider)->locations(), [this](QFuture<std::vector<Location>> f) {
            try {
                // If the locations fail to load, the error is reported and the destination list
                // stays empty, so Send stays disabled.
                setLocations(f.takeResult());
            } catch (...) {
                reportUncaughtError(std::current_exception());
            }
        });
    } else {
        setLocations(std::move(locations));
    }
    // Codes scanned before the items arrive wait in _codes. _itemsLoaded and the nextCode call
    // below start them.
    whenDone(this, read(itemsRepoProvider)->items(), [this](QFuture<std::vector<ItemView>> f) {
        try {
            _items = f.takeResult();
        } catch (...) {
            // No items to add: scanned codes wait no longer, nor the keys after them.
            _codes.clear();
            _codeHold.reset();
            reportUncaughtError(std::current_exception());
            return;
        }
        auto* model = new QStandardItemModel(this);
        for (std::size_t i = 0; i < _items.size(); ++i) {
            auto* row = new QStandardItem(_items[i].product.name);
            // Each row keeps its index into _items, because the completer's own indexes refer to
            // its filtered model.
            row->setData(static_cast<int>(i), Qt::UserRole + 1);
            model->appendRow(row);
        }
        auto* completer = new QCompleter(model, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->setMaxVisibleItems(6);  // about 200 high
        _itemField->setCompleter(completer);
        connect(completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
                [this](const QModelIndex& index) {
                    guarded(this, [this, &index] {
                        const int at = index.data(Qt::UserRole + 1).toInt();
                        // The stored index is checked against the size of _items before it is
                        // used.
                        if (at >= 0 && at < static_cast<int>(_items.size()))
                            chooseItem(_items[static_cast<std::size_t>(at)]);
                    });
                });
        // _itemsLoaded is set before nextCode, so the codes that waited for the items start now.
        _itemsLoaded = true;
        nextCode();
    });
    retranslate();
    // The keyboard starts on the destination list.
    stock_ui::focusWhenShown(_to);
}

void SendScreen::setLocations(std::vector<Location> locations) {
    _locations = std::move(locations);
    const QString here = read(ctxProvider)->locationId;
    _to->clear();
    // This location is left out, because a transfer goes to another location.
    for (const Location& l : _locations)
        if (l.id != here) _to->addItem(l.name, l.id);
    // A destination already chosen stays selected when the list is refilled. With none chosen, the
    // index is -1 and the placeholder shows.
    _to->setCurrentIndex(_destination ? _to->findData(*_destination) : -1);
    updateSend();
}

void SendScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("send_stock"));
    _to->setPlaceholderText(tr("send_to"));
    _toLabel->setText(tr("send_to"));
    _itemField->setPlaceholderText(tr("add_item_to_send"));
    _send->setText(tr("send"));
    rebuildLines();
}

std::optional<LeaveQuestion> SendScreen::workToLose() {
    // No question is asked while a send is under way, so the pop after a successful send leaves
    // without asking. None is asked when there are no lines either.
    if (_sending || _lines.empty()) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_send_title"),
                         tr("leave_send_body", {TrArg(QStringLiteral("n"), static_cast<int>(_lines.size()))})};
}

SendScreen::~SendScreen() = default;

void SendScreen::chooseItem(const ItemView& item) { addItem(item, false); }

void SendScreen::codeDone(bool scanned) {
    // Only a scanned code's own path ends its run. A choice from the list never clears
    // _codeRunning, which belongs to the code being processed.
    if (!scanned) return;
    _codeRunning = false;
    nextCode();
}

void SendScreen::pickSerial(std::size_t line, const QString& unitId, bool picked) {
    QStringList& units = _lines[line].picked;
    // removeAll followed by append keeps each unit id at most once, so picking the same unit twice
    // still lists it once.
    units.removeAll(unitId);
    if (picked) units << unitId;
}

void SendScreen::addItem(const ItemView& item, bool scanned, std::optional<QString> unitId) {
    // Serial items are added as units picked from those in stock here. Every other type asks for a
    // unit and adds a new line with quantity 1.
    if (item.type() == MeasureType::serial) {
        // A phone goes as the units picked: its one line lists those for sale here.
        const auto have = std::find_if(_lines.begin(), _lines.end(),
                                       [&](const SendDraft& d) { return d.item.product.id == item.product.id; });
        // pickOn picks, on line at, the unit named by a scan or a typed serial, then rebuilds the
        // cards. The card for line at is the layout's item at, because rebuildLines adds one card
        // per line, in order.
        const auto pickOn = [this, scanned](std::size_t at, const std::optional<QString>& unit) {
            if (unit) {
                const std::vector<SerialItem>& here = _lines[at].here;
                // A unit that is not among this line's units here is refused with a toast, and the
                // line is still shown.
                if (std::none_of(here.begin(), here.end(), [&](const SerialItem& s) { return s.id == *unit; }))
                    toast(this, t()("serial_not_in_stock"), true);
                else pickSerial(at, *unit, true);
            }
            _itemField->clear();
            rebuildLines();
            // After a scan, the keyboard goes back to the search field for the next code. After a
            // choice from the list, it goes to the first unit chip.
            if (scanned) {
                _itemField->setFocus();
            } else if (QLayoutItem* row = _linesLayout->itemAt(static_cast<int>(at))) {
                if (auto* first = row->widget()->findChild<QPushButton*>(QStringLiteral("unitChip_0")))
                    first->setFocus();
            }
            codeDone(scanned);
        };
        if (have != _lines.end()) {
            pickOn(static_cast<std::size_t>(have - _lines.begin()), unitId);
            return;
        }
        const QString here = read(ctxProvider)->locationId;
        // here is read now and captured, so the filter below uses the location as it was when the
        // request was made.
        whenDone(this, read(itemsRepoProvider)->serialsInStock(item.product.id),
                 [this, item, unitId, here, pickOn, scanned](QFuture<std::vector<SerialItem>> f) {
                     guarded(this, [&] {
                         std::vector<SerialItem> units;
                         try {
                             units = f.takeResult();
                         } catch (...) {
                             // The running code is ended before the error goes on to guarded, so
                             // the queue does not stall.
                             codeDone(scanned);
                             throw;
                         }
                         // Units whose location is not here are dropped; a unit with no location
                         // is kept.
                         std::erase_if(units,
                                       [&](const SerialItem& s) { return s.locationId && *s.locationId != here; });
                         if (units.empty()) {
                             toast(this, t()("no_serials_left"), true);
                             _itemField->clear();
                             codeDone(scanned);
                             return;
                         }
                         // Two scans of one item can both be waiting for its units.
                         const auto again = std::find_if(_lines.begin(), _lines.end(), [&](const SendDraft& d) {
                             return d.item.product.id == item.product.id;
                         });
                         if (again == _lines.end()) {
                             // A new serial line starts with no unit picked, and pickOn then picks
                             // the scanned unit, if there is one.
                             _lines.push_back(SendDraft{item, item.baseUnit(), QString(), std::move(units), {}});
                             pickOn(_lines.size() - 1, unitId);
                         } else {
                             pickOn(static_cast<std::size_t>(again - _lines.begin()), unitId);
                         }
                     });
                 });
        return;
    }
    // A pickUnit answer with no unit adds nothing, but it still ends a scanned code's run.
    pickUnit(this, item).then(this, [this, item, scanned](const std::optional<UnitDef>& unit) {
        guarded(this, [this, &item, &unit, scanned] {
            if (unit) {
                // A quantity line starts at "1". When it came from the list, its field gets the
                // focus with the text selected, so typing replaces it.
                _lines.push_back(SendDraft{item, *unit, QStringLiteral("1")});
                _itemField->clear();
                rebuildLines();
                if (scanned) {
                    _itemField->setFocus();
                } else if (QLayoutItem* last = _linesLayout->itemAt(_linesLayout->count() - 1)) {
                    if (auto* qty = last->widget()->findChild<QtyField*>()) {
                        qty->lineEdit()->setFocus();
                        qty->lineEdit()->selectAll();
                    }
                }
            }
            if (scanned) {
                _codeRunning = false;
                nextCode();
            }
        });
    });
}

void SendScreen::takeCode(const QString& code) {
    _codes.push_back({code});
    if (!_codeHold) _codeHold = std::make_unique<KeyHold>();
    nextCode();
}

void SendScreen::takeTypedSerials(const QString& text) {
    const QString typed = text.trimmed();
    // Blank input does nothing. Example: "12" typed when an item is named "Cable 12" stays a
    // search, since the name match ignores case, and is not looked up as a serial.
    if (typed.isEmpty()) return;
    // Text that an item's name holds is a search: its list picks the item.
    if (std::any_of(_items.begin(), _items.end(),
                    [&](const ItemView& i) { return i.product.name.contains(typed, Qt::CaseInsensitive); }))
        return;
    const SerialReads read = serialsOfLine(text);
    // One line may read as several serials. Each is queued as typed, with its unsure flag, which
    // picks the toast for a miss.
    if (read.empty()) return;
    for (const SerialRead& r : read) _codes.push_back({r.serial, true, r.unsure});
    // The keys typed after it wait until its unit is picked and the field emptied.
    if (!_codeHold) _codeHold = std::make_unique<KeyHold>();
    nextCode();
}

void SendScreen::nextCode() {
    if (_codeRunning || !_itemsLoaded) return;  // again once the items are in, or the code before is
    if (_codes.empty()) {
        _codeHold.reset();  // the keys after the codes go on
        return;
    }
    // _codeRunning stays set until this code's item is added or refused. Every ending path clears
    // it and calls nextCode, so the queue drains one code at a time.
    _codeRunning = true;
    const PendingCode code = _codes.front();
    _codes.erase(_codes.begin());
    whenDone(this, read(itemsRepoProvider)->findByCode(code.code),
             [this, code](QFuture<std::optional<CodeMatch>> found) {
                 guarded(this, [&] {
                     std::optional<CodeMatch> match;
                     try {
                         match = found.takeResult();
                     } catch (...) {
                         _codeRunning = false;
                         toast(this, t()("code_not_read"), true);
                         nextCode();
                         return;
                     }
                     const auto item = std::find_if(_items.begin(), _items.end(), [&](const ItemView& i) {
                         // With no match, or with a match whose product is not among the loaded
                         // items, item ends up at end().
                         return match && i.product.id == match->productId;
                     });
                     if (item == _items.end()) {
                         _codeRunning = false;
                         // A typed serial is named with why it picks nothing.
                         const char* why = !code.typed   ? trKey("unknown_barcode")
                                           : code.unsure ? trKey("serial_unsure_check")
                                                         : trKey("serial_not_found");
                         // A scanned code names the unknown barcode. A typed serial says it was
                         // not found, or asks for a check when the reading was unsure.
                         toast(this, t()(why, {TrArg(QStringLiteral("what"), code.code)}), true);
                         nextCode();
                         return;
                     }
                     // addItem ends this code's run once it has placed the unit or the item, or
                     // refused it.
                     addItem(*item, true, match->serialId);
                 });
             });
}

void SendScreen::rebuildLines() {
    // Every old card is taken out of the layout. It is hidden at once and deleted later, because a
    // click on that card's own remove button can be what runs this.
    while (QLayoutItem* item = _linesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Tr& tr = t();
    // The lambdas below capture the line index i. Every change to the order of _lines is followed
    // by a rebuild, so each captured index matches its card.
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        const SendDraft& line = _lines[i];
        QFrame* c = stock_ui::card();
        c->setObjectName(QStringLiteral("sendLine_%1").arg(i));
        delete c->layout();
        auto* h = new QHBoxLayout(c);
        h->setContentsMargins(16, 8, 8, 8);
        auto* text = new QVBoxLayout;
        text->addWidget(label(line.item.product.name, 16, 700, theme::kDarkText, c));
        if (line.item.type() == MeasureType::serial) {
            // The units for sale here, each a chip that is picked to go or not.
            QLabel* count = label(tr("units_picked", {TrArg(QStringLiteral("n"), static_cast<int>(line.picked.size())),
                                                      TrArg(QStringLiteral("m"), static_cast<int>(line.here.size()))}),
                                  14, 400, theme::kMutedText, c);
            count->setObjectName(QStringLiteral("unitsPicked"));
            text->addWidget(count);
            auto* chips = new QWidget(c);
            auto* wrap = new WrapLayout(chips, 6);
            for (std::size_t u = 0; u < line.here.size(); ++u) {
                const SerialItem& unit = line.here[u];
                QPushButton* chip =
                    stock_ui::button(unit.serial, theme::kChip, QStringLiteral("unitChip_%1").arg(u), chips);
                chip->setCheckable(true);
                chip->setChecked(line.picked.contains(unit.id));
                // A toggle updates the pick and the count label in place, without a rebuild, so
                // the keyboard stays on the chip.
                connect(chip, &QPushButton::toggled, this, [this, i, count, id = unit.id](bool on) {
                    guarded(this, [&] {
                        pickSerial(i, id, on);
                        const Tr& tr = t();
                        count->setText(
                            tr("units_picked", {TrArg(QStringLiteral("n"), static_cast<int>(_lines[i].picked.size())),
                                                TrArg(QStringLiteral("m"), static_cast<int>(_lines[i].here.size()))}));
                    });
                });
                wrap->addWidget(chip);
            }
            // The chips are one Tab stop; the arrows move through them.
            stock_ui::chipsAsOneStop(chips);
            text->addWidget(chips);
            h->addLayout(text, 1);
        } else {
            text->addWidget(
                label(describeInUnits(line.item.stockMilli, line.item.product.baseUnit, line.item.allUnits()), 14, 400,
                      theme::kMutedText, c));
            h->addLayout(text, 1);
            auto* qty = new QtyField(tr("quantity"), line.unit.unit, c);
            qty->setObjectName(QStringLiteral("sendQty"));
            qty->setFixedWidth(150);
            qty->setText(line.qtyText);
            // The typed text is stored as it is, and it is read only by buildSendQuantities when
            // the transfer is sent.
            connect(qty->lineEdit(), &QLineEdit::textChanged, this,
                    [this, i](const QString& t) { _lines[i].qtyText = t; });
            h->addWidget(qty);
        }
        QPushButton* remove =
            stock_ui::button(QString(QChar(stock_icons::kClose)), theme::kText, QStringLiteral("removeLine"), c);
        remove->setFont(theme::iconFont(20));
        remove->setToolTip(tr("remove"));
        connect(remove, &QPushButton::clicked, this, [this, i] {
            guarded(this, [this, i] {
                // Erasing shifts the later lines down by one; the rebuild renumbers their cards
                // and captured indexes.
                _lines.erase(_lines.begin() + static_cast<std::ptrdiff_t>(i));
                rebuildLines();
                _itemField->setFocus();
            });
        });
        h->addWidget(remove);
        _linesLayout->addWidget(c);
    }
    // This is called after every rebuild, so the new cards join the Tab chain with Send last.
    stock_ui::tabInReadingOrder(this, _send);
    updateSend();
}

// Send needs a destination, at least one line and no send already under way.
void SendScreen::updateSend() { _send->setEnabled(_destination && !_lines.empty() && !_sending); }

void SendScreen::send() {
    guarded(this, [this] {
        if (_sending || !_destination) return;
        // The lines are checked before anything is written. A problem shows as a toast, and
        // nothing is sent.
        auto built = buildSendQuantities(_lines);
        if (const auto* problem = std::get_if<InputProblem>(&built)) {
            toast(this, problemText(t(), *problem), true);
            return;
        }
        ProductQuantities quantities = std::get<ProductQuantities>(std::move(built));
        SerialPicks units = sendPicks(_lines);
        // _sending blocks a second click and the leave question. It stays set after a success,
        // because the page is then popped.
        _sending = true;
        updateSend();
        guardedAsync(this, [this, quantities, units, to = *_destination]() -> QCoro::Task<> {
            QPointer<SendScreen> self(this);
            ProviderContainer& c = container();
            try {
                // to was copied from _destination when the task was made, so choosing another
                // destination during the send has no effect on it.
                co_await c.read(transferRepoProvider)->send(to, quantities, units);
            } catch (const std::logic_error& e) {
                // Every failure re-enables Send, if the page is still there, before the error is
                // answered or passed on.
                if (self) {
                    self->_sending = false;
                    self->updateSend();
                }
                // A unit picked was sold or sent meanwhile: nothing was written.
                if (std::string_view(e.what()) != "unit not in stock") throw;
                if (self) toast(self, self->t()("serial_not_in_stock"), true);
                co_return;
            } catch (...) {
                if (self) {
                    self->_sending = false;
                    self->updateSend();
                }
                throw;
            }
            // The tick is bumped so the transfers list reloads with the new transfer before this
            // page is popped.
            c.notifier(tickProvider).bump();
            if (self)
                if (Navigator* nav = Navigator::of(self)) nav->pop();
        });
    });
}

}  // namespace tavo
