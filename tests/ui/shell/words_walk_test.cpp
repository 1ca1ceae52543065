// Every page of the home destinations table, in Yoruba, on the seeded shop (a
// month of trade): what the pages paint, and what the dialogs, sheets, menus
// and pages that their buttons and first and last list rows open paint (and
// what the controls of those open in turn), holds no word of the English
// translation file that Yoruba does not use too. Left out are the texts the
// shop typed (names, units, notes, serials, the list it imports), the unit
// names the program suggests, row ids, the program's file names, and the
// texts that are English on purpose (the receipt as it goes to the customer).
// WALK_DUMP=1 prints every text looked at, with where it showed.
#include "ui/keys.h"
#include "data/items_repo.h"
#include "data/setup_repo.h"
#include "domain/units.h"
#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/destinations.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/seed_shop.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextItem>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tavo::words_walk {

using namespace testing_support;

// --- What a widget paints -----------------------------------------------------

/// A paint engine that keeps the texts drawn on it and draws nothing.
class TextEngine : public QPaintEngine {
public:
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

/// A device of a widget's size whose engine keeps the painted texts.
class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : _size(size) {}
    ~TextDevice() override = default;
    QPaintEngine* paintEngine() const override { return &_engine; }
    QStringList texts() const { return _engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        case PdmWidthMM: return _size.width() * 254 / 960;
        case PdmHeightMM: return _size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize _size;
    mutable TextEngine _engine;
};

/// Whether `w` or one of its parents is on the list of widgets whose text is
/// English on purpose.
bool englishOnPurpose(const QWidget* w) {
    // The receipt is the text that goes to the customer as it stands.
    static const QStringList names{QStringLiteral("receiptText")};
    for (; w; w = w->parentWidget())
        if (names.contains(w->objectName())) return true;
    return false;
}

/// What `root` paints, and the texts it shows on request: tooltips and the
/// entries of its drop-downs. Widgets whose text is English on purpose are
/// painted blank.
QStringList paintedTexts(QWidget* root) {
    TextDevice all(root->size());
    root->render(&all, QPoint(), QRegion(), QWidget::DrawChildren);
    QStringList out = all.texts();
    // A widget whose text is English on purpose: what it paints is taken out.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !englishOnPurpose(w) || englishOnPurpose(w->parentWidget())) continue;
        TextDevice own(w->size());
        w->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
        for (const QString& text : own.texts()) out.removeOne(text);
    }
    const auto shown = [&](QWidget* w) { return w->isVisible() && !englishOnPurpose(w); };
    if (shown(root)) out << root->toolTip();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!shown(w)) continue;
        out << w->toolTip();
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        // A list shows its rows as it scrolls: every row's texts, the ones out
        // of sight too.
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            for (int r = 0; r < std::min(m->rowCount(), 300); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), Qt::UserRole + 1, Qt::UserRole + 2}) {
                        const QVariant v = m->index(r, c).data(role);
                        if (v.typeId() == QMetaType::QString) out << v.toString();
                    }
        }
    }
    out.removeAll(QString());
    return out;
}

// --- English words --------------------------------------------------------------

/// The words of `text`, lower case: runs of letters (with their marks), the
/// placeholders ({n}) left out.
QStringList wordsOf(QString text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z_0-9]+\\}"));
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}]+"));
    text.remove(placeholder);
    QStringList out;
    for (auto m = word.globalMatch(text); m.hasNext();) out << m.next().captured(0).toLower();
    return out;
}

