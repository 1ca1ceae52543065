/*
 * Keeps one process-wide table of named destinations and opens them from any widget.
 * openDestination looks up the row, then walks up from the calling widget to find the state
 * container (a Page, a root marked by setContainerRoot, or a sheet's context) and the navigator.
 * It checks the permission and setup-only rules, pushes the made page, and when that future
 * finishes it bumps the tick and returns focus. "add_items" instead opens a bottom sheet whose
 * answer picks a second destination, chained through a shared promise. Nothing is found until
 * setHomeDestinations fills the table.
 */
#include "ui/kit/destinations.h"

#include "ui/kit/bar_page.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/icons.h"
#include "ui/kit/page.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"

#include <QApplication>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>

namespace tavo {

namespace {

/// A page that has not landed yet: the bar with its title.
class PlaceholderPage : public BarPage {
public:
    // Only the key pointer is kept, so the row's titleKey string must outlive the page; each
    // retranslate reads it again through t().
    PlaceholderPage(ProviderContainer& container, const Destination& row) : BarPage(container), _key(row.titleKey) {
        setObjectName(QStringLiteral("placeholderPage"));
        setProperty("destination", QString::fromLatin1(row.name));
        retranslate();
    }

protected:
    void retranslate() override { bar()->setTitle(t()(_key)); }

private:
    const char* _key;
};

/// What marks the shell's root view and the first-run setup screen.
constexpr char kContainerRoot[] = "tavoContainerRoot";
constexpr char kSetupScreen[] = "tavoSetupScreen";

std::vector<Destination>& table() {
    // The function-local static is created on first use and stays empty until setHomeDestinations.
    static std::vector<Destination> rows;
    return rows;
}

}  // namespace

const std::vector<Destination>& homeDestinations() { return table(); }

// Replacing the table leaves dangling any Destination pointer that findDestination returned
// earlier.
void setHomeDestinations(std::vector<Destination> rows) { table() = std::move(rows); }

// A linear scan where the first match wins, so a later row with a duplicate name is never found.
const Destination* findDestination(const QString& name) {
    for (const Destination& row : homeDestinations()) {
        if (name == QLatin1String(row.name)) return &row;
    }
    return nullptr;
}

bool mayOpen(ProviderContainer& container, const Destination& destination) {
    // Restoring or joining replaces the shop: never over a shop that is set up
    // (nor while the setup check has not answered).
    if (destination.setupOnly && container.read(setupDoneProvider) != std::optional<bool>(false)) return false;
    // A row without a permission opens for every user; otherwise canProvider's value decides.
    return !destination.permission || container.read(canProvider(*destination.permission));
}

QWidget* makeDestination(ProviderContainer& container, const QString& name, const QVariant& arg) {
    const Destination* row = findDestination(name);
    if (!row || name == QLatin1String("add_items")) return nullptr;
    // An invalid argument falls back to the row's default, so openDestination(this, "debts") gets
    // the row's arg, while passing 1 overrides it.
    const QVariant given = arg.isValid() ? arg : row->arg;
    QWidget* page = row->make ? row->make(container, given) : new PlaceholderPage(container, *row);
    // Every page, placeholder or made, carries its row's name.
    page->setProperty("destination", QString::fromLatin1(row->name));
    return page;
}

namespace {

// An already finished future holding an empty Result, so callers can chain .then the same way when
// nothing opens.
QFuture<Navigator::Result> noResult() {
    QPromise<Navigator::Result> promise;
    promise.start();
    promise.addResult(Navigator::Result());
    promise.finish();
    return promise.future();
}

/// The state container of the page (or sheet) that shows `widget`.
ProviderContainer* containerOf(const QWidget* widget) {
    // The nearest match up the parent chain decides, so a Page nested inside another uses its own
    // container.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<const Page*>(w)) return &page->container();
        if (void* root = w->property(kContainerRoot).value<void*>()) return static_cast<ProviderContainer*>(root);
        // For a sheet with a context, the search restarts from that context widget instead of
        // continuing through the sheet's own parents.
        if (auto* sheet = qobject_cast<const BottomSheet*>(w); sheet && sheet->context()) {
            return containerOf(sheet->context());
        }
    }
    return nullptr;
}

/// Whether `widget` is part of the first-run setup screen.
bool insideSetupScreen(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kSetupScreen).toBool()) return true;
    }
    return false;
}

/// The navigator that shows `widget`, also from inside a sheet.
Navigator* navigatorOf(const QWidget* widget) {
    // A sheet's context is searched, recursively, only when Navigator::of finds nothing.
    if (Navigator* navigator = Navigator::of(widget)) return navigator;
    if (const BottomSheet* sheet = BottomSheet::of(widget); sheet && sheet->context()) {
        return navigatorOf(sheet->context());
    }
    return nullptr;
}

