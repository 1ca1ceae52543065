/*
 * Builds the page for receiving stock: a search (typed or scanned) finds items, a chosen item
 * becomes a draft line in _lines, and Save turns the drafts into receive lines sent to the items
 * repository with an optional supplier and credit flag. Searches run through a LatestLoader whose
 * done callback shows the results and, when Enter or a scanned code asked for it while the lookup
 * was running, adds the single match. The line cards are rebuilt from _lines by rebuildLines, and
 * their handlers capture the line index, so each change to _lines is followed by a rebuild. Codes
 * from KeyStream go to takeCode when they reach the page, and to the line itself when they reach a
 * serial field.
 */
#include "ui/stock/receive_screen.h"

#include "domain/serials.h"
#include "domain/units.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/serial_refusal.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/scan_screen.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_widgets.h"
#include "ui/stock/unit_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

using stock_ui::label;

namespace {
// Cap on the shown search results: a lookup that finds 20 items keeps only its first 15.
constexpr int kMaxResults = 15;
}

ReceiveScreen::~ReceiveScreen() = default;

ReceiveScreen::ReceiveScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("receiveScreen"));
    // The body is stacked top to bottom: search, busy bar, results card, one card per draft line,
    // the empty hint, then the footer, which stays hidden until a line exists.
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);
    _search = new QLineEdit(body);
    _search->setObjectName(QStringLiteral("search"));
    addLeadingGlyph(_search, stock_icons::kSearch);
    _search->setClearButtonEnabled(true);
    v->addWidget(_search);
    _busy = new BusyBar(body);
    v->addWidget(_busy);
    _resultsCard = stock_ui::card(body);
    _resultsCard->setObjectName(QStringLiteral("results"));
    _resultsLayout = stock_ui::cardLayout(static_cast<QFrame*>(_resultsCard));
    _resultsCard->hide();
    v->addWidget(_resultsCard);
    _linesLayout = new QVBoxLayout;
    _linesLayout->setSpacing(12);
    v->addLayout(_linesLayout);
    _hint = new EmptyState(QString(), body);
    _hint->setObjectName(QStringLiteral("receiveHint"));
    v->addWidget(_hint);

    _footer = new QWidget(body);
    auto* f = new QVBoxLayout(_footer);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(10);
    _supplierLabel = label(QString(), 14, 500, theme::kMutedText, _footer);
    _supplier = new DropDown(_footer);
    _supplier->setObjectName(QStringLiteral("supplier"));
    _onCredit = new SwitchRow(QString(), QString(), _footer);
    _onCredit->setObjectName(QStringLiteral("onCredit"));
    _onCredit->setCheckable(true);
    _save = stock_ui::button(QString(), theme::kFilled, QStringLiteral("saveStock"), _footer);
    f->addWidget(_supplierLabel);
    f->addWidget(_supplier);
    f->addWidget(_onCredit);
    f->addWidget(_save);
    _footer->hide();
    v->addWidget(_footer);
    v->addStretch(1);
    setContent(new PageBody(body));

    // The loader is keyed by the search text; its fetch lambda makes an ItemsFilter with that text
    // as search and maps the repository's future to a shared vector, truncated to kMaxResults.
    _loader = std::make_unique<LatestLoader<QString, std::shared_ptr<std::vector<ItemView>>>>(
        this,
        [this](const QString& text) {
            ItemsFilter filter;
            filter.search = text;
            return mapWhenDone(this, read(itemsRepoProvider)->items(filter), [](std::vector<ItemView> found) {
                auto items = std::make_shared<std::vector<ItemView>>(std::move(found));
                // resize drops the tail, so which items survive follows the repository's own
                // order.
                if (items->size() > static_cast<std::size_t>(kMaxResults)) items->resize(kMaxResults);
                return items;
            });
        },
        [this](const std::shared_ptr<std::vector<ItemView>>& items) {
            _results = std::move(*items);
            showResults();
            // The deferred add is used once and only for a non-blank search with exactly one
            // match, so the empty-text reload never adds a line and two matches add nothing.
            if (_addWhenLoaded) {
                _addWhenLoaded = false;
                if (_results.size() == 1 && !_search->text().trimmed().isEmpty()) addLine(_results.front());
            }
            // The keys after a scanned code go on once it found its item.
            _codeHold.reset();
        },
        [this](std::exception_ptr e) {
            // The hold is released on failure as on success, so it never outlives the lookup it
            // was taken for.
            _codeHold.reset();
            reportUncaughtError(e);
        },
        [this](bool busy) { _busy->setBusy(busy); });

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        guarded(this, [this, &text] {
            // Hides the old results at once when the text is cleared; showResults decides again
            // when the new answer arrives.
            _resultsCard->setVisible(!text.isEmpty() && !_results.empty());
            _loader->request(text);
        });
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        guarded(this, [this] {
            if (_search->text().trimmed().isEmpty()) return;
            // Enter during a lookup defers the add to the done callback; otherwise it adds only
            // when exactly one result is on show.
            if (_loader->busy()) {
                _addWhenLoaded = true;
            } else if (_results.size() == 1) {
                addLine(_results.front());
            }
        });
    });
    // Codes that reach the page itself, not a serial field, go to takeCode.
    KeyStream::instance().addSink(this, [this](const QString& code) { guarded(this, [&] { takeCode(code); }); });
    setFieldTakes(_search, FieldTakes::codes);
    connect(_supplier, &QComboBox::activated, this, [this](int index) {
        guarded(this, [this, index] {
            const QVariant id = _supplier->itemData(index);
            // The "none" entry carries an empty string, so choosing it clears _supplierId and
            // hides the credit switch; the switch is visible only with a supplier chosen.
            _supplierId = id.isValid() && !id.toString().isEmpty() ? std::optional(id.toString()) : std::nullopt;
            _onCredit->setVisible(_supplierId.has_value());
        });
    });
    connect(_save, &QPushButton::clicked, this, [this] { save(); });

    // First lookup with empty text; its results stay hidden because the card shows only for a
    // non-empty search.
    _loader->request(QString());
    // Suppliers are fetched once; on failure the list keeps only the "none" entry and
    // _suppliersLoaded stays false.
    whenDone(this, read(debtsRepoProvider)->suppliers(), [this](QFuture<std::vector<Supplier>> f) {
        try {
            _suppliers = f.takeResult();
        } catch (...) {
            reportUncaughtError(std::current_exception());
            return;
        }
        _suppliersLoaded = true;
        fillSuppliers();
    });
    retranslate();
    // The keyboard is in the search from the moment the page shows: no key
    // typed before reaches the page itself.
    setFocusProxy(_search);
    stock_ui::focusWhenShown(_search);
}

void ReceiveScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("add_more_stock"));
    _search->setPlaceholderText(tr("search_items"));
    _hint->setText(tr("receive_hint"));
    _onCredit->setTitle(tr("bought_on_credit"));
    _save->setText(tr("save_stock"));
    // A save still running keeps the button disabled through a language change.
    _save->setEnabled(!_saving);
    // Both are rebuilt so the drop-down and the line cards pick up the new texts; fillSuppliers
    // keeps the chosen supplier selected.
    fillSuppliers();
    rebuildLines();
}

void ReceiveScreen::fillSuppliers() {
    const Tr& tr = t();
    _supplier->clear();
    _supplier->setPlaceholderText(tr("supplier_optional"));
    _supplier->addItem(tr("none"), QString());
    for (const Supplier& s : _suppliers) _supplier->addItem(s.name, s.id);
    // findData answers -1 for a supplier no longer listed; the clamp below then selects the "none"
    // entry at index 0.
    const int at = _supplierId ? _supplier->findData(*_supplierId) : 0;
    _supplier->setCurrentIndex(std::max(at, 0));
    _supplierLabel->setText(tr("supplier_optional"));
    _onCredit->setVisible(_supplierId.has_value());
}

void ReceiveScreen::showResults() {
    // Old result rows are deleted before the new ones are added, one row per entry of _results.
    while (QLayoutItem* item = _resultsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < _results.size(); ++i) {
        const ItemView& item = _results[i];
        auto* row = new ListRow(0, item.product.name,
                                describeInUnits(item.stockMilli, item.product.baseUnit, item.allUnits()), _resultsCard);
        row->setObjectName(QStringLiteral("result_%1").arg(i));
        // Each row captures its position; the click checks it against the current _results so a
        // row from an older answer cannot read past the end.
        connect(row, &QAbstractButton::clicked, this, [this, i] {
            guarded(this, [this, i] {
                if (i < _results.size()) addLine(_results[i]);
            });
        });
        _resultsLayout->addWidget(row);
    }
    _resultsCard->setVisible(!_search->text().isEmpty() && !_results.empty());
    // Keeps keyboard tab order matching the rows just created.
    stock_ui::tabInReadingOrder(this, _save);
}