QJsonObject readLanguage(const char* code) {
    QFile file(QStringLiteral(TAVO_SOURCE_DIR "/app/assets/l10n/%1.json").arg(QLatin1String(code)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code;
    return QJsonDocument::fromJson(file.readAll()).object();
}

/// The words of the English file that the Yoruba file does not use (a word
/// both use, such as POS, VAT or PIN, says nothing about the language shown).
QSet<QString> englishOnlyWords() {
    QSet<QString> english;
    QSet<QString> yoruba;
    for (const QJsonValue& v : readLanguage("en"))
        for (const QString& w : wordsOf(v.toString())) english.insert(w);
    for (const QJsonValue& v : readLanguage("yo"))
        for (const QString& w : wordsOf(v.toString())) yoruba.insert(w);
    english.subtract(yoruba);
    QSet<QString> out;
    for (const QString& w : english)
        if (w.size() > 1) out.insert(w);
    return out;
}

// --- The shop -----------------------------------------------------------------

struct Walk : AppFixture {
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Navigator> nav;
    QSet<QString> english = englishOnlyWords();
    QRegularExpression typed;  // any text the shop typed, as a whole
    QStringList found;         // "page > what was opened: text [words]"
    QSet<QString> seen;        // the texts in found
    int checkedTexts = 0;

    Walk() {
        const seed::SeededShop shop = seed::seedShop(db, QStringLiteral("device-1"), QDate(2024, 5, 20));
        nowMs = shop.endMs + 3'600'000;
        ctx->locationId = shop.locationId;
        typed = typedTexts();
        const QString csv = QStringLiteral(TAVO_SOURCE_DIR "/tests/data/shots/shot.csv");
        const QString jpg = QStringLiteral(TAVO_SOURCE_DIR "/tests/data/shots/shot.jpg");
        // The OS services: the file chooser picks the sample list or photo, the
        // share sheet is closed, the URL opener and speech answer yes.
        channels.setHandler(
            QStringLiteral("tavo/file_selector"), [csv, jpg](const MethodCall& call, MethodReply reply) {
                const QStringList extensions = call.args.value(QStringLiteral("extensions")).toStringList();
                reply.success(extensions.contains(QStringLiteral("csv"))   ? QStringList{csv}
                              : extensions.contains(QStringLiteral("jpg")) ? QStringList{jpg}
                                                                           : QStringList{});
            });
        channels.setHandler(QStringLiteral("tavo/share"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringLiteral("dismissed")); });
        channels.setHandler(QStringLiteral("tavo/url_opener"),
                            [](const MethodCall&, MethodReply reply) { reply.success(true); });
        channels.setHandler(QStringLiteral("tavo/text_to_speech"),
                            [](const MethodCall&, MethodReply reply) { reply.success(true); });
        container = makeContainer(QStringLiteral("yo"));
        for (const User& u : await(SetupRepo(*ctx).users()))
            if (u.id == shop.ownerId) container->notifier(sessionProvider).login(u);
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        // Tall, so that long pages show whole without scrolling.
        nav->resize(1280, 2400);
        nav->show();
        QApplication::setActiveWindow(nav.get());
    }
    ~Walk() {
        nav.reset();
        QTest::qWait(1);
    }

    /// Every text the shop typed (names, units, notes, serials, numbers) and
    /// every unit name the program suggests, as one pattern of whole texts,
    /// longest first.
    QRegularExpression typedTexts() {
        QStringList texts = await(db->run([](Db& d) {
            QStringList out;
            static const QStringList columns{
                QStringLiteral("name"),         QStringLiteral("size"),           QStringLiteral("colour"),
                QStringLiteral("unit_name"),    QStringLiteral("base_unit"),      QStringLiteral("buy_unit"),
                QStringLiteral("product_name"), QStringLiteral("note"),           QStringLiteral("fee_note"),
                QStringLiteral("reason"),       QStringLiteral("serial"),         QStringLiteral("barcode"),
                QStringLiteral("number"),       QStringLiteral("discount_reason")};
            for (const ResultRow& table : d.query(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
                const QString name = table.at(0).toText().value_or(QString());
                for (const ResultRow& column :
                     d.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {name})) {
                    const QString c = column.at(0).toText().value_or(QString());
                    if (!columns.contains(c)) continue;
                    // A movement's reason is the program's own word as often as the
                    // cashier's ("trade-in"): left out, so that the program's show.
                    if (c == QLatin1String("reason") && name == QLatin1String("stock_movements")) continue;
                    for (const ResultRow& r :
                         d.query(QStringLiteral("SELECT DISTINCT \"%1\" FROM \"%2\"").arg(c, name)))
                        if (auto text = r.at(0).toText(); text && !text->trimmed().isEmpty()) out << text->trimmed();
                }
            }
            return out;
        }));
        std::vector<BusinessType> every(kBusinessTypes.begin(), kBusinessTypes.end());
        texts << choicesFor(every).units;
        // This computer's id, and every cell of the list the import page reads.
        texts << ctx->deviceId;
        QFile list(QStringLiteral(TAVO_SOURCE_DIR "/tests/data/shots/shot.csv"));
        EXPECT_TRUE(list.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n'))
            for (const QString& cell : line.split(u','))
                if (!cell.trimmed().isEmpty()) texts << cell.trimmed();
        texts.removeDuplicates();
        std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // Row ids, and the place and name of a saved file (the file names are
        // the program's fixed ones: tavo-report-…, sales-…-today.csv), before
        // the texts, which could match their start.
        QStringList escaped{QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
                            QStringLiteral("\\S+(?: \\(\\d+\\))?\\.(?:pdf|csv)")};
        for (const QString& t : texts) escaped << QRegularExpression::escape(t);
        return QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{M}])(?:%1)(?![\\p{L}\\p{M}])").arg(escaped.join(u'|')),
                                  QRegularExpression::CaseInsensitiveOption);
    }

    /// Waits until the store and the pages' work in the background (reading a
    /// file, making a document) have answered, and the answers are on the page.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            await(db->run([](Db&) {}));
            QThreadPool::globalInstance()->waitForDone(20000);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    /// Checks every text that the window and what shows over it paint now.
    void look(const QString& where) {
        QList<QWidget*> roots{nav.get()};
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != nav.get() && w->isVisible()) roots << w;
        for (QWidget* root : roots) {
            for (const QString& text : paintedTexts(root)) {
                ++checkedTexts;
                if (qEnvironmentVariableIsSet("WALK_DUMP")) qInfo().noquote() << where << "|" << text;
                QString rest = text;
                rest.replace(typed, QStringLiteral(" "));
                QStringList words;
                for (const QString& w : wordsOf(rest))
                    if (english.contains(w) && !words.contains(w)) words << w;
                // Each text once, with the first place it showed.
                if (!words.isEmpty() && !seen.contains(text)) {
                    seen.insert(text);
                    found << QStringLiteral("%1: \"%2\" [%3]")
                                 .arg(where, text.simplified(), words.join(QStringLiteral(", ")));
                }
            }
        }
    }

    QWidget* open(const Destination& row) {
        QVariant arg;
        if (QLatin1String(row.name) == QLatin1String("item_detail")) {
            const std::vector<ItemView> items = await(ItemsRepo(*ctx).items({}));
            if (!items.empty()) arg = items.front().product.id;
        }
        QWidget* page = makeDestination(*container, QString::fromLatin1(row.name), arg);
        if (!page) return nullptr;
        nav->push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000)) << row.name;
        settle();
        return page;
    }

    /// Closes what opened over the page at `depth`: popups, dialogs, sheets and
    /// pushed pages.
    void closeOver(int depth) {
        // A page left with work on it may ask first: what it asks is closed too.
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i)
                QApplication::activePopupWidget()->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
            for (QDialog* dialog : nav->findChildren<QDialog*>())
                if (dialog->isVisible()) dialog->reject();
            for (BottomSheet* sheet : nav->findChildren<BottomSheet*>()) sheet->answer();
            settle();
            if (nav->depth() <= depth) return;
            nav->pop();
            settle();
        }
        ADD_FAILURE() << "the pages over depth " << depth << " do not close";
    }

    /// Puts something on the pages that start empty: the search of the sell and
    /// receive pages finds an item and takes it.
    void prepare(QWidget* page) {
        if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("search")); search && search->isVisible()) {
            search->setFocus();
            search->clear();
            tavo::keyClicks(search, QStringLiteral("Milo"));
            settle();
            tavo::keyClick(search, Qt::Key_Down);  // to the first item found, where a list shows them
            QWidget* at = QApplication::focusWidget();
            tavo::keyClick(at && page->isAncestorOf(at) ? at : search, Qt::Key_Return);
            settle();
        }
    }

    /// What shows over the page at `depth`: a popup menu, a dialog, a sheet or
    /// a page pushed over it; none when nothing does.
    QWidget* surface(int depth) {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
        for (QDialog* dialog : nav->findChildren<QDialog*>())
            if (dialog->isVisible()) return dialog;
        for (BottomSheet* sheet : nav->findChildren<BottomSheet*>())
            if (sheet->isVisible()) return sheet;
        return nav->depth() > depth ? nav->top() : nullptr;
    }

    /// The controls of `root` that act: enabled visible buttons but the back
    /// arrow, and a menu's actions.
    static QList<QObject*> controls(QWidget* root) {
        QList<QObject*> out;
        if (auto* menu = qobject_cast<QMenu*>(root)) {
            for (QAction* a : menu->actions())
                if (a->isEnabled() && a->isVisible() && !a->isSeparator()) out << a;
            return out;
        }
        const PageBar* bar = root->findChild<PageBar*>();
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && !(bar && b == bar->backButton())) out << b;
        return out;
    }

    static QString nameOf(QObject* control) {
        if (!control->objectName().isEmpty()) return control->objectName();
        if (auto* b = qobject_cast<QAbstractButton*>(control)) return b->text().simplified();
        if (auto* a = qobject_cast<QAction*>(control)) return a->text().simplified();
        return {};
    }

    static void use(QObject* control) {
        if (auto* a = qobject_cast<QAction*>(control)) {
            a->trigger();
            if (auto* menu = qobject_cast<QMenu*>(a->parent())) menu->close();
        } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }

    /// Runs `first` (which opens something over the page at `depth`), looks,
    /// then does it again before each control of what it opened, and looks
    /// after each.
    void explore(const QString& where, int depth, const std::function<bool()>& first) {
        if (!first()) return;
        settle();
        look(where);
        QWidget* over = surface(depth);
        if (!over) {
            closeOver(depth);
            return;
        }
        QStringList names;
        for (QObject* c : controls(over)) names << nameOf(c);
        closeOver(depth);
        for (int i = 0; i < names.size(); ++i) {
            if (!first()) break;
            settle();
            QWidget* again = surface(depth);
            // The same control of the same thing opened again: by name and place.
            const int place = static_cast<int>(names.mid(0, i).count(names[i]));
            QObject* control = nullptr;
            if (again) {
                int seen = 0;
                for (QObject* c : controls(again))
                    if (nameOf(c) == names[i] && seen++ == place) control = c;
            }
            if (control) {
                use(control);
                settle();
                look(where + QStringLiteral(" > ") + names[i]);
            }
            closeOver(depth);
        }
    }

    /// Looks at the page, then at what each of its buttons and the first row
    /// of each of its lists (Return, and the menu key) open, and at what the
    /// controls of those open in turn.
    void walk(const Destination& row) {
        const QString name = QString::fromLatin1(row.name);
        QPointer<QWidget> page = open(row);
        if (!page) return;
        const int depth = nav->depth();
        prepare(page);
        look(name);
        const auto onTop = [&] { return page && nav->top() == page; };
        QList<QPointer<QAbstractButton>> buttons;
        for (QObject* c : controls(page)) buttons << qobject_cast<QAbstractButton*>(c);
        for (const QPointer<QAbstractButton>& b : buttons) {
            if (!onTop()) break;
            if (!b) continue;
            const QString what = name + QStringLiteral(" > ") + nameOf(b);
            explore(what, depth, [&] {
                if (!onTop() || !b || !b->isVisible() || !b->isEnabled()) return false;
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            });
            // A page whose work the click used up (a cart that was paid) gets it again.
            if (onTop()) prepare(page);
        }
        if (onTop()) {
            QList<QPointer<QAbstractItemView>> lists;
            for (QAbstractItemView* v : page->findChildren<QAbstractItemView*>())
                if (v->isVisible() && v->model() && v->model()->rowCount() > 0 &&
                    !qobject_cast<QComboBox*>(v->parentWidget()))
                    lists << v;
            // The first row and the last (rows differ: the owner has no menu,
            // a sales person has).
            for (const QPointer<QAbstractItemView>& v : lists) {
                for (const bool last : {false, true}) {
                    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Menu}) {
                        const QString what = name + QStringLiteral(" > ") + (v ? v->objectName() : QString()) +
                                             (last ? " last row" : " row") + (key == Qt::Key_Menu ? " menu" : "");
                        explore(what, depth, [&] {
                            if (!onTop() || !v || !v->isVisible() || !v->model() || v->model()->rowCount() == 0)
                                return false;
                            v->setFocus();
                            v->setCurrentIndex(v->model()->index(last ? v->model()->rowCount() - 1 : 0, 0));
                            tavo::keyClick(v, key);
                            return true;
                        });
                    }
                }
            }
        }
        closeOver(depth - 1);
    }
};

