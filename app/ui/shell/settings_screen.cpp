/*
 * Edits the business settings and the shop's locations. A two-page stack shows a spinner until
 * businessProvider yields a business, then a form whose rows refresh rewrites from
 * businessProvider, locationsProvider and ctxProvider. Each row's click opens a dialog (askText,
 * askKind) or flips a value, and the result goes to save as a BusinessesCompanion that sets only
 * the fields being changed; save writes it through SetupRepo and bumps tickProvider. Choosing a
 * location writes the location_id setting before it changes the shared context. A failed write
 * shows a toast and, except when adding a location, calls refresh so the rows show the stored
 * values again.
 */
#include "ui/shell/settings_screen.h"

#include "config.h"
#include "domain/money.h"
#include "ui/kit/guarded.h"
#include "ui/kit/question.h"
#include "ui/kit/icons.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/typing_filter.h"
#include "ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace tavo {

// Watching tickProvider makes every bump, such as the one after adding a location, load the list
// again.
const FutureProvider<std::vector<Location>> locationsProvider{"locations", [](Ref& ref) {
                                                                  ref.watch(tickProvider);
                                                                  return ref.watch(setupRepoProvider)->locations();
                                                              }};

namespace {

constexpr char16_t kEditIcon = 0xe3c9;
constexpr char16_t kAddIcon = 0xe145;
constexpr char16_t kRadioOn = 0xe837;
constexpr char16_t kRadioOff = 0xe836;
constexpr char16_t kPlaceIcon = 0xe55f;

// Draws one icon glyph in the icon font; the colour goes in through a style sheet built from the
// QRgb.
QLabel* iconLabel(char16_t icon, QRgb color) {
    auto* label = new QLabel(icons::glyph(icon));
    label->setFont(theme::iconFont(22));
    label->setStyleSheet(QStringLiteral("color: %1; font-family: 'Material Icons';").arg(QColor(color).name()));
    return label;
}

/// The heavy figure at the end of a row (a percentage).
QLabel* valueLabel() {
    QLabel* label = makeLabel(17, 900, theme::kDarkText);
    label->setWordWrap(false);
    return label;
}

// Only for rows made by choiceRow, whose trailing label is named "radio". The "chosen" property
// and the accessible description carry the same state as the drawn mark.
void setRadio(ListRow* row, bool chosen) {
    auto* mark = row->findChild<QLabel*>(QStringLiteral("radio"));
    mark->setText(icons::glyph(chosen ? kRadioOn : kRadioOff));
    row->setProperty("chosen", chosen);
    row->setAccessibleDescription(chosen ? QStringLiteral("✓") : QString());
}

// The mark starts off; callers set the real state with setRadio.
ListRow* choiceRow(QWidget* parent) {
    auto* row = new ListRow(0, {}, {}, parent);
    QLabel* mark = iconLabel(kRadioOff, theme::kPrimary);
    mark->setObjectName(QStringLiteral("radio"));
    row->setTrailing(mark);
    return row;
}

// The card's inner layout is handed back through rows, so the widgets added to rows after this
// call land in this card.
QFrame* card(QWidget* parent, QVBoxLayout** rows) {
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    *rows = new QVBoxLayout(frame);
    (*rows)->setContentsMargins(4, 4, 4, 4);
    (*rows)->setSpacing(0);
    return frame;
}

/// The location kind chooser: "shop", "branch" or "warehouse"; none when put away (a branch).
QFuture<std::optional<QString>> askKind(QWidget* parent, const Tr& tr) {
    // The row order here matches the index that take reads: clicking the second row calls act(1),
    // and take turns 1 into "branch".
    static const char* const kKinds[] = {"shop", "branch", "warehouse"};
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QList<ListRow*> rows;
    for (const char* kind : kKinds) {
        // The label key is "loc_" plus the kind, which is why kKindKeys lists those three keys.
        auto* row = new ListRow(0, tr(QStringLiteral("loc_") + QLatin1String(kind)), {}, content);
        row->setObjectName(QStringLiteral("kind_") + QLatin1String(kind));
        row->setTrailing(nullptr);
        layout->addWidget(row);
        rows << row;
    }
    // Put away without a kind, the location is still added, as a branch: the
    // safe answer says so.
    Question<QString> question(QStringLiteral("kindDialog"), tr("location_kind"),
                               {{tr("add_as_branch"), QStringLiteral("dialogCancel")}});
    question.content = content;
    question.width = 360;
    // The index comes from the act(i) calls made by the row clicks below.
    question.take = [](int which) -> std::optional<QString> { return QString::fromLatin1(kKinds[which]); };
    for (int i = 0; i < rows.size(); ++i) {
        QObject::connect(rows[i], &QAbstractButton::clicked, content, [content, i] {
            guarded(content, [&] {
                // The dialog is looked up through content; if it is already gone, the click does
                // nothing.
                if (QuestionDialog* dialog = QuestionDialog::of(content)) dialog->act(i);
            });
        });
    }
    QFuture<std::optional<QString>> answer = ask(parent, std::move(question));
    // Focus is set after ask has put the content into its dialog, so the keyboard starts on the
    // first kind.
    rows.first()->setFocus();
    return answer;
}

}  // namespace

