// A set-up shop with an owner and a sales person, a few items of every kind,
// and a window with a navigator, for the counter pages' tests.
#pragma once

#include "ui/keys.h"
#include "ui/program_look.h"
#include "data/setup_repo.h"
#include "engine/asset_bundle.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/screen_driver.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
#include <QListWidget>
#include <QMenu>

namespace tavo::testing_support {

/// The visible widgets of `page` that are cut: lying past its left or right
/// edge (or, outside a scrolling area, past its top or bottom), or a one-line
/// text or a button narrower than its text. Each as "name Class at x,y wxh".
inline QStringList cutWidgets(QWidget* page) {
    QStringList cut;
    QList<QWidget*> all = page->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->isVisibleTo(page) || w->width() <= 0 || w->height() <= 0) continue;
        bool scrolls = false;
        for (QWidget* up = w->parentWidget(); up && up != page && !scrolls; up = up->parentWidget())
            scrolls = qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        bool bad = r.left() < 0 || r.right() >= page->width();
        if (!scrolls) bad = bad || r.top() < 0 || r.bottom() >= page->height();
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            // A wrapping text needs its longest word across and its wrapped
            // rows down; a one-line text its whole width.
            if (label->wordWrap())
                bad = bad || label->minimumSizeHint().width() > label->width() ||
                      label->heightForWidth(label->width()) > label->height();
            else bad = bad || label->sizeHint().width() > label->width();
        }
        // A widget of its own drawing (an amount, an icon) narrower than it needs.
        // (A line edit sizes the buttons inside it, a combo box its line edit.)
        const bool sizedByParent =
            qobject_cast<QLineEdit*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget());
        if (!w->layout() && w->minimumSizeHint().isValid() && !sizedByParent)
            bad = bad || w->minimumSizeHint().width() > w->width() || w->minimumSizeHint().height() > w->height();
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            bad = bad || button->sizeHint().width() > button->width();
        if (bad)
            cut << QStringLiteral("%1 %2 at %3,%4 %5x%6 in %7x%8")
                       .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(page->width())
                       .arg(page->height());
    }
    return cut;
}

struct SellFixture : AppFixture {
    std::unique_ptr<ProviderContainer> state;
    std::unique_ptr<Navigator> nav;
    QString ownerId;
    QString salesId;
    std::map<QString, QString> ids;           // item name -> product id
    QString language = QStringLiteral("en");  // the pages' language, read by open()

    SellFixture() {
        SetupRepo setup(*ctx);
        await(setup.completeSetup({QStringLiteral("Mama Nkechi Stores"),
                                   QStringLiteral("0803 000 0000"),
                                   QStringLiteral("Nkechi"),
                                   QStringLiteral("1234"),
                                   {BusinessType::provisions}}));
        ownerId = ctx->userId;
        salesId = await(setup.addUser(QStringLiteral("Tunde"), QStringLiteral("5678"), Role::sales));
        ctx->locationId = await(setup.locations()).front().id;
    }

    QString addItem(ItemInput input) {
        const QString name = input.name;
        const QString id = await(ItemsRepo(*ctx).addItem(input));
        ids[name] = id;
        return id;
    }

    /// Milk (count, barcode 111, carton of 12), Bread (count, barcode 222),
    /// Phone (serial, two units), Shirt (two variants), Sugar (no stock).
    void addShopItems() {
        addItem({.name = "Peak Milk",
                 .barcode = QStringLiteral("111"),
                 .costPriceKobo = 40000,
                 .sellPriceKobo = 50000,
                 .extraUnits = {{.unit = "Carton", .factorMilli = 12000}},
                 .openingMilli = 100000});
        addItem({.name = "Bread",
                 .barcode = QStringLiteral("222"),
                 .costPriceKobo = 80000,
                 .sellPriceKobo = 100000,
                 .openingMilli = 50000});
        addItem({.name = "Tecno Phone",
                 .measureType = MeasureType::serial,
                 .barcode = QStringLiteral("333"),
                 .costPriceKobo = 5000000,
                 .sellPriceKobo = 8000000,
                 .serials = {"SN-A1", "SN-B2"}});
        addItem({.name = "Ankara Shirt",
                 .measureType = MeasureType::variant,
                 .costPriceKobo = 200000,
                 .sellPriceKobo = 300000,
                 .variants = {{"M", "Red", 5000}, {"L", "Blue", 5000}}});
        addItem({.name = "Sugar", .barcode = QStringLiteral("444"), .costPriceKobo = 1000, .sellPriceKobo = 2000});
    }