void ReceiveScreen::takeCode(const QString& code) {
    // A phone's number scanned while the keyboard is in the search is for the
    // phone line just added, never a search that loses it.
    if (const std::optional<QString> phone = phoneNumberOf(code)) {
        // The code goes to a line only when _lastAdded still names an existing serial-type line;
        // otherwise a toast is shown and the code is neither searched nor kept.
        if (_lastAdded >= 0 && _lastAdded < static_cast<int>(_lines.size()) &&
            _lines[static_cast<std::size_t>(_lastAdded)].item.type() == MeasureType::serial) {
            addReceiveSerials(_lines[static_cast<std::size_t>(_lastAdded)], *phone);
            rebuildLines();
            focusSearch();
            return;
        }
        toast(this, t()("scan_needs_phone_line"), true);
        return;
    }
    // The hold is released by the loader's done or error callback, or below when no lookup starts.
    _codeHold = std::make_unique<KeyHold>();
    focusSearch();
    // Setting the text fires textChanged, which requests a lookup of the code through the loader.
    _search->setText(code);
    _addWhenLoaded = true;
    // The same text as shown: no new lookup, its result is in.
    if (!_loader->busy()) {
        _addWhenLoaded = false;
        // Same single-match rule as Enter: zero or several results add nothing and the code stays
        // in the search.
        if (_results.size() == 1) addLine(_results.front());
        _codeHold.reset();
    }
}

void ReceiveScreen::addLine(const ItemView& item) {
    ReceiveDraft line;
    line.item = item;
    // The line starts in the unit receiveUnit picks for the item, with a cost prefilled for that
    // unit.
    line.unit = receiveUnit(item);
    line.costText = prefilledCost(item, line.unit);
    _lines.push_back(std::move(line));
    // _lastAdded is the line that phone-number scans on the page are sent to.
    _lastAdded = static_cast<int>(_lines.size()) - 1;
    _search->clear();  // ready for the next scan
    rebuildLines();
    focusSearch();
}

void ReceiveScreen::focusSerialField(int line) {
    // itemAt matches a _lines index because rebuildLines adds exactly one card per line in order;
    // a line without a serial field is left alone.
    if (QLayoutItem* item = _linesLayout->itemAt(line))
        if (auto* field = item->widget()->findChild<TextField*>(QStringLiteral("serialField")))
            field->lineEdit()->setFocus();
}

void ReceiveScreen::focusSearch() {
    // A question over the page ("Leave this delivery?") keeps the keyboard
    // until it is answered; a code scanned meanwhile is received behind it.
    if (!questionShows(window())) _search->setFocus();
}