// Keys of the kind chooser, built from "loc_" and the kind.
[[maybe_unused]] static const char* const kKindKeys[] = {trKey("loc_shop"), trKey("loc_branch"),
                                                         trKey("loc_warehouse")};

namespace {

// The largest staff discount, as a whole percentage from 0 to 100.
std::optional<std::int64_t> staffDiscountPercent(const QString& text) { return readTypedWhole(text, 100).number(); }

}  // namespace

// Returns the typed text, untrimmed, or none when the dialog is put away. problem, if given,
// returns an empty string for acceptable text and a message otherwise.
QFuture<std::optional<QString>> askText(QWidget* parent, const Tr& tr, const QString& title, const QString& start,
                                        bool number, std::function<QString(const QString&)> problem) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* edit = new QLineEdit(start, content);
    edit->setObjectName(QStringLiteral("dialogText"));
    edit->setMinimumHeight(40);
    // With number set, on-screen keyboards are asked for digits; other characters can still be
    // typed.
    if (number) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
    layout->addWidget(edit);
    QLabel* said = makeLabel(13, 400, theme::kError, content);
    said->setObjectName(QStringLiteral("dialogProblem"));
    said->setTextFormat(Qt::PlainText);
    said->setWordWrap(true);
    said->hide();
    layout->addWidget(said);
    // Any edit hides the last problem message until the next save attempt.
    QObject::connect(edit, &QLineEdit::textChanged, said, [said] { guarded(said, [said] { said->hide(); }); });

    Question<QString> question(QStringLiteral("textDialog"), title, {{tr("cancel"), QStringLiteral("dialogCancel")}});
    question.content = content;
    question.width = 400;
    question.acts = {{tr("save"), QStringLiteral("dialogSave")}};
    // Enter in the one field saves, as the save button does.
    question.returnInFieldActs = true;
    // Built once the field already holds start, after the content is complete.
    question.workToLose = fieldsChangedFromNow(content, tr);
    question.take = [edit, said, problem](int) -> std::optional<QString> {
        if (problem) {
            // Text the question cannot take stays, with what is wrong under it.
            const QString message = problem(edit->text());
            if (!message.isEmpty()) {
                said->setText(message);
                said->show();
                edit->setFocus();
                edit->selectAll();
                return std::nullopt;
            }
        }
        return edit->text();
    };
    QFuture<std::optional<QString>> answer = ask(parent, std::move(question));
    // Selecting after ask places the dialog lets the first keystroke replace the start text.
    edit->selectAll();
    edit->setFocus();
    return answer;
}