    User userRow(const QString& id) {
        for (const User& u : await(SetupRepo(*ctx).activeUsers()))
            if (u.id == id) return u;
        ADD_FAILURE() << "no user";
        return {};
    }

    /// The container, logged in as the owner (or the sales person), and a window.
    void open(bool asOwner = true) {
        state = makeContainer(language);
        state->notifier(sessionProvider).login(userRow(asOwner ? ownerId : salesId));
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        (void)QTest::qWaitFor([&] { return state->read(businessProvider).hasValue(); }, 10000);
    }

    /// The dialog named `name` that shows, or none.
    template <class W = QDialog>
    W* dialog(const QString& name) const {
        return shownDialog<W>(name);
    }

    /// The list of the choice sheet that shows, waiting for it; none when none opens.
    QListWidget* choiceList() const {
        QListWidget* list = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (list = visibleChild<QListWidget>(nav.get(), QStringLiteral("choiceList"))) != nullptr; },
            10000);
        return list;
    }

    /// Waits for the choice sheet and picks the entry showing `text` (by keys).
    bool choose(const QString& text) {
        QListWidget* list = choiceList();
        if (!list) return false;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text().startsWith(text)) {
                list->setCurrentRow(i);
                tavo::keyClick(list, Qt::Key_Return);
                return true;
            }
        }
        return false;
    }

    QStringList choices() {
        QStringList out;
        QListWidget* list = choiceList();
        if (!list) return out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    /// The rows of the open unit sheet, waiting for it; none when it does not open.
    QList<ListRow*> unitRows() {
        QList<ListRow*> rows;
        QWidget* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (sheet = visibleChild(nav.get(), QStringLiteral("unitPicker"))) != nullptr; }, 10000);
        if (!sheet) return rows;
        for (ListRow* row : sheet->findChildren<ListRow*>())
            if (row->objectName().startsWith(QStringLiteral("unit_"))) rows << row;
        // The sheet gives its first row the focus once it shows.
        (void)QTest::qWaitFor([&] { return !rows.isEmpty() && nav->focusWidget() == rows.first(); }, 10000);
        return rows;
    }

    /// Picks the unit named `unit` on the open sheet as a cashier would: Tab
    /// from the first row to it, then Enter.
    bool pickUnitRow(const QString& unit) {
        const QList<ListRow*> rows = unitRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i]->title() != unit) continue;
            for (qsizetype k = 0; k < i; ++k) tavo::keyClick(nav->focusWidget(), Qt::Key_Tab);
            if (nav->focusWidget() != rows[i]) return false;
            tavo::keyClick(rows[i], Qt::Key_Return);
            return true;
        }
        return false;
    }

    /// Puts the dialog away, with what was typed in it: the question asked
    /// before typed text goes is answered "Discard".
    void dismiss(const QString& name) {
        if (QDialog* d = dialog(name)) d->reject();
        QTest::qWait(1);
        if (QDialog* keep = dialog(QStringLiteral("confirmDialog")))
            QTest::mouseClick(keep->findChild<QAbstractButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        QTest::qWait(1);
    }

    /// Answers the open one-field dialog with `text` typed and Enter.
    bool answer(const QString& text) {
        if (!QTest::qWaitFor([&] { return dialog(QStringLiteral("askDialog")) != nullptr; }, 10000)) return false;
        QDialog* d = dialog(QStringLiteral("askDialog"));
        auto* edit = d->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        tavo::keyClicks(edit, text);
        tavo::keyClick(edit, Qt::Key_Return);
        return true;
    }
};

}  // namespace tavo::testing_support