TEST(WordsWalk, NoPageSaysInEnglishWhatYorubaHasWordsFor) {
    Walk walk;
    ASSERT_GT(walk.english.size(), 300);
    // The filter itself: an English sentence is caught, a Yoruba one and the
    // shop's own names are not.
    const auto wordsIn = [&](QString text) {
        text.replace(walk.typed, QStringLiteral(" "));
        QStringList out;
        for (const QString& w : wordsOf(text))
            if (walk.english.contains(w)) out << w;
        return out;
    };
    EXPECT_EQ(wordsIn(QStringLiteral("8 items")), QStringList{QStringLiteral("items")});
    EXPECT_TRUE(wordsIn(QStringLiteral("Milo 400g · 2 crate")).isEmpty());
    EXPECT_TRUE(wordsIn(readLanguage("yo").value(QStringLiteral("who_is_using")).toString()).isEmpty());

    int pages = 0;
    for (const Destination& row : homeDestinations()) {
        walk.walk(row);
        ++pages;
    }
    EXPECT_GT(pages, 25);
    EXPECT_GT(walk.checkedTexts, 1000);
    EXPECT_TRUE(walk.found.isEmpty()) << walk.found.size() << " English texts in Yoruba:\n"
                                      << walk.found.join(u'\n').toStdString();
}

}  // namespace tavo::words_walk