void ReceiveScreen::rebuildLines(int focusLine, const char* focusName, const QString& focusText) {
    // Old cards are hidden and deleted later, so a card whose button or field started this rebuild
    // is not destroyed while its own handler is still running.
    while (QLayoutItem* item = _linesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < static_cast<int>(_lines.size()); ++i) _linesLayout->addWidget(lineCard(i));
    _hint->setVisible(_lines.empty());
    _footer->setVisible(!_lines.empty());
    stock_ui::tabInReadingOrder(this, _save);
    // Optional focus after the rebuild: focusName names a child TextField of that line's card, and
    // a non-empty focusText is put back into it, as Edit does for a mended serial.
    if (focusLine >= 0 && focusName) {
        if (QLayoutItem* item = _linesLayout->itemAt(focusLine))
            if (auto* field = item->widget()->findChild<TextField*>(QString::fromLatin1(focusName))) {
                if (!focusText.isEmpty()) field->lineEdit()->setText(focusText);
                field->lineEdit()->setFocus();
            }
    }
}

QWidget* ReceiveScreen::lineCard(int index) {
    const Tr& tr = t();
    // The reference and every captured index are valid only until the next rebuild; any handler
    // that changes the number or order of lines must rebuild.
    ReceiveDraft& line = _lines[static_cast<std::size_t>(index)];
    QFrame* card = stock_ui::card();
    card->setObjectName(QStringLiteral("line_%1").arg(index));
    QVBoxLayout* l = stock_ui::cardLayout(card);
    auto* header = new QHBoxLayout;
    header->addWidget(label(line.item.product.name, 17, 800, theme::kDarkText, card), 1);
    QPushButton* remove =
        stock_ui::button(QString(QChar(stock_icons::kClose)), theme::kText, QStringLiteral("removeLine"), card);
    remove->setFont(theme::iconFont(20));
    remove->setToolTip(tr("remove"));
    connect(remove, &QPushButton::clicked, this, [this, index] {
        guarded(this, [this, index] {
            _lines.erase(_lines.begin() + index);
            if (_lastAdded == index) _lastAdded = -1;
            else if (_lastAdded > index) --_lastAdded;
            rebuildLines();
            _search->setFocus();
        });
    });
    header->addWidget(remove);
    l->addLayout(header);

    if (!line.item.variants.empty()) {
        auto* variant = new DropDown(card);
        variant->setObjectName(QStringLiteral("variant"));
        variant->setPlaceholderText(tr("size_colour"));
        for (const ProductVariant& pv : line.item.variants) {
            QStringList parts;
            if (!pv.size.isEmpty()) parts << pv.size;
            if (!pv.colour.isEmpty()) parts << pv.colour;
            variant->addItem(parts.join(QStringLiteral(" · ")), pv.id);
        }
        // Index -1 leaves no variant chosen, so the placeholder shows until one is picked.
        variant->setCurrentIndex(line.variantId ? variant->findData(*line.variantId) : -1);
        connect(variant, &QComboBox::activated, this, [this, index, variant](int at) {
            guarded(this, [this, index, variant, at] {
                // The variant id is taken from the entry's data as a string.
                _lines[static_cast<std::size_t>(index)].variantId = variant->itemData(at).toString();
            });
        });
        l->addWidget(variant);
    }

    if (line.item.type() == MeasureType::serial) {
        auto* entry = new QHBoxLayout;
        auto* serial = new TextField(tr("serial_or_imei"), card);
        serial->setObjectName(QStringLiteral("serialField"));
        connect(serial->lineEdit(), &QLineEdit::returnPressed, this, [this, index, serial] {
            guarded(this, [this, index, serial] { addSerialsFromField(index, serial->text()); });
        });
        // A code scanned into the field is this line's serial, whole (never a
        // code for the search); what the cashier typed there stays, named by
        // Save until it is entered or cleared, except an entry's text put back
        // by Edit: the scan is its mend and takes its place.
        KeyStream::instance().addSink(serial->lineEdit(), [this, index, serial](const QString& code) {
            guarded(this, [&] {
                // The line may have been removed since this card was built.
                if (index >= static_cast<int>(_lines.size())) return;
                ReceiveDraft& draft = _lines[static_cast<std::size_t>(index)];
                // While mending, the field holds the text put back by Edit, which the scan
                // replaces; otherwise what was typed is put back after the rebuild empties the
                // field.
                const QString typed = !draft.mending.isEmpty() ? QString() : serial->text();
                draft.mending.clear();
                addSerialsFromField(index, code);
                if (QLayoutItem* item = _linesLayout->itemAt(index))
                    if (auto* field = item->widget()->findChild<TextField*>(QStringLiteral("serialField")))
                        field->lineEdit()->setText(typed);
            });
        });
        QPushButton* scan =
            stock_ui::button(QString(QChar(stock_icons::kScanner)), theme::kOutlined, QStringLiteral("scan"), card);
        scan->setFont(theme::iconFont(22));
        scan->setToolTip(tr("scan_or_type"));
        connect(scan, &QPushButton::clicked, this, [this, index] {
            guarded(this, [this, index] {
                // A cancelled scan (no code) or a line removed meanwhile changes nothing; a code
                // that adds no serial skips the rebuild too.
                scanCode(this).then(this, [this, index](const std::optional<QString>& code) {
                    guarded(this, [this, index, &code] {
                        if (!code || index >= static_cast<int>(_lines.size())) return;
                        if (addReceiveSerials(_lines[static_cast<std::size_t>(index)], *code) == 0) return;
                        rebuildLines(index, "serialField");
                    });
                });
            });
        });
        entry->addWidget(serial, 1);
        entry->addWidget(scan, 0, Qt::AlignBottom);
        l->addLayout(entry);
        QLabel* count = label(tr("serials_count", {TrArg(QStringLiteral("n"), static_cast<int>(line.serials.size()))}),
                              15, 700, theme::kDarkText, card);
        count->setObjectName(QStringLiteral("serialCount"));
        l->addWidget(count);
        auto* chips = new QWidget(card);
        auto* wrap = new WrapLayout(chips, 6);
        // Each chip captures its serial's text, not its position, so removing it drops one copy of
        // that text.
        for (int s = 0; s < line.serials.size(); ++s) {
            QPushButton* chip = stock_ui::button(line.serials[s] + QStringLiteral("  ✕"), theme::kChip,
                                                 QStringLiteral("serialChip_%1").arg(s), chips);
            chip->setToolTip(tr("remove"));
            connect(chip, &QPushButton::clicked, this, [this, index, text = line.serials[s]] {
                guarded(this, [this, index, &text] {
                    dropSerial(index, text);
                    rebuildLines(index, "serialField");
                });
            });
            wrap->addWidget(chip);
        }
        l->addWidget(chips);
        // An entry that is not whole serials as written is named, and waits for
        // the cashier to keep it as one serial or take it back to mend it.
        for (const QString& serial : line.unsure) {
            l->addWidget(stock_ui::unsureSerialNote(
                tr, serial,
                [this, index, serial] {
                    _lines[static_cast<std::size_t>(index)].unsure.removeAll(serial);
                    rebuildLines(index, "serialField");
                },
                [this, index, serial] {
                    dropSerial(index, serial);
                    _lines[static_cast<std::size_t>(index)].mending = serial;
                    rebuildLines(index, "serialField", serial);
                },
                card));
        }
        // What a serial that is no IMEI is, said before it is saved as it is; an
        // IMEI whose check digit is wrong, by name (saving refuses it).
        for (const QString& serial : line.serials) {
            if (line.unsure.contains(serial)) continue;
            QString note;
            QRgb colour = theme::kMutedText;
            // A non-zero answer from nearImeiDigits is named by length, e.g. 16 digits gives the
            // IMEISV note; otherwise a 15-character stored form starting with a digit that
            // serialProblems objects to gets the error-coloured note.
            if (const int digits = nearImeiDigits(serial)) {
                // 14 digits is an MEID's length, 16 an IMEISV's (an IMEI and its software version).
                const QString kind = digits == 14 ? QStringLiteral("MEID") : QStringLiteral("IMEISV");
                note = tr("serial_not_imei",
                          {TrArg(QStringLiteral("serial"), serial), TrArg(QStringLiteral("digits"), digits),
                           TrArg(QStringLiteral("kind"), kind)});
            } else if (const QString stored = normaliseSerial(serial);
                       stored.size() == 15 && stored.front().isDigit() && !serialProblems({stored}, {}).empty()) {
                note = tr("serial_bad_check", {TrArg(QStringLiteral("serial"), stored)});
                colour = theme::kError;
            }
            if (note.isEmpty()) continue;
            QLabel* said = label(note, 14, 500, colour, card);
            said->setObjectName(QStringLiteral("serialNote"));
            said->setWordWrap(true);
            l->addWidget(said);
        }
        auto* cost = new MoneyField(tr("cost_each"), false, card);
        cost->setObjectName(QStringLiteral("lineCost"));
        cost->setText(line.costText);
        // The cost text is mirrored into the draft without a rebuild, so typing keeps the field
        // and its focus.
        connect(cost->lineEdit(), &QLineEdit::textChanged, this,
                [this, index](const QString& text) { _lines[static_cast<std::size_t>(index)].costText = text; });
        l->addWidget(cost);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* qty = new QtyField(tr("quantity"), QString(), card);
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setText(line.qtyText);
        // Quantity text is mirrored into the draft the same way, without recreating the card.
        connect(qty->lineEdit(), &QLineEdit::textChanged, this,
                [this, index](const QString& text) { _lines[static_cast<std::size_t>(index)].qtyText = text; });
        QPushButton* unit = stock_ui::button(line.unit.unit, theme::kOutlined, QStringLiteral("lineUnit"), card);
        connect(unit, &QPushButton::clicked, this, [this, index] {
            guarded(this, [this, index] {
                pickUnit(this, _lines[static_cast<std::size_t>(index)].item)
                    .then(this, [this, index](const std::optional<UnitDef>& chosen) {
                        guarded(this, [this, index, &chosen] {
                            if (!chosen || index >= static_cast<int>(_lines.size())) return;
                            ReceiveDraft& l = _lines[static_cast<std::size_t>(index)];
                            // A new unit replaces the cost with the prefilled one for that unit,
                            // discarding a cost already typed, and the keyboard goes to the cost
                            // field.
                            l.unit = *chosen;
                            l.costText = prefilledCost(l.item, l.unit);
                            rebuildLines(index, "lineCost");
                        });
                    });
            });
        });
        auto* cost = new MoneyField(tr("cost_per", {TrArg(QStringLiteral("unit"), line.unit.unit)}), false, card);
        cost->setObjectName(QStringLiteral("lineCost"));
        cost->setText(line.costText);
        connect(cost->lineEdit(), &QLineEdit::textChanged, this,
                [this, index](const QString& text) { _lines[static_cast<std::size_t>(index)].costText = text; });
        row->addWidget(qty, 2, Qt::AlignBottom);
        row->addWidget(unit, 1, Qt::AlignBottom);
        row->addWidget(cost, 3, Qt::AlignBottom);
        l->addLayout(row);
    }
    return card;
}