/// The add-items sheet: three choices, answered "new", "more" or "import".
QWidget* makeAddItemsSheet(ProviderContainer& container) {
    // Texts are translated once, when the sheet is built.
    const Tr& t = container.read(trProvider);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("addItemsSheet"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* heading = makeLabel(22, 800, theme::kDarkText, body);
    heading->setText(t("add_items"));
    heading->setContentsMargins(16, 0, 16, 8);
    layout->addWidget(heading);
    struct Choice {
        const char* answer;
        char16_t icon;
        const char* title;
        const char* description;
    };
    // These answer strings must match the ones openDestination maps to pages.
    static const Choice choices[] = {
        {"new", icons::kNewItem, trKey("add_new_item"), trKey("add_new_item_desc")},
        {"more", icons::kAddBox, trKey("add_more_stock"), trKey("add_more_stock_desc")},
        {"import", icons::kUploadFile, trKey("import_list"), trKey("import_list_desc")},
    };
    for (const Choice& choice : choices) {
        auto* row = new ListRow(choice.icon, t(choice.title), t(choice.description), body);
        row->setObjectName(QStringLiteral("add_") + QLatin1String(choice.answer));
        // The answer is captured as a QString copy because choice belongs to the loop. The sheet
        // is looked up when the row is clicked.
        QObject::connect(row, &QAbstractButton::clicked, row, [row, answer = QString::fromLatin1(choice.answer)] {
            if (BottomSheet* sheet = BottomSheet::of(row)) sheet->answer(answer);
        });
        layout->addWidget(row);
    }
    return body;
}

}  // namespace

// Runs the same checks as openDestination, in the same order, without opening anything. For
// "add_items" it can answer true even though makeDestination gives no page, because
// openDestination opens the sheet instead.
bool mayOpenFrom(const QWidget* from, const QString& name) {
    const Destination* row = findDestination(name);
    ProviderContainer* container = containerOf(from);
    return row && container && navigatorOf(from) && mayOpen(*container, *row) &&
           (!row->setupOnly || insideSetupScreen(from));
}

QFuture<Navigator::Result> openDestination(QWidget* from, const QString& name, const QVariant& arg) {
    const Destination* row = findDestination(name);
    ProviderContainer* container = containerOf(from);
    Navigator* navigator = navigatorOf(from);
    if (!row || !container || !navigator || !mayOpen(*container, *row)) return noResult();
    if (row->setupOnly && !insideSetupScreen(from)) return noResult();

    if (name == QLatin1String("add_items")) {
        // The sheet bumps nothing itself; the page chosen in it does when it closes.
        auto promise = std::make_shared<QPromise<Navigator::Result>>();
        // The promise is shared so that the continuations of both the sheet and the chosen page
        // can finish it later.
        promise->start();
        // The QPointer lets the continuation notice if the calling widget was deleted while the
        // sheet showed.
        QPointer<QWidget> origin(from);
        BottomSheet::open(from, makeAddItemsSheet(*container))
            .then(qApp, [origin, promise](const BottomSheet::Answer& answer) {
                // A dismissed sheet gives no answer, so choice is empty, page is nullptr, and the
                // future finishes with an empty Result.
                const QString choice = answer ? answer->toString() : QString();
                const char* page = choice == QLatin1String("new")      ? "item_form"
                                   : choice == QLatin1String("more")   ? "receive"
                                   : choice == QLatin1String("import") ? "import"
                                                                       : nullptr;
                if (!page || !origin) {
                    promise->addResult(Navigator::Result());
                    promise->finish();
                    return;
                }
                // Reopening through openDestination reapplies permissions and the tick bump. For
                // example, "more" opens "receive", and the promise gets receive's result when that
                // page closes.
                openDestination(origin, QString::fromLatin1(page)).then(qApp, [promise](const Navigator::Result& r) {
                    promise->addResult(r);
                    promise->finish();
                });
            });
        return promise->future();
    }

    QWidget* page = makeDestination(*container, name, arg);
    if (!page) return noResult();
    // Focus is read before the push, so this is the widget under the new page; the QPointer covers
    // its deletion in the meantime.
    QPointer<QWidget> returnFocus(QApplication::focusWidget());
    // The tick is bumped only if the navigator still exists when the page closes.
    QPointer<Navigator> shown(navigator);
    const bool bump = row->bumpsTick;
    return navigator->push(page).then(qApp, [shown, container, returnFocus, bump](const Navigator::Result& r) {
        if (shown && bump) container->notifier(tickProvider).bump();
        // Focus returns only to a widget that is still visible; the page's result then passes
        // through unchanged.
        if (returnFocus && returnFocus->isVisible()) returnFocus->setFocus(Qt::OtherFocusReason);
        return r;
    });
}

void setContainerRoot(QWidget* root, ProviderContainer& container) {
    // The container is stored as an untyped pointer, and containerOf casts it back, so the
    // container must outlive every lookup under root.
    root->setProperty(kContainerRoot, QVariant::fromValue(static_cast<void*>(&container)));
}

// Any ancestor carrying this property counts, so every widget inside screen passes
// insideSetupScreen.
void markSetupScreen(QWidget* screen) { screen->setProperty(kSetupScreen, true); }

}  // namespace tavo