// The stack's order matters: index 0 is the spinner and index 1 the form, and refresh switches
// between them by those numbers.
SettingsScreen::SettingsScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    _pages = new QStackedWidget;
    // While the business row is not there: only the spinner.
    auto* waiting = new QWidget;
    auto* waitingLayout = new QVBoxLayout(waiting);
    auto* spinner = new BusySpinner(40, waiting);
    spinner->setObjectName(QStringLiteral("settingsLoading"));
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _pages->addWidget(waiting);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(8);

    // Each card call points rows at a new card, so the rows below it go into the card just made.
    QVBoxLayout* rows = nullptr;
    column->addWidget(card(content, &rows));
    _name = new ListRow(0);
    _name->setObjectName(QStringLiteral("businessName"));
    _name->setTrailing(iconLabel(kEditIcon, theme::kMutedText));
    _phone = new ListRow(0);
    _phone->setObjectName(QStringLiteral("businessPhone"));
    _phone->setTrailing(iconLabel(kEditIcon, theme::kMutedText));
    auto* languageRow = new QWidget;
    auto* languageLayout = new QHBoxLayout(languageRow);
    languageLayout->setContentsMargins(16, 8, 12, 8);
    _languageTitle = makeLabel(theme::kBodyLarge, 600, theme::kDarkText, languageRow);
    _language = new DropDown(languageRow);
    _language->setObjectName(QStringLiteral("languageChoice"));
    _language->setMinimumWidth(200);
    // The language choice ignores typing while its list is closed.
    ignoreTypingWhileClosed(_language);
    languageLayout->addWidget(_languageTitle, 1);
    languageLayout->addWidget(_language);
    rows->addWidget(_name);
    rows->addWidget(_phone);
    rows->addWidget(languageRow);

    _sellingTitle = new SectionTitle({}, content);
    column->addWidget(_sellingTitle);
    column->addWidget(card(content, &rows));
    _negativeStock = new SwitchRow;
    _negativeStock->setObjectName(QStringLiteral("allowNegativeStock"));
    _discount = new ListRow(0);
    _discount->setObjectName(QStringLiteral("maxStaffDiscount"));
    _discountValue = valueLabel();
    _discountValue->setObjectName(QStringLiteral("maxStaffDiscountValue"));
    _discount->setTrailing(_discountValue);
    rows->addWidget(_negativeStock);
    rows->addWidget(_discount);

    _vatTitle = new SectionTitle({}, content);
    column->addWidget(_vatTitle);
    column->addWidget(card(content, &rows));
    _vatOn = new SwitchRow;
    _vatOn->setObjectName(QStringLiteral("vatOn"));
    _vatRate = new ListRow(0);
    _vatRate->setObjectName(QStringLiteral("vatRate"));
    _vatRateValue = valueLabel();
    _vatRateValue->setObjectName(QStringLiteral("vatRateValue"));
    _vatRate->setTrailing(_vatRateValue);
    // Created without a parent; adding them to the card's layout reparents them.
    _vatInclusive = choiceRow(nullptr);
    _vatInclusive->setObjectName(QStringLiteral("vatInclusive"));
    _vatExclusive = choiceRow(nullptr);
    _vatExclusive->setObjectName(QStringLiteral("vatExclusive"));
    rows->addWidget(_vatOn);
    rows->addWidget(_vatRate);
    rows->addWidget(_vatInclusive);
    rows->addWidget(_vatExclusive);

    _locationsTitle = new SectionTitle({}, content);
    column->addWidget(_locationsTitle);
    column->addWidget(card(content, &rows));
    // A nested layout holds the location rows, so showLocations can rebuild them while "Add a
    // location" stays below.
    _locationRows = new QVBoxLayout;
    _locationRows->setSpacing(0);
    rows->addLayout(_locationRows);
    _addLocation = new ListRow(kAddIcon);
    _addLocation->setObjectName(QStringLiteral("addLocation"));
    _addLocation->setTrailing(nullptr);
    rows->addWidget(_addLocation);

    _footer = makeLabel(13, 400, theme::kMutedText, content);
    _footer->setObjectName(QStringLiteral("settingsFooter"));
    _footer->setAlignment(Qt::AlignCenter);
    column->addSpacing(16);
    column->addWidget(_footer);
    column->addStretch(1);
    _pages->addWidget(new PageBody(content));
    setContent(_pages);

    connect(_name, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { editName(); }); });
    connect(_phone, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { editPhone(); }); });
    connect(_discount, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { editDiscount(); }); });
    connect(_vatRate, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { editVatRate(); }); });
    connect(_addLocation, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { addLocation(); }); });
    // clicked hands over the switch's new checked state. Only that field goes into the change.
    connect(_negativeStock, &QAbstractButton::clicked, this, [this](bool on) {
        guarded(this, [this, on] {
            BusinessesCompanion changes;
            changes.allowNegativeStock = on;
            save(changes);
        });
    });
    connect(_vatOn, &QAbstractButton::clicked, this, [this](bool on) {
        guarded(this, [this, on] {
            // On: 7.5 % added to prices; off: no VAT. Whatever the rate and mode were.
            BusinessesCompanion changes;
            // Off stores 0, which refresh reads as VAT off because it tests vatBasisPoints > 0. On
            // stores 750 basis points, that is 7.5 %.
            changes.vatBasisPoints = on ? 750 : 0;
            changes.vatInclusive = false;
            save(changes);
        });
    });
    // Both rows share one handler; each stores the mode it stands for.
    for (const auto& [row, inclusive] : {std::pair{_vatInclusive, true}, {_vatExclusive, false}}) {
        connect(row, &QAbstractButton::clicked, this, [this, inclusive] {
            guarded(this, [this, inclusive] {
                BusinessesCompanion changes;
                changes.vatInclusive = inclusive;
                save(changes);
            });
        });
    }
    // activated fires only on a user's choice, not when retranslate refills the list. An item
    // without a code falls back to "en".
    connect(_language, &QComboBox::activated, this, [this](int index) {
        QString code = _language->itemData(index).toString();
        if (code.isEmpty()) code = QStringLiteral("en");
        guardedAsync(this, [state = &container(), code]() -> QCoro::Task<> {
            co_await state->notifier(trProvider).setLanguage(code);
        });
    });

    retranslate();
    refresh();
}

void SettingsScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("settings"));
    _name->setTitle(tr("business_name"));
    _phone->setTitle(tr("business_phone"));
    _languageTitle->setText(tr("language"));
    _sellingTitle->setText(tr("selling_rules"));
    _negativeStock->setTitle(tr("allow_negative_stock"));
    _negativeStock->setSubtitle(tr("allow_negative_stock_desc"));
    _discount->setTitle(tr("max_staff_discount"));
    _discount->setSubtitle(tr("max_staff_discount_desc"));
    _vatTitle->setText(tr("vat"));
    _vatOn->setTitle(tr("vat_on"));
    _vatOn->setSubtitle(tr("vat_on_desc"));
    _vatRate->setTitle(tr("vat_rate"));
    _vatInclusive->setTitle(tr("vat_inclusive"));
    _vatInclusive->setSubtitle(tr("vat_inclusive_desc"));
    _vatExclusive->setTitle(tr("vat_exclusive"));
    _vatExclusive->setSubtitle(tr("vat_exclusive_desc"));
    _locationsTitle->setText(tr("locations"));
    _addLocation->setTitle(tr("add_location"));
    {
        // The combo's signals stay blocked while the list is cleared, refilled and set to the
        // current language.
        const QSignalBlocker block(_language);
        _language->clear();
        for (const auto& [code, name] : Tr::languages()) _language->addItem(name, code);
        // findData gives -1 for a code that is not listed; the first language is shown then.
        _language->setCurrentIndex(std::max(0, _language->findData(tr.code())));
    }
    // The rows refresh fills are also translated, such as the location kinds, so they are
    // rewritten as well.
    refresh();
}

void SettingsScreen::refresh() {
    const Tr& tr = t();
    const AsyncValue<std::optional<Business>>& business = watch(businessProvider);
    const AsyncValue<std::vector<Location>>& locations = watch(locationsProvider);
    const std::shared_ptr<Ctx>& ctx = watch(ctxProvider);
    // A business still loading, failed or absent all count as not ready: the bar hides and the
    // spinner shows.
    _business = business.hasValue() ? business.value() : std::nullopt;
    const bool ready = _business.has_value();
    bar()->setVisible(ready);
    // True only on the switch from spinner to form, so focus moves to the first control once and
    // not on every refresh.
    const bool appears = ready && _pages->currentIndex() != 1;
    _pages->setCurrentIndex(ready ? 1 : 0);
    if (!ready) return;
    if (appears) focusFirstControl();
    const Business& b = *_business;

    _name->setSubtitle(b.name);
    _phone->setSubtitle(b.phone.isEmpty() ? QStringLiteral("—") : b.phone);
    {
        // Blocked so that showing the stored value does not emit the switch's signals.
        const QSignalBlocker block(_negativeStock);
        _negativeStock->setChecked(b.allowNegativeStock);
    }
    _discountValue->setText(formatPercent(b.maxDiscountBasisPoints));
    {
        const QSignalBlocker block(_vatOn);
        _vatOn->setChecked(b.vatBasisPoints > 0);
    }
    const bool vat = b.vatBasisPoints > 0;
    // The rate and mode rows show only while VAT is on.
    _vatRate->setVisible(vat);
    _vatInclusive->setVisible(vat);
    _vatExclusive->setVisible(vat);
    // Both radios are set from the one stored flag, so exactly one is marked.
    _vatRateValue->setText(formatPercent(b.vatBasisPoints));
    setRadio(_vatInclusive, b.vatInclusive);
    setRadio(_vatExclusive, !b.vatInclusive);

    // While the locations load or after a failure, the list is empty.
    showLocations(locations.hasValue() ? locations.value() : std::vector<Location>{});
    // The footer shows the app version and the first 8 characters of the device id.
    _footer->setText(QStringLiteral("Tavo ") + QString::fromLatin1(config::kAppVersion) + QStringLiteral(" · ") +
                     tr("device") + u' ' + ctx->deviceId.left(8));
}