std::optional<LeaveQuestion> ReceiveScreen::workToLose() {
    // No question while a save is running or when no line exists; otherwise the line count goes
    // into the message.
    if (_saving || _lines.empty()) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_receive_title"),
                         tr("leave_receive_body", {TrArg(QStringLiteral("n"), static_cast<int>(_lines.size()))})};
}

void ReceiveScreen::dropSerial(int index, const QString& serial) {
    ReceiveDraft& line = _lines[static_cast<std::size_t>(index)];
    // removeOne drops a single copy; the doubt is cleared only when no copy remains, e.g. serials
    // [A, A] with A unsure keep A unsure after one drop.
    line.serials.removeOne(serial);
    if (!line.serials.contains(serial)) line.unsure.removeAll(serial);
}

void ReceiveScreen::addSerialsFromField(int index, const QString& text) {
    if (index >= static_cast<int>(_lines.size())) return;
    // Entering text ends any mending, so the put-back text is not kept apart any more.
    _lines[static_cast<std::size_t>(index)].mending.clear();
    addReceiveSerials(_lines[static_cast<std::size_t>(index)], text);
    // The field is emptied, so a scanner's next code starts afresh.
    rebuildLines(index, "serialField");
}

void ReceiveScreen::save() {
    guarded(this, [this] {
        // A second press during a save does nothing.
        if (_saving) return;
        // Keys typed just before still being judged reach their field first:
        // Save reads all that was typed.
        KeyStream::instance().letTypingGo();
        // Only what the page shows as chips is stored: text typed in a line's
        // serial field and not entered (a fragment beside a scan, a word) stops
        // the save, named, with the keyboard in that field.
        for (int i = 0; i < _linesLayout->count() && i < static_cast<int>(_lines.size()); ++i) {
            QWidget* card = _linesLayout->itemAt(i)->widget();
            auto* field = card ? card->findChild<TextField*>(QStringLiteral("serialField")) : nullptr;
            if (field && !field->text().trimmed().isEmpty()) {
                toast(this, t()("serial_typed_not_entered", {TrArg(QStringLiteral("what"), field->text().trimmed())}),
                      true);
                field->lineEdit()->setFocus();
                return;
            }
        }
        // buildReceiveLines answers either an InputProblem or the finished lines.
        auto built = buildReceiveLines(_lines);
        if (const auto* problem = std::get_if<InputProblem>(&built)) {
            toast(this, problemText(t(), *problem), true);
            // The keyboard goes to the phone line the problem is about, not Save.
            for (int i = 0; i < static_cast<int>(_lines.size()); ++i) {
                const ReceiveDraft& d = _lines[static_cast<std::size_t>(i)];
                // Focus goes to the first serial line with no serials or with unsure entries,
                // checked in line order.
                if (d.item.type() == MeasureType::serial && (d.serials.isEmpty() || !d.unsure.isEmpty())) {
                    focusSerialField(i);
                    break;
                }
            }
            return;
        }
        std::vector<ReceiveLine> lines = std::get<std::vector<ReceiveLine>>(std::move(built));
        _saving = true;
        _save->setEnabled(false);
        // Supplier and credit choice are copied now, so changes made while the save runs do not
        // reach it.
        const std::optional<QString> supplier = _supplierId;
        const bool onCredit = _onCredit->isChecked();
        guardedAsync(
            this,
            [this, lines = std::move(lines), supplier, onCredit]() -> QCoro::Task<> {
                // The page can be destroyed while the receive is awaited, so after it only self is
                // trusted to still exist.
                QPointer<ReceiveScreen> self(this);
                ProviderContainer& c = container();
                try {
                    co_await c.read(itemsRepoProvider)->receive(lines, supplier, onCredit);
                } catch (const SerialProblem& problem) {
                    if (!self) co_return;
                    self->_saving = false;
                    self->_save->setEnabled(true);
                    // The keyboard goes to the line holding the first serial refused.
                    const QString first = serialIdentity(problem.serials().value(0));
                    for (int i = 0; i < static_cast<int>(self->_lines.size()); ++i)
                        for (const QString& serial : self->_lines[static_cast<std::size_t>(i)].serials)
                            if (serialIdentity(serial) == first) {
                                self->focusSerialField(i);
                                // Setting i to the line count ends the outer loop after the inner
                                // break.
                                i = static_cast<int>(self->_lines.size());
                                break;
                            }
                    // Named, with the way to the unit it already is.
                    showSerialRefusal(self, self->t(), problem);
                    co_return;
                } catch (...) {
                    if (self) {
                        self->_saving = false;
                        self->_save->setEnabled(true);
                    }
                    // Other errors re-enable Save and go on to guardedAsync, whose error lambda
                    // turns them into text with serialProblemText.
                    throw;
                }
                if (!self) co_return;
                _saving = false;
                toast(this, t()("stock_saved"));
                // On success the page is popped when it sits in a Navigator.
                if (Navigator* nav = Navigator::of(this)) nav->pop();
            },
            [this](std::exception_ptr error) { return stock_ui::serialProblemText(t(), error); });
    });
}

}  // namespace tavo