// Rebuilds every location row on each refresh, and the one holding the context's locationId gets
// the mark. The focused row is remembered by its location id, so focus comes back to the same
// location after the rebuild.
void SettingsScreen::showLocations(const std::vector<Location>& locations) {
    const Tr& tr = t();
    const QString here = read(ctxProvider)->locationId;
    QString focused;
    for (ListRow* row : _locations) {
        if (focusWidget() == row) focused = row->property("locationId").toString();
    }
    // Deleting the rows also removes them from _locationRows.
    qDeleteAll(_locations);
    _locations.clear();
    for (const Location& location : locations) {
        auto* row = choiceRow(nullptr);
        row->setObjectName(QStringLiteral("locationRow"));
        row->setProperty("locationId", location.id);
        row->setIcon(kPlaceIcon);
        row->setTitle(location.name);
        QString kind = tr(QStringLiteral("loc_") + location.kind);
        // The location this device works in gets a note after its kind.
        if (location.id == here) kind += QStringLiteral(" · ") + tr("this_device");
        row->setSubtitle(kind);
        setRadio(row, location.id == here);
        _locationRows->addWidget(row);
        _locations.append(row);
        connect(row, &QAbstractButton::clicked, this,
                [this, id = location.id] { guarded(this, [this, &id] { chooseLocation(id); }); });
        if (location.id == focused) row->setFocus();
    }
    // Tab reads the locations in their order and then "Add a location" below them.
    QWidget* before = _vatExclusive;
    for (ListRow* row : _locations) {
        setTabOrder(before, row);
        before = row;
    }
    setTabOrder(before, _addLocation);
}

// stored, if given, reads the business first and skips the write when it already matches. For
// example, renaming to the same name writes nothing and bumps nothing.
void SettingsScreen::save(const BusinessesCompanion& changes, std::function<bool(const Business&)> stored) {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<SetupRepo> repo = read(setupRepoProvider);
    ProviderContainer* state = &container();
    guardedAsync(this, [self, repo, state, changes, stored]() -> QCoro::Task<> {
        try {
            // Both the read and the write are inside the try, so either failing gives the toast.
            if (stored) {
                const std::optional<Business> now = co_await repo->business();
                if (now && stored(*now)) co_return;  // already as typed: nothing to write
            }
            co_await repo->updateBusiness(changes);
        } catch (...) {
            // Nothing was stored: say so and show the stored values again.
            if (self) {
                // self may be gone after the awaits; the toast and refresh happen only while the
                // screen exists.
                toast(self, self->read(trProvider)("settings_not_saved"), true);
                // refresh puts the stored values back, such as a switch the user just flipped.
                self->refresh();
            }
            co_return;
        }
        // The bump goes through state, not self, so it happens even after the screen has closed.
        state->notifier(tickProvider).bump();
    });
}

void SettingsScreen::editName() {
    if (!_business) return;
    QPointer<SettingsScreen> self(this);
    guardedAsync(this, [self, start = _business->name]() -> QCoro::Task<> {
        const std::optional<QString> text =
            co_await askText(self, self->read(trProvider), self->read(trProvider)("business_name"), start);
        // Blank, or the name as it is stored: nothing to write.
        if (!self || !text || text->trimmed().isEmpty()) co_return;
        BusinessesCompanion changes;
        changes.name = text->trimmed();
        self->save(changes, [name = text->trimmed()](const Business& b) { return b.name == name; });
    });
}

void SettingsScreen::editPhone() {
    if (!_business) return;
    QPointer<SettingsScreen> self(this);
    guardedAsync(this, [self, start = _business->phone]() -> QCoro::Task<> {
        const std::optional<QString> text =
            co_await askText(self, self->read(trProvider), self->read(trProvider)("business_phone"), start);
        // Unlike the name, the phone may be saved blank.
        if (!self || !text) co_return;
        BusinessesCompanion changes;
        changes.phone = text->trimmed();
        self->save(changes, [phone = text->trimmed()](const Business& b) { return b.phone == phone; });
    });
}

void SettingsScreen::editDiscount() {
    if (!_business) return;
    QPointer<SettingsScreen> self(this);
    // Integer division gives the whole percent: 1250 basis points start as "12".
    const QString start = QString::number(_business->maxDiscountBasisPoints / 100);
    guardedAsync(this, [self, start]() -> QCoro::Task<> {
        const Tr& tr = self->read(trProvider);
        const std::optional<QString> text =
            co_await askText(self, tr, tr("max_staff_discount"), start, true, [&tr](const QString& typed) {
                return staffDiscountPercent(typed) ? QString() : tr("discount_percent_range");
            });
        if (!self) co_return;
        // Parsed again from the returned text, since the dialog hands back a string; nothing is
        // saved when the dialog is put away.
        const std::optional<std::int64_t> percent = staffDiscountPercent(text.value_or(QString()));
        if (!percent) co_return;
        BusinessesCompanion changes;
        // Stored in basis points: 15 typed becomes 1500.
        changes.maxDiscountBasisPoints = *percent * 100;
        self->save(changes, [v = *percent * 100](const Business& b) { return b.maxDiscountBasisPoints == v; });
    });
}

void SettingsScreen::editVatRate() {
    if (!_business) return;
    QPointer<SettingsScreen> self(this);
    // The start text is the shown percentage without its sign.
    const QString start = formatPercent(_business->vatBasisPoints).remove(u'%');
    guardedAsync(this, [self, start]() -> QCoro::Task<> {
        const Tr& tr = self->read(trProvider);
        const std::optional<QString> text = co_await askText(
            self, tr, tr("vat_rate"), start, true,
            [&tr](const QString& typed) { return readVatRate(typed) ? QString() : tr("vat_rate_range"); });
        if (!self) co_return;
        // readVatRate gives basis points, stored as they are.
        const std::optional<std::int64_t> rate = text ? readVatRate(*text) : std::nullopt;
        if (!rate) co_return;
        BusinessesCompanion changes;
        changes.vatBasisPoints = *rate;
        self->save(changes, [v = *rate](const Business& b) { return b.vatBasisPoints == v; });
    });
}

void SettingsScreen::chooseLocation(const QString& id) {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<Ctx> ctx = read(ctxProvider);
    ProviderContainer* state = &container();
    // The id is captured by value and the context by shared_ptr, so both outlast the click.
    guardedAsync(this, [self, ctx, state, id]() -> QCoro::Task<> {
        // Stored first: a failed write leaves this run and the next start on the same location.
        try {
            // The setting is written before the context changes, so a failed write leaves both the
            // running context and the stored setting on the old location.
            co_await ctx->db->setSetting(QStringLiteral("location_id"), id);
        } catch (...) {
            if (self) {
                toast(self, self->read(trProvider)("settings_not_saved"), true);
                self->refresh();
            }
            co_return;
        }
        // Changing the shared context and then bumping tickProvider makes the screens that watch
        // it reload with the new location.
        ctx->locationId = id;
        state->notifier(tickProvider).bump();
    });
}

void SettingsScreen::addLocation() {
    QPointer<SettingsScreen> self(this);
    const std::shared_ptr<SetupRepo> repo = read(setupRepoProvider);
    ProviderContainer* state = &container();
    guardedAsync(
        this,
        [self, repo, state]() -> QCoro::Task<> {
            // A copy of the translator is kept, since it is used across both dialogs.
            const Tr tr = self->read(trProvider);
            const std::optional<QString> name = co_await askText(self, tr, tr("location_name"), QString());
            if (!self || !name || name->trimmed().isEmpty()) co_return;
            // Putting the kind chooser away still adds the location; the missing kind becomes
            // "branch" below.
            const std::optional<QString> kind = co_await askKind(self, tr);
            if (!self) co_return;
            try {
                // Name trimmed here too, matching the blank check above.
                co_await repo->addLocation(name->trimmed(), kind.value_or(QStringLiteral("branch")));
            } catch (...) {
                // A failed add only shows the toast; the list stays as it was, since nothing was
                // bumped.
                if (self) toast(self, self->read(trProvider)("settings_not_saved"), true);
                co_return;
            }
            state->notifier(tickProvider).bump();
        },
        {}, _addLocation);
}

}  // namespace tavo
